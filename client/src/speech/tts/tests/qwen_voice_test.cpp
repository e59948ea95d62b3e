/*
 * Checks qwen_voice_enroll and qwen_voice_delete against a fake HTTPS service: the address,
 * headers and body they send, and what they make of each reply. A call can end in two ways, and
 * the tests keep them apart. It resolves when it returns a record, which may itself say success
 * false with an error, and it rejects when the Result holds an error instead. The fixture's
 * enroll() and remove() make the calls and pass each outcome to keep().
 */
#include <gtest/gtest.h>

#include "speech/tts/qwen_voice.hpp"
#include "speech/tts/tests/speech_fakes.hpp"

using namespace std::chrono_literals;
using namespace velq;
using namespace velq::tts;
using namespace velq::tts::testing;
using fakes::RecordedRequest;
using fakes::Reply;

namespace {

// A std::string copy, because the comparisons and table rows below need one and the constant is a
// string_view. The source is constexpr, so the order of static initialisation does not matter.
const std::string kPath(kCustomizationPath);

class QwenVoice : public SpeechFixture {
 protected:
  void SetUp() override {
    SpeechFixture::SetUp();
    allowed_header = "Authorization";
    allowed_value = "Bearer " + std::string(kSentinelKey);
  }
  // One template serves the enrolment and deletion records: it keeps the record as JSON, or the
  // error text, and returns the result unchanged.
  template <class R>
  R keep_result(R r) {
    keep(r ? json::dump(record::write(*r)) : r.error());
    return r;
  }
  Result<QwenVoiceEnrollResponse> enroll(const QwenVoiceEnrollRequest& q, const SpeechServices& s) {
    return keep_result(qwen_voice_enroll(q, s));
  }
  Result<QwenVoiceEnrollResponse> enroll(const QwenVoiceEnrollRequest& q) { return enroll(q, services()); }
  Result<QwenVoiceDeleteResponse> remove(const QwenVoiceDeleteRequest& q) {
    return keep_result(qwen_voice_delete(q, services()));
  }
  static QwenVoiceEnrollRequest enroll_request() {
    return {.api_key = std::string(kSentinelKey), .url = "https://files.example/ref.wav"};
  }
  static QwenVoiceDeleteRequest delete_request() { return {.api_key = std::string(kSentinelKey), .voice_id = "v-1"}; }
};

}  // namespace

TEST_F(QwenVoice, enrolment_posts_the_sorted_body_with_the_bearer_key_and_returns_the_voice_id) {
  server().on("POST", kPath, [](const RecordedRequest&) {
    return Reply{.body = R"({"output":{"voice_id":"cosyvoice-v3-flash-velq-1"},"request_id":"r"})"};
  });
  auto q = enroll_request();
  // The leading spaces do not stop the URL from being accepted, yet they must reach the service
  // untouched: the check ignores them and the body keeps them.
  q.url = "  https://files.example/ref.wav";
  q.language_hints = std::vector<std::string>{"zh"};
  q.enable_preprocess = false;
  auto r = enroll(q);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::dump(record::write(*r)), R"({"success":true,"voice_id":"cosyvoice-v3-flash-velq-1","error":null})");
  auto got = server().requests().at(0);
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.target, kPath);
  EXPECT_EQ(got.header("Host"), "dashscope.test");
  EXPECT_EQ(got.header("Authorization"), "Bearer " + std::string(kSentinelKey));
  EXPECT_EQ(got.header("Content-Type"), "application/json");
  // Compared as text, so key order counts: the keys are alphabetical at both levels. The request
  // names neither a target model nor a prefix, so both values here are defaults.
  EXPECT_EQ(
      got.body,
      R"({"input":{"action":"create_voice","enable_preprocess":false,"language_hints":["zh"],"prefix":"velq",)"
      R"("target_model":"qwen-audio-3.0-tts-flash","url":"  https://files.example/ref.wav"},"model":"voice-enrollment"})");
  EXPECT_NE(stderr_text().find("[Qwen Voice] 开始声音复刻，模型: qwen-audio-3.0-tts-flash，音色前缀: velq\n"),
            std::string::npos);
}

TEST_F(QwenVoice, the_address_follows_the_endpoint_then_the_workspace_then_the_default) {
  server().on("POST", kPath, [](const RecordedRequest&) { return Reply{.body = R"({"output":{"voice_id":"a"}})"}; });
  // Answers with another voice id than the standard path, so the id returned tells which address
  // was used. The handler also has to match when a query follows the path.
  server().on("POST", "/custom",
              [](const RecordedRequest&) { return Reply{.body = R"({"output":{"voice_id":"b"}})"}; });
  struct Case {
    std::optional<std::string> workspace, endpoint;
    std::string host, target, voice;
  };
  // The endpoint wins over the workspace, loses its outer spaces and keeps its query. A workspace
  // alone becomes the first part of the host name. Blank values count as not given, so the last
  // two rows reach the default host.
  const Case cases[] = {
      {"ws1", " https://dashscope.test/custom?x=1 ", "dashscope.test", "/custom?x=1", "b"},
      {"ws1", std::nullopt, "ws1.region.test", kPath, "a"},
      {"   ", std::nullopt, "dashscope.test", kPath, "a"},
      {std::nullopt, "  ", "dashscope.test", kPath, "a"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto q = enroll_request();
    q.workspace = cases[i].workspace;
    q.endpoint = cases[i].endpoint;
    auto r = enroll(q);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->voice_id, cases[i].voice) << i;
    // Relies on each call sending exactly one request, so request i belongs to case i.
    auto got = server().requests().at(i);
    EXPECT_EQ(got.header("Host"), cases[i].host) << i;
    EXPECT_EQ(got.target, cases[i].target) << i;
  }
}

TEST_F(QwenVoice, enrolment_replies_resolve_or_reject_as_the_table_says) {
  struct Case {
    Reply reply;
    bool rejected;
    std::optional<std::string> voice;
    std::string error;  // record error, or the start of the rejection
  };
  // Longer than the 300 characters an error may quote, so the cut can be seen.
  const std::string long_body(1000, 'z');
  // The body matters more than the status: a code and message give "code: message" even with
  // status 200. A voice_id that is not a string counts as missing, and the body itself becomes the
  // error, while an empty string is a valid id and a success. With an error status, an empty body
  // gives "HTTP 503" and an unreadable one is quoted; with status 200, either of them rejects as a
  // parse failure.
  const Case cases[] = {
      {{.status = 400, .body = R"({"code":"InvalidParameter","message":"bad voice"})"},
       false,
       std::nullopt,
       "InvalidParameter: bad voice"},
      {{.status = 200, .body = R"({"code":"Throttled","message":"later","output":{}})"},
       false,
       std::nullopt,
       "Throttled: later"},
      {{.status = 200, .body = R"({"output":{"voice_id":7}})"}, false, std::nullopt, R"({"output":{"voice_id":7}})"},
      {{.status = 200, .body = R"({"output":{"voice_id":""}})"}, false, "", ""},
      {{.status = 503}, false, std::nullopt, "HTTP 503"},
      {{.status = 500, .body = long_body}, false, std::nullopt, std::string(300, 'z')},
      {{.status = 200, .body = "<html>"}, true, std::nullopt, "解析 Qwen 声音复刻响应失败: "},
      {{.status = 200}, true, std::nullopt, "解析 Qwen 声音复刻响应失败: "},
  };
  std::size_t i = 0;
  // Holds i by reference and reads it when the request arrives. The loop moves on only after the
  // call has returned, so reply and case stay in step.
  server().on("POST", kPath, [&](const RecordedRequest&) { return cases[i].reply; });
  for (; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    auto r = enroll(enroll_request());
    if (c.rejected) {
      ASSERT_FALSE(r) << i;
      EXPECT_TRUE(r.error().starts_with(c.error)) << i << ": " << r.error();
      continue;
    }
    ASSERT_TRUE(r) << i << ": " << r.error();
    EXPECT_EQ(r->voice_id, c.voice) << i;
    EXPECT_EQ(r->success, c.voice.has_value()) << i;
    // Folds an absent error into an empty one, so successful rows can simply use "".
    EXPECT_EQ(r->error.value_or(""), c.error) << i;
  }
}

TEST_F(QwenVoice, deletion_replies_resolve_or_reject_as_the_table_says) {
  struct Case {
    Reply reply;
    bool rejected;
    bool success;
    std::string error;
  };
  // Unlike enrolment, deletion needs nothing from the reply, so an empty or whitespace-only body
  // is a success, with 200 as well as with 204. Text that is neither blank nor JSON still rejects.
  const Case cases[] = {
      {{.status = 204}, false, true, ""},
      {{.status = 200, .body = " \n"}, false, true, ""},
      {{.status = 200, .body = R"({"request_id":"r"})"}, false, true, ""},
      {{.status = 404, .body = R"({"code":"VoiceNotFound","message":"no such voice"})"},
       false,
       false,
       "VoiceNotFound: no such voice"},
      {{.status = 200, .body = "oops"}, true, false, "解析 Qwen 音色删除响应失败: "},
  };
  std::size_t i = 0;
  server().on("POST", kPath, [&](const RecordedRequest&) { return cases[i].reply; });
  for (; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    auto r = remove(delete_request());
    if (c.rejected) {
      ASSERT_FALSE(r) << i;
      EXPECT_TRUE(r.error().starts_with(c.error)) << i << ": " << r.error();
      continue;
    }
    ASSERT_TRUE(r) << i << ": " << r.error();
    EXPECT_EQ(r->success, c.success) << i;
    EXPECT_EQ(r->error.value_or(""), c.error) << i;
  }
  // All rows send the same request, so looking at the first is enough.
  auto got = server().requests().at(0);
  EXPECT_EQ(got.body, R"({"input":{"action":"delete_voice","voice_id":"v-1"},"model":"voice-enrollment"})");
  EXPECT_EQ(got.header("Authorization"), "Bearer " + std::string(kSentinelKey));
  EXPECT_NE(stderr_text().find("[Qwen Voice] 开始删除复刻音色: v-1\n"), std::string::npos);
}

TEST_F(QwenVoice, refused_inputs_never_reach_the_service) {
  const std::string key(kSentinelKey);
  // Enrolment: no key and transport refusals reject; a bad reference URL resolves.
  auto e1 = enroll({.api_key = " ", .url = "https://a/b.wav"});
  ASSERT_FALSE(e1);
  EXPECT_EQ(e1.error(), "未配置 Qwen-Audio-TTS API Key");
  for (const char* url : {"HTTPS://a/b.wav", "", "ftp://a/b.wav", "  "}) {
    auto r = enroll({.api_key = key, .url = url});
    ASSERT_TRUE(r) << url;
    EXPECT_EQ(json::dump(record::write(*r)),
              R"({"success":false,"voice_id":null,"error":"参考音频 URL 必须以 http:// 或 https:// 开头"})");
  }
  // The line break is caught while the request is being built, so it carries the same prefix as a
  // failed connection.
  auto inj = enroll({.api_key = key + "\r\nX-Evil: 1", .url = "https://a/b.wav"});
  ASSERT_FALSE(inj);
  EXPECT_TRUE(inj.error().starts_with("Qwen 声音复刻请求失败: ")) << inj.error();
  // Plain http to a host that is not loopback is refused before the key can leave unencrypted.
  auto clear = enroll({.api_key = key, .url = "https://a/b.wav", .endpoint = "http://dashscope.test/x"});
  ASSERT_FALSE(clear);
  EXPECT_TRUE(clear.error().starts_with("Qwen 声音复刻请求失败: ")) << clear.error();

  // Deletion: no key and a blank id resolve; an injected key rejects.
  auto d1 = remove({.api_key = "", .voice_id = "v"});
  ASSERT_TRUE(d1);
  EXPECT_EQ(json::dump(record::write(*d1)), R"({"success":false,"error":"未配置 Qwen-Audio-TTS API Key"})");
  auto d2 = remove({.api_key = key, .voice_id = " \t"});
  ASSERT_TRUE(d2);
  EXPECT_EQ(d2->error, "缺少待删除的音色 ID");
  // The workspace is placed in front of the host suffix, so it must be fit for a host name and not
  // just for a header.
  auto d3 = remove({.api_key = key, .voice_id = "v", .workspace = "ws1\r\nX-Evil: 1"});
  ASSERT_FALSE(d3) << "a workspace with a line break would make a bad host name";
  EXPECT_TRUE(d3.error().starts_with("Qwen 音色删除请求失败: ")) << d3.error();
  // Covers all the calls above, those that resolve as well as those that reject.
  EXPECT_EQ(server().connection_count(), 0u);
}

TEST_F(QwenVoice, uses_the_environment_key_and_transport_failures_reject) {
  setenv("QWEN_AUDIO_TTS_API_KEY", std::string(kSentinelKey).c_str(), 1);
  server().on("POST", kPath, [](const RecordedRequest& r) {
    // The reference URL is part of the body, so the word "slow" in it selects the stalled reply
    // without a second path.
    if (r.body.find("slow") != std::string::npos) return Reply{.body = "{}", .stall_after_head = true};
    return Reply{.body = R"({"output":{"voice_id":"env"}})"};
  });
  auto ok = enroll({.api_key = "", .url = "https://a/b.wav"});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->voice_id, "env");

  // The fake sends the head and holds the body until it stops: the budget is far longer than a
  // loopback connection takes on a loaded machine, so it runs out while the body is read.
  auto s = services();
  s.voice_timeout = 5s;
  auto slow = enroll({.api_key = "", .url = "https://a/slow.wav"}, s);
  ASSERT_FALSE(slow);
  // The head has arrived by then, so the time-out is reported as a failure to read the response;
  // the connection failures below use the request prefix.
  EXPECT_TRUE(slow.error().starts_with("读取 Qwen 声音复刻响应失败: ")) << slow.error();

  auto rogue =
      fakes::FakeServer::start({.cert = fakes::TestPki::shared().leaf({"dashscope.test"}, fakes::Issuer::untrusted)});
  ASSERT_TRUE(rogue);
  // Redirects the same host name to a server whose certificate has the right name but an untrusted
  // issuer.
  s.seam.connect_to = {{"dashscope.test", 443, (*rogue)->port()}};
  auto untrusted = enroll({.api_key = "", .url = "https://a/b.wav"}, s);
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().starts_with("Qwen 声音复刻请求失败: ")) << untrusted.error();
  // Called directly because remove() takes fresh services() and would reach the good server
  // instead of the rogue one.
  auto del = keep_result(qwen_voice_delete({.api_key = "", .voice_id = "v"}, s));
  ASSERT_FALSE(del);
  EXPECT_TRUE(del.error().starts_with("Qwen 音色删除请求失败: ")) << del.error();
  unsetenv("QWEN_AUDIO_TTS_API_KEY");
}

TEST_F(QwenVoice, clear_text_is_allowed_to_a_loopback_endpoint) {
  auto plain = fakes::FakeServer::start({.tls = false});
  ASSERT_TRUE(plain);
  (*plain)->on("POST", "/local", [](const RecordedRequest&) { return Reply{.status = 204}; });
  auto q = delete_request();
  // The endpoint is used as the complete address: the request goes to /local, with no
  // customization path added. Plain http is accepted here because the host is loopback.
  q.endpoint = fmt::format("http://127.0.0.1:{}/local", (*plain)->port());
  auto r = remove(q);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->success);
  EXPECT_EQ((*plain)->requests().at(0).header("Authorization"), "Bearer " + std::string(kSentinelKey));
}
