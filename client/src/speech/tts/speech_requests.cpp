/*
 * Decodes the commands' requests and holds the checks they share on keys, addresses and replies.
 * Decoding goes from raw text to a node tree and then to a typed record, and each refusal is
 * returned as text. The helpers keep no state between calls, though the key lookup reads the
 * process environment. The header and transport checks are separate, so a caller sending a key
 * must run both before connecting.
 */
#include "speech/tts/speech_requests.hpp"

#include <cstdlib>

#include "base/unicode.hpp"
#include "net/url.hpp"

namespace velq::tts {

Result<VolcTTSSynthesizeRequest> decode_volc_tts_request(std::string_view t) {
  return record::read<VolcTTSSynthesizeRequest>(t);
}
Result<QwenTTSSynthesizeRequest> decode_qwen_tts_request(std::string_view t) {
  return record::read<QwenTTSSynthesizeRequest>(t);
}
Result<QwenVoiceEnrollRequest> decode_qwen_voice_enroll_request(std::string_view t) {
  return record::read<QwenVoiceEnrollRequest>(t);
}
Result<QwenVoiceDeleteRequest> decode_qwen_voice_delete_request(std::string_view t) {
  return record::read<QwenVoiceDeleteRequest>(t);
}

template <class T>
Result<T> decode_request_arg(std::string_view args_json, std::string_view command) {
  // Gives the three ways to fail, bad JSON, no request member and a bad record, the same opening
  // with the command's name.
  auto refuse = [&](const std::string& why) {
    return Errf("invalid args `request` for command `{}`: {}", command, why);
  };
  auto args = record::parse_node(args_json);
  if (!args) return refuse(args.error());
  const record::Node* request = args->member("request");
  if (!request) return refuse(fmt::format("command {} missing required key request", command));
  auto r = record::read<T>(*request);
  if (!r) return refuse(r.error());
  return r;
}

// The template's body is visible only in this file, so a new request type needs its own line here
// or its callers fail to link.
template Result<VolcTTSSynthesizeRequest> decode_request_arg(std::string_view, std::string_view);
template Result<QwenTTSSynthesizeRequest> decode_request_arg(std::string_view, std::string_view);
template Result<QwenVoiceEnrollRequest> decode_request_arg(std::string_view, std::string_view);
template Result<QwenVoiceDeleteRequest> decode_request_arg(std::string_view, std::string_view);

std::optional<std::string> resolve_dashscope_api_key(std::string_view request_key) {
  auto trimmed = unicode::trim(request_key);
  if (!trimmed.empty()) return std::string(trimmed);
  // The order is the precedence. A variable that is unset, blank or not valid UTF-8 passes the
  // search on to the next.
  for (const char* name : {"QWEN_AUDIO_TTS_API_KEY", "DASHSCOPE_API_KEY"}) {
    const char* v = std::getenv(name);
    if (!v) continue;
    std::string_view s(v);
    if (unicode::valid_utf8(s) && !unicode::trim(s).empty()) return std::string(s);
  }
  return std::nullopt;
}

std::string reply_error_text(std::uint16_t status, std::string_view body) {
  std::string candidate(body);
  auto parsed = json::parse(body);
  if (parsed && parsed->is_object()) {
    const Json& o = *parsed;
    std::optional<std::string> code, message;
    // Only strings count: code 400 as a number with message "bad" gives just "bad".
    if (auto it = o.find("code"); it != o.end() && it->is_string()) code = it->get<std::string>();
    if (auto it = o.find("message"); it != o.end() && it->is_string()) message = it->get<std::string>();
    if (code && message)
      candidate = *code + ": " + *message;
    else if (code && !code->empty())
      candidate = *code;
    else if (message && !message->empty())
      candidate = *message;
  }
  std::string_view t = unicode::trim(candidate);
  if (t.empty()) return fmt::format("HTTP {}", status);
  std::string out;
  std::size_t i = 0, n = 0;
  // n counts characters and i bytes, so the cut never splits a character: 400 two-byte characters
  // leave 300, or 600 bytes.
  while (i < t.size() && n < 300) {
    unicode::append_utf8(out, unicode::decode_at(t, i));
    ++n;
  }
  return out;
}

bool valid_header_value(std::string_view value) {
  // Bytes of 0x80 and above fail as well, so a key with an accented letter is refused.
  for (unsigned char c : value)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7F))) return false;
  return true;
}

namespace {
// A dotted IPv4 address (the parser writes every IPv4 host so) in 127.0.0.0/8.
bool is_loopback_v4(std::string_view host) {
  // The digit test is what stops a name like "127.example.com", which shares the prefix but may
  // resolve anywhere.
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.')
      ++dots;
    else if (c < '0' || c > '9')
      return false;
  }
  return dots == 3;
}
}  // namespace

Result<void> check_key_transport(std::string_view url) {
  auto u = net::parse_url(url);
  if (!u) return Errf("无效地址: {}", u.error());
  if (u->scheme == "https" || u->scheme == "wss") return {};
  if (u->scheme == "http" || u->scheme == "ws") {
    const std::string host = u->host.value_or("");
    const bool loopback = host == "localhost" || host == "[::1]" || is_loopback_v4(host);
    if (loopback) return {};
    return Errf("密钥只经加密连接发送，{}:// 仅允许本机回环地址", u->scheme);
  }
  return Errf("不支持的地址协议: {}", u->scheme);
}

}  // namespace velq::tts
