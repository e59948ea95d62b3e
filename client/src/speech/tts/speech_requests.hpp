// Request and result records of the four cloud speech commands, their decoding from the page's JSON,
// and the helpers the commands share: the DashScope key lookup, the error text of an unsuccessful
// reply, header-value and transport checks that keep a key from leaking.
//
// Requests are read by their field lists (base/record.hpp) from the raw JSON text, so a repeated key
// is refused rather than folded; the command table takes them as record arguments:
//
//   auto req = TRY(decode_request_arg<VolcTTSSynthesizeRequest>(args_text, "volc_tts_synthesize"));
//   VolcTTSSynthesizeResponse r = volc_tts_synthesize(req, services);
//   std::string out = json::dump(record::write(r));   // {"success":...,"audio_base64":...,"error":...}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/result.hpp"

namespace velq::tts {

struct VolcTTSSynthesizeRequest {
  static constexpr std::string_view kRecord = "VolcTTSSynthesizeRequest";
  std::string api_key;
  std::string text;
  std::optional<std::string> speaker;
  std::optional<std::string> format;
  std::optional<std::uint32_t> sample_rate;
};

struct QwenTTSSynthesizeRequest {
  static constexpr std::string_view kRecord = "QwenTTSSynthesizeRequest";
  std::string api_key;
  std::string text;
  std::optional<std::string> voice;
  std::optional<std::string> model;
  std::optional<float> speed;
  std::optional<std::string> format;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::string> endpoint;
  std::optional<std::string> workspace;
};

inline constexpr std::string_view kDefaultVoicePrefix = "velq";
inline constexpr std::string_view kDefaultTargetModel = "qwen-audio-3.0-tts-flash";

struct QwenVoiceEnrollRequest {
  static constexpr std::string_view kRecord = "QwenVoiceEnrollRequest";
  std::string api_key;
  std::string url;
  std::string prefix = std::string(kDefaultVoicePrefix);
  std::string target_model = std::string(kDefaultTargetModel);
  std::optional<std::vector<std::string>> language_hints;
  std::optional<bool> enable_preprocess;
  std::optional<std::string> workspace;
  std::optional<std::string> endpoint;
};

struct QwenVoiceDeleteRequest {
  static constexpr std::string_view kRecord = "QwenVoiceDeleteRequest";
  std::string api_key;
  std::string voice_id;
  std::optional<std::string> workspace;
  std::optional<std::string> endpoint;
};

// The pages' keys (camelCase, the snake_case form also taken); optional fields may be absent or null.
constexpr auto describe(const VolcTTSSynthesizeRequest*) {
  using record::field;
  using R = VolcTTSSynthesizeRequest;
  return record::fields<R>(R::kRecord, field("apiKey", &R::api_key).or_key("api_key"), field("text", &R::text),
                           field("speaker", &R::speaker), field("format", &R::format),
                           field("sampleRate", &R::sample_rate).or_key("sample_rate"));
}
constexpr auto describe(const QwenTTSSynthesizeRequest*) {
  using record::field;
  using R = QwenTTSSynthesizeRequest;
  return record::fields<R>(R::kRecord, field("apiKey", &R::api_key).or_key("api_key"), field("text", &R::text),
                           field("voice", &R::voice), field("model", &R::model), field("speed", &R::speed),
                           field("format", &R::format), field("sampleRate", &R::sample_rate).or_key("sample_rate"),
                           field("endpoint", &R::endpoint), field("workspace", &R::workspace));
}
constexpr auto describe(const QwenVoiceEnrollRequest*) {
  using record::field;
  using R = QwenVoiceEnrollRequest;
  return record::fields<R>(R::kRecord, field("apiKey", &R::api_key).or_key("api_key"), field("url", &R::url),
                           field("prefix", &R::prefix).or_default(),
                           field("targetModel", &R::target_model).or_default(),
                           field("languageHints", &R::language_hints).or_key("language_hints"),
                           field("enablePreprocess", &R::enable_preprocess).or_key("enable_preprocess"),
                           field("workspace", &R::workspace), field("endpoint", &R::endpoint));
}
constexpr auto describe(const QwenVoiceDeleteRequest*) {
  using record::field;
  using R = QwenVoiceDeleteRequest;
  return record::fields<R>(R::kRecord, field("apiKey", &R::api_key).or_key("api_key"),
                           field("voiceId", &R::voice_id).or_key("voice_id"), field("workspace", &R::workspace),
                           field("endpoint", &R::endpoint));
}

// Decoders of the `request` value given as raw JSON text. Errors are the decoder's messages
// ("duplicate field `apiKey`", "missing field `text`", "invalid type: ..., expected struct ...").
Result<VolcTTSSynthesizeRequest> decode_volc_tts_request(std::string_view request_json);
Result<QwenTTSSynthesizeRequest> decode_qwen_tts_request(std::string_view request_json);
Result<QwenVoiceEnrollRequest> decode_qwen_voice_enroll_request(std::string_view request_json);
Result<QwenVoiceDeleteRequest> decode_qwen_voice_delete_request(std::string_view request_json);

// Decodes the member `request` of a command's raw arguments object; a refusal is the bridge's
// "invalid args `request` for command `{}`: {}".
template <class T>
Result<T> decode_request_arg(std::string_view args_json, std::string_view command);

struct VolcTTSSynthesizeResponse {
  bool success = false;
  std::optional<std::string> audio_base64;
  std::optional<std::string> error;
  static VolcTTSSynthesizeResponse failure(std::string message) { return {false, std::nullopt, std::move(message)}; }
};

struct QwenTTSSynthesizeResponse {
  bool success = false;
  std::optional<std::string> audio_path;
  std::optional<std::string> audio_base64;
  std::optional<double> duration;  // never filled
  std::optional<std::string> error;
};

struct QwenVoiceEnrollResponse {
  bool success = false;
  std::optional<std::string> voice_id;
  std::optional<std::string> error;
  static QwenVoiceEnrollResponse failure(std::string message) { return {false, std::nullopt, std::move(message)}; }
};

struct QwenVoiceDeleteResponse {
  bool success = false;
  std::optional<std::string> error;
  static QwenVoiceDeleteResponse failure(std::string message) { return {false, std::move(message)}; }
};

constexpr auto describe(const VolcTTSSynthesizeResponse*) {
  using record::field;
  using R = VolcTTSSynthesizeResponse;
  return record::fields<R>("VolcTTSSynthesizeResponse", field("success", &R::success),
                           field("audio_base64", &R::audio_base64), field("error", &R::error));
}
constexpr auto describe(const QwenTTSSynthesizeResponse*) {
  using record::field;
  using R = QwenTTSSynthesizeResponse;
  return record::fields<R>("QwenTTSSynthesizeResponse", field("success", &R::success),
                           field("audio_path", &R::audio_path), field("audio_base64", &R::audio_base64),
                           field("duration", &R::duration), field("error", &R::error));
}
constexpr auto describe(const QwenVoiceEnrollResponse*) {
  using record::field;
  using R = QwenVoiceEnrollResponse;
  return record::fields<R>("QwenVoiceEnrollResponse", field("success", &R::success), field("voice_id", &R::voice_id),
                           field("error", &R::error));
}
constexpr auto describe(const QwenVoiceDeleteResponse*) {
  using record::field;
  using R = QwenVoiceDeleteResponse;
  return record::fields<R>("QwenVoiceDeleteResponse", field("success", &R::success), field("error", &R::error));
}

inline constexpr std::string_view kNoDashScopeKey = "未配置 Qwen-Audio-TTS API Key";

// The request key trimmed when not blank, else QWEN_AUDIO_TTS_API_KEY, else DASHSCOPE_API_KEY (each
// used untrimmed when set, valid UTF-8 and not blank); read on every call.
std::optional<std::string> resolve_dashscope_api_key(std::string_view request_key);

// Text of an unsuccessful reply: "code: message" from a JSON body, else one of them, else the body;
// trimmed, at most 300 characters; "HTTP {status}" when nothing is left.
std::string reply_error_text(std::uint16_t status, std::string_view body);

// Whether a header value may be sent: visible ASCII, blank and tab only (no CR, LF or other control).
bool valid_header_value(std::string_view value);
// A key may travel only over TLS, or in clear to a loopback address. Returns the refusal text.
Result<void> check_key_transport(std::string_view url);

}  // namespace velq::tts
