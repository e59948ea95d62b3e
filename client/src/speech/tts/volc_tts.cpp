/*
 * Turns one text into speech with a single HTTP POST and hands the audio back as one Base64
 * string. volc_tts_synthesize trims and defaults the request fields, sends the JSON body and
 * passes a 2xx reply to parse_volc_reply. That parser walks the reply line by line, decodes the
 * audio pieces through chunk_of and decode_audio_chunk, and appends the bytes in arrival order.
 * Nothing is kept between calls, and failures travel as text in the response record.
 */
#include "speech/tts/volc_tts.hpp"

#include <cstdio>
#include <limits>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/unicode.hpp"
#include "net/http.hpp"

namespace velq::tts {

namespace {

constexpr std::string_view kDefaultSpeaker = "zh_female_vv_uranus_bigtts";
// Positive like the error codes, so parse_volc_reply must test for it before its code > 0 branch.
constexpr std::int64_t kEndOfStream = 20000000;

// A missing or non-integer code reads as 0, which the parser does not treat as an error. Unsigned
// values are tested first because they also count as integers, and one above the signed maximum
// would turn negative; it reads as 0 instead.
std::int64_t line_code(const Json& o) {
  auto it = o.find("code");
  if (it == o.end()) return 0;
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    return u <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::int64_t(u) : 0;
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

// Absent, non-string, blank and undecodable members all give nullopt, so the caller can simply try
// another member name.
std::optional<std::vector<std::uint8_t>> chunk_of(const Json& o, const char* member) {
  auto it = o.find(member);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  auto t = unicode::trim(it->get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;
  return decode_audio_chunk(t);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_audio_chunk(std::string_view chunk) {
  if (auto r = base64::decode(chunk)) return *r;
  // A length of 4n+1 cannot be Base64. Otherwise the gap is filled: "TQ" has length 2, so (4 - 2)
  // % 4 = 2 signs make "TQ=="; the outer % 4 keeps a full length from gaining four.
  if (chunk.find('=') == std::string_view::npos && chunk.size() % 4 != 1) {
    std::string padded(chunk);
    padded.append((4 - padded.size() % 4) % 4, '=');
    if (auto r = base64::decode(padded)) return *r;
  }
  // Text with + or / already uses the standard alphabet, so only other text is translated: "_-8="
  // becomes "/+8=".
  if (chunk.find_first_of("+/") == std::string_view::npos) {
    std::string std_form(chunk);
    for (char& c : std_form) {
      if (c == '-')
        c = '+';
      else if (c == '_')
        c = '/';
    }
    if (auto r = base64::decode(std_form)) return *r;
  }
  return std::nullopt;
}

std::string volc_request_body(std::string_view speaker, std::string_view format, std::uint32_t sample_rate,
                              std::string_view text) {
  Json body = {{"req_params",
                {{"audio_params", {{"format", std::string(format)}, {"sample_rate", sample_rate}}},
                 {"speaker", std::string(speaker)},
                 {"text", std::string(text)}}}};
  return json::dump(body);
}

Result<std::vector<std::uint8_t>> parse_volc_reply(std::string_view body) {
  std::vector<std::uint8_t> audio;
  std::size_t pos = 0;
  // The bound is <= because the last line ends at body.size() and then sets pos to size + 1, which
  // stops the loop. For "a\r\nb" (size 4) the pieces are "a", an empty one between \r and \n, and
  // "b", after which pos is 5.
  while (pos <= body.size()) {
    const std::size_t end = std::min(body.find_first_of("\r\n", pos), body.size());
    std::string_view piece = unicode::trim(body.substr(pos, end - pos));
    pos = end + 1;
    if (piece.empty()) continue;
    if (piece.starts_with("data:")) piece = unicode::trim(piece.substr(5));
    auto parsed = json::parse(piece);
    if (!parsed || !parsed->is_object()) continue;
    const Json& o = *parsed;
    const std::int64_t code = line_code(o);
    if (code == kEndOfStream) break;
    // An error line fails the whole reply, dropping audio gathered so far. "msg" is consulted only
    // when "message" is absent; an empty or non-string text leaves just the code.
    if (code > 0) {
      auto it = o.find("message");
      if (it == o.end()) it = o.find("msg");
      if (it != o.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
        return Errf("火山 TTS 合成失败（code={}）：{}", code, it->get<std::string>());
      return Errf("火山 TTS 合成失败（code={}）", code);
    }
    auto chunk = chunk_of(o, "data");
    if (!chunk) chunk = chunk_of(o, "audio");
    if (chunk) audio.insert(audio.end(), chunk->begin(), chunk->end());
  }
  if (audio.empty()) return Err("火山 TTS 未返回音频数据");
  return audio;
}

VolcTTSSynthesizeResponse volc_tts_synthesize(const VolcTTSSynthesizeRequest& req, const SpeechServices& services) {
  using R = VolcTTSSynthesizeResponse;
  const std::string key(unicode::trim(req.api_key));
  if (key.empty()) return R::failure("未配置火山豆包语音合成 API Key");
  const std::string text(unicode::trim(req.text));
  if (text.empty()) return R::failure("合成文本不能为空");
  std::string speaker(unicode::trim(req.speaker.value_or("")));
  if (speaker.empty()) speaker = kDefaultSpeaker;
  std::string format(unicode::trim(req.format.value_or("")));
  if (format.empty()) format = "mp3";
  const std::uint32_t rate = req.sample_rate.value_or(24000);

  net::HttpRequest http{.method = "POST", .url = services.volc_url};
  http.headers = {{"X-Api-Key", key},
                  {"X-Api-Resource-Id", "seed-tts-2.0"},
                  {"Content-Type", "application/json"},
                  {"Connection", "keep-alive"},
                  {"X-Control-Require-Usage-Tokens-Return", "*"}};
  http.body = volc_request_body(speaker, format, rate, text);

  fmt::print(stderr, "[Volc TTS] 开始合成，音色: {}，文本长度: {}\n", speaker, unicode::code_points(text));

  // With redirects off, a 3xx answer ends in the status check below as a failure.
  auto client = net::HttpClient::create({.total_timeout = services.volc_timeout,
                                         .proxy = net::ProxyMode::environment,
                                         .follow_redirects = false,
                                         .seam = services.seam});
  if (!client) return R::failure(fmt::format("构建 HTTP 客户端失败: {}", client.error()));

  // Refused before anything goes out: a key that would break the header block, or clear text to a
  // remote host.
  if (!valid_header_value(key)) return R::failure("火山 TTS 合成请求失败: API Key 含有不能放入请求头的字符");
  if (auto t = check_key_transport(http.url); !t)
    return R::failure(fmt::format("火山 TTS 合成请求失败: {}", t.error()));

  auto resp = client->send(http);
  if (!resp) {
    if (resp.error().stage == net::HttpError::Stage::body)
      return R::failure(fmt::format("读取火山 TTS 响应失败: {}", resp.error().message));
    return R::failure(fmt::format("火山 TTS 合成请求失败: {}", resp.error().message));
  }
  const std::string body = resp->text();
  if (resp->status < 200 || resp->status > 299) return R::failure(reply_error_text(std::uint16_t(resp->status), body));
  auto audio = parse_volc_reply(body);
  if (!audio) return R::failure(audio.error());
  // The pieces were decoded before joining because padding inside a concatenated Base64 text would
  // break it; the joined bytes are encoded once.
  return R{true, base64::encode(std::span<const std::uint8_t>(*audio)), std::nullopt};
}

}  // namespace velq::tts
