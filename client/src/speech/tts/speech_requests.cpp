#include "speech/tts/speech_requests.hpp"

#include <cstdlib>
#include <functional>
#include <limits>
#include <utility>

#include "base/unicode.hpp"
#include "net/url.hpp"

namespace velq::tts {

namespace {

using Members = std::vector<std::pair<std::string, Json>>;

// Reads JSON text and finds the value at `path` (object keys from the root). When that value is an
// object, its members are kept in written order with repeated keys, which a parsed object would fold.
class MemberReader final : public nlohmann::json_sax<Json> {
 public:
  explicit MemberReader(std::vector<std::string> path) : path_(std::move(path)) {}

  bool found = false;
  Json value;
  Members members;
  std::string error;

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return put(Json::binary(v)); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool key(string_t& k) override {
    stack_.back().key = k;
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }

 private:
  struct Frame {
    Json value;
    std::string key;
    bool target = false;
  };
  std::vector<std::string> path_;
  std::vector<Frame> stack_;

  // Whether a value placed now sits at the target path.
  bool at_target() const {
    if (stack_.size() != path_.size()) return false;
    for (std::size_t i = 0; i < stack_.size(); ++i)
      if (!stack_[i].value.is_object() || stack_[i].key != path_[i]) return false;
    return true;
  }
  bool open(Json v) {
    const bool t = at_target();
    if (t) members.clear();
    stack_.push_back({std::move(v), {}, t});
    return true;
  }
  bool close() {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    if (f.target) {
      found = true;
      value = f.value;
    }
    return place(std::move(f.value));
  }
  bool put(Json v) {
    if (at_target()) {
      found = true;
      value = v;
    }
    return place(std::move(v));
  }
  bool place(Json v) {
    if (stack_.empty()) return true;
    Frame& top = stack_.back();
    if (top.value.is_array()) {
      top.value.push_back(std::move(v));
    } else {
      if (top.target) members.emplace_back(top.key, v);
      top.value[top.key] = std::move(v);
    }
    return true;
  }
};

struct Located {
  bool found = false;
  Json value;
  Members members;
};

Result<Located> locate(std::string_view text, std::vector<std::string> path) {
  MemberReader r(std::move(path));
  const bool ok = Json::sax_parse(text.begin(), text.end(), &r);
  if (!ok) return Err(r.error.empty() ? std::string("invalid JSON") : r.error);
  return Located{r.found, std::move(r.value), std::move(r.members)};
}

std::string type_error(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", json::describe(v), expected);
}

// One field of a record: its keys and how a value is taken into the record.
struct Field {
  std::string_view key;
  std::string_view alias;  // empty: none
  bool required = false;
  std::function<Result<void>(const Json&)> set;
};

Result<void> decode_fields(std::string_view record, const Located& at, std::vector<Field>& fields) {
  if (!at.value.is_object()) return Err(type_error(at.value, fmt::format("struct {}", record)));
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [k, v] : at.members) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      Field& f = fields[i];
      if (k != f.key && (f.alias.empty() || k != f.alias)) continue;
      if (seen[i]) return Errf("duplicate field `{}`", f.key);
      seen[i] = true;
      if (auto r = f.set(v); !r) return r;
      break;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !seen[i]) return Errf("missing field `{}`", fields[i].key);
  return {};
}

Result<std::string> as_text(const Json& v) {
  if (!v.is_string()) return Err(type_error(v, "a string"));
  return v.get<std::string>();
}

auto text(std::string& out) {
  return [&out](const Json& v) -> Result<void> {
    out = TRY(as_text(v));
    return {};
  };
}
auto opt_text(std::optional<std::string>& out) {
  return [&out](const Json& v) -> Result<void> {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    out = TRY(as_text(v));
    return {};
  };
}
// A text with a default applied when the key is absent or null.
auto text_or(std::string& out, std::string_view fallback) {
  return [&out, fallback](const Json& v) -> Result<void> {
    if (v.is_null()) {
      out = std::string(fallback);
      return {};
    }
    out = TRY(as_text(v));
    return {};
  };
}
auto opt_u32(std::optional<std::uint32_t>& out) {
  return [&out](const Json& v) -> Result<void> {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    if (v.is_number_unsigned()) {
      const auto n = v.get<std::uint64_t>();
      if (n > std::numeric_limits<std::uint32_t>::max()) return Errf("invalid value: {}, expected u32", json::describe(v));
      out = std::uint32_t(n);
      return {};
    }
    if (v.is_number_integer()) return Errf("invalid value: {}, expected u32", json::describe(v));
    return Err(type_error(v, "u32"));
  };
}
auto opt_f32(std::optional<float>& out) {
  return [&out](const Json& v) -> Result<void> {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    if (!v.is_number()) return Err(type_error(v, "f32"));
    out = static_cast<float>(v.get<double>());
    return {};
  };
}
auto opt_bool(std::optional<bool>& out) {
  return [&out](const Json& v) -> Result<void> {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    if (!v.is_boolean()) return Err(type_error(v, "a boolean"));
    out = v.get<bool>();
    return {};
  };
}
auto opt_text_list(std::optional<std::vector<std::string>>& out) {
  return [&out](const Json& v) -> Result<void> {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    if (!v.is_array()) return Err(type_error(v, "a sequence"));
    std::vector<std::string> list;
    for (const auto& e : v) list.push_back(TRY(as_text(e)));
    out = std::move(list);
    return {};
  };
}

template <class T>
Result<T> decode_located(const Located& at);

template <>
Result<VolcTTSSynthesizeRequest> decode_located(const Located& at) {
  VolcTTSSynthesizeRequest r;
  std::vector<Field> f{
      {"apiKey", "api_key", true, text(r.api_key)},
      {"text", "", true, text(r.text)},
      {"speaker", "", false, opt_text(r.speaker)},
      {"format", "", false, opt_text(r.format)},
      {"sampleRate", "sample_rate", false, opt_u32(r.sample_rate)},
  };
  TRY(decode_fields(VolcTTSSynthesizeRequest::kRecord, at, f));
  return r;
}

template <>
Result<QwenTTSSynthesizeRequest> decode_located(const Located& at) {
  QwenTTSSynthesizeRequest r;
  std::vector<Field> f{
      {"apiKey", "api_key", true, text(r.api_key)},
      {"text", "", true, text(r.text)},
      {"voice", "", false, opt_text(r.voice)},
      {"model", "", false, opt_text(r.model)},
      {"speed", "", false, opt_f32(r.speed)},
      {"format", "", false, opt_text(r.format)},
      {"sampleRate", "sample_rate", false, opt_u32(r.sample_rate)},
      {"endpoint", "", false, opt_text(r.endpoint)},
      {"workspace", "", false, opt_text(r.workspace)},
  };
  TRY(decode_fields(QwenTTSSynthesizeRequest::kRecord, at, f));
  return r;
}

template <>
Result<QwenVoiceEnrollRequest> decode_located(const Located& at) {
  QwenVoiceEnrollRequest r;
  std::vector<Field> f{
      {"apiKey", "api_key", true, text(r.api_key)},
      {"url", "", true, text(r.url)},
      {"prefix", "", false, text_or(r.prefix, kDefaultVoicePrefix)},
      {"targetModel", "", false, text_or(r.target_model, kDefaultTargetModel)},
      {"languageHints", "language_hints", false, opt_text_list(r.language_hints)},
      {"enablePreprocess", "enable_preprocess", false, opt_bool(r.enable_preprocess)},
      {"workspace", "", false, opt_text(r.workspace)},
      {"endpoint", "", false, opt_text(r.endpoint)},
  };
  TRY(decode_fields(QwenVoiceEnrollRequest::kRecord, at, f));
  return r;
}

template <>
Result<QwenVoiceDeleteRequest> decode_located(const Located& at) {
  QwenVoiceDeleteRequest r;
  std::vector<Field> f{
      {"apiKey", "api_key", true, text(r.api_key)},
      {"voiceId", "voice_id", true, text(r.voice_id)},
      {"workspace", "", false, opt_text(r.workspace)},
      {"endpoint", "", false, opt_text(r.endpoint)},
  };
  TRY(decode_fields(QwenVoiceDeleteRequest::kRecord, at, f));
  return r;
}

template <class T>
Result<T> decode_root(std::string_view request_json) {
  Located at = TRY(locate(request_json, {}));
  return decode_located<T>(at);
}

}  // namespace

Result<VolcTTSSynthesizeRequest> decode_volc_tts_request(std::string_view t) { return decode_root<VolcTTSSynthesizeRequest>(t); }
Result<QwenTTSSynthesizeRequest> decode_qwen_tts_request(std::string_view t) { return decode_root<QwenTTSSynthesizeRequest>(t); }
Result<QwenVoiceEnrollRequest> decode_qwen_voice_enroll_request(std::string_view t) {
  return decode_root<QwenVoiceEnrollRequest>(t);
}
Result<QwenVoiceDeleteRequest> decode_qwen_voice_delete_request(std::string_view t) {
  return decode_root<QwenVoiceDeleteRequest>(t);
}

template <class T>
Result<T> decode_request_arg(std::string_view args_json, std::string_view command) {
  auto refuse = [&](const std::string& why) { return Errf("invalid args `request` for command `{}`: {}", command, why); };
  auto at = locate(args_json, {"request"});
  if (!at) return refuse(at.error());
  if (!at->found) return refuse(fmt::format("command {} missing required key request", command));
  auto r = decode_located<T>(*at);
  if (!r) return refuse(r.error());
  return r;
}

template Result<VolcTTSSynthesizeRequest> decode_request_arg(std::string_view, std::string_view);
template Result<QwenTTSSynthesizeRequest> decode_request_arg(std::string_view, std::string_view);
template Result<QwenVoiceEnrollRequest> decode_request_arg(std::string_view, std::string_view);
template Result<QwenVoiceDeleteRequest> decode_request_arg(std::string_view, std::string_view);

OJson VolcTTSSynthesizeResponse::to_json() const { return record::write(*this); }
OJson QwenTTSSynthesizeResponse::to_json() const { return record::write(*this); }
OJson QwenVoiceEnrollResponse::to_json() const { return record::write(*this); }
OJson QwenVoiceDeleteResponse::to_json() const { return record::write(*this); }

std::optional<std::string> resolve_dashscope_api_key(std::string_view request_key) {
  auto trimmed = unicode::trim(request_key);
  if (!trimmed.empty()) return std::string(trimmed);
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
  while (i < t.size() && n < 300) {
    unicode::append_utf8(out, unicode::decode_at(t, i));
    ++n;
  }
  return out;
}

bool valid_header_value(std::string_view value) {
  for (unsigned char c : value)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7F))) return false;
  return true;
}

namespace {
// A dotted IPv4 address (the parser writes every IPv4 host so) in 127.0.0.0/8.
bool is_loopback_v4(std::string_view host) {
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
