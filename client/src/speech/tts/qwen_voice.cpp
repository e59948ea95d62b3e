/*
 * Builds and sends the JSON requests that create or delete a cloned voice, and turns the replies
 * into result records. Both commands follow one path: resolve the key, check the input, choose the
 * address, build the body, and hand it to a shared POST helper. That helper reports only failures
 * to send or read, and returns a reply of whatever status. The command then judges the status and
 * body itself, which is why a refusal by the service ends up in the record while a broken
 * connection becomes the call's error.
 */
#include "speech/tts/qwen_voice.hpp"

#include <cstdio>

#include "base/json.hpp"
#include "base/unicode.hpp"
#include "net/http.hpp"

namespace velq::tts {

std::string customization_url(const std::optional<std::string>& workspace, const std::optional<std::string>& endpoint,
                              const SpeechServices& services) {
  // A blank endpoint or workspace counts as absent, and an endpoint wins over a workspace when
  // both are given.
  if (endpoint && !unicode::trim(*endpoint).empty()) return std::string(unicode::trim(*endpoint));
  if (workspace && !unicode::trim(*workspace).empty())
    return fmt::format("https://{}{}{}", *workspace, services.workspace_host_suffix, kCustomizationPath);
  return fmt::format("{}{}", services.dashscope_origin, kCustomizationPath);
}

std::string enroll_body(const QwenVoiceEnrollRequest& r) {
  Json input = {{"action", "create_voice"}, {"prefix", r.prefix}, {"target_model", r.target_model}, {"url", r.url}};
  // Unset options are left out of the object altogether instead of being sent as null.
  if (r.enable_preprocess) input["enable_preprocess"] = *r.enable_preprocess;
  if (r.language_hints) input["language_hints"] = *r.language_hints;
  return json::dump(Json{{"input", input}, {"model", "voice-enrollment"}});
}

std::string delete_body(const QwenVoiceDeleteRequest& r) {
  return json::dump(
      Json{{"input", {{"action", "delete_voice"}, {"voice_id", r.voice_id}}}, {"model", "voice-enrollment"}});
}

namespace {

struct Reply {
  long status = 0;
  std::string body;
};

// One POST with the key; the leads open the texts of a failure to send and a failure to read.
Result<Reply> post(const std::string& url, const std::string& key, std::string body, const SpeechServices& services,
                   std::string_view send_lead, std::string_view read_lead) {
  // With redirects off, a 302 comes back as an ordinary reply and fails ok_status, and the key is
  // not carried on to the address it names.
  auto client = net::HttpClient::create({.total_timeout = services.voice_timeout,
                                         .proxy = net::ProxyMode::environment,
                                         .follow_redirects = false,
                                         .seam = services.seam});
  if (!client) return Errf("构建 HTTP 客户端失败: {}", client.error());
  const std::string auth = "Bearer " + key;
  // Refused before anything goes out: a key that would break the header block, or clear text to a
  // remote host.
  if (!valid_header_value(auth)) return Errf("{}: API Key 含有不能放入请求头的字符", send_lead);
  if (unicode::has_control(url)) return Errf("{}: 地址含有控制字符", send_lead);
  if (auto t = check_key_transport(url); !t) return Errf("{}: {}", send_lead, t.error());
  net::HttpRequest req{.method = "POST", .url = url};
  req.headers = {{"Authorization", auth}, {"Content-Type", "application/json"}};
  req.body = std::move(body);
  auto resp = client->send(req);
  if (!resp) {
    // The stage separates a reply that broke off while its body was being read from a request that
    // got no reply, so the right lead opens the text.
    if (resp.error().stage == net::HttpError::Stage::body) return Errf("{}: {}", read_lead, resp.error().message);
    return Errf("{}: {}", send_lead, resp.error().message);
  }
  return Reply{resp->status, resp->text()};
}

bool ok_status(long s) { return s >= 200 && s <= 299; }

}  // namespace

// A missing key is the call's error here, whereas qwen_voice_delete reports it in the record.
Result<QwenVoiceEnrollResponse> qwen_voice_enroll(const QwenVoiceEnrollRequest& req, const SpeechServices& services) {
  using R = QwenVoiceEnrollResponse;
  auto key = resolve_dashscope_api_key(req.api_key);
  if (!key) return Err(std::string(kNoDashScopeKey));
  const std::string_view url = unicode::trim(req.url);
  if (!url.starts_with("http://") && !url.starts_with("https://"))
    return R::failure("参考音频 URL 必须以 http:// 或 https:// 开头");
  const std::string address = customization_url(req.workspace, req.endpoint, services);
  std::string body = enroll_body(req);

  fmt::print(stderr, "[Qwen Voice] 开始声音复刻，模型: {}，音色前缀: {}\n", req.target_model, req.prefix);

  Reply reply =
      TRY(post(address, *key, std::move(body), services, "Qwen 声音复刻请求失败", "读取 Qwen 声音复刻响应失败"));
  if (!ok_status(reply.status)) return R::failure(reply_error_text(std::uint16_t(reply.status), reply.body));
  auto parsed = json::parse(reply.body);
  if (!parsed) return Errf("解析 Qwen 声音复刻响应失败: {}", parsed.error());
  // Success needs a string at output.voice_id. A 2xx reply without one falls through to the
  // failure below, whose text comes from the body: code "X" and message "m" give "X: m".
  if (parsed->is_object()) {
    auto out = parsed->find("output");
    if (out != parsed->end() && out->is_object()) {
      auto id = out->find("voice_id");
      if (id != out->end() && id->is_string()) return R{true, id->get<std::string>(), std::nullopt};
    }
  }
  return R::failure(reply_error_text(std::uint16_t(reply.status), reply.body));
}

// Unlike enrolment, this needs nothing from the reply but its status and, when there is a body,
// that it parses.
Result<QwenVoiceDeleteResponse> qwen_voice_delete(const QwenVoiceDeleteRequest& req, const SpeechServices& services) {
  using R = QwenVoiceDeleteResponse;
  auto key = resolve_dashscope_api_key(req.api_key);
  if (!key) return R::failure(std::string(kNoDashScopeKey));
  if (unicode::trim(req.voice_id).empty()) return R::failure("缺少待删除的音色 ID");
  const std::string address = customization_url(req.workspace, req.endpoint, services);
  std::string body = delete_body(req);

  fmt::print(stderr, "[Qwen Voice] 开始删除复刻音色: {}\n", req.voice_id);

  Reply reply =
      TRY(post(address, *key, std::move(body), services, "Qwen 音色删除请求失败", "读取 Qwen 音色删除响应失败"));
  if (!ok_status(reply.status)) return R::failure(reply_error_text(std::uint16_t(reply.status), reply.body));
  // An empty body on a 2xx status is a complete success; without this test the JSON parser would
  // reject it.
  if (unicode::trim(reply.body).empty()) return R{true, std::nullopt};
  // Only the syntax is checked; the parsed content is not looked at.
  if (auto parsed = json::parse(reply.body); !parsed) return Errf("解析 Qwen 音色删除响应失败: {}", parsed.error());
  return R{true, std::nullopt};
}

}  // namespace velq::tts
