/*
 * Runs volc_tts_synthesize against the fake server and checks both sides: what the server received
 * and which record the caller gets back. Each test scripts a reply for the service path, calls
 * run() and reads the record, while the fixture's teardown searches the same exchange for the key.
 * Tests of refused requests also look at the server's counters, because an error record alone does
 * not show that nothing was sent.
 */
#include <gtest/gtest.h>

#include "speech/tts/tests/speech_fakes.hpp"
#include "speech/tts/volc_tts.hpp"

using namespace std::chrono_literals;
using namespace velq;
using namespace velq::tts;
using namespace velq::tts::testing;
using fakes::RecordedRequest;
using fakes::Reply;

namespace {

class VolcTts : public SpeechFixture {
 protected:
  // The base SetUp must run first, since it starts the server that services() takes its port from.
  // The allowed value is the bare key, so a padded or prefixed one fails in teardown.
  void SetUp() override {
    SpeechFixture::SetUp();
    allowed_header = "X-Api-Key";
    allowed_value = std::string(kSentinelKey);
  }
  VolcTTSSynthesizeResponse run(const VolcTTSSynthesizeRequest& req, const SpeechServices& s) {
    auto r = volc_tts_synthesize(req, s);
    // Handing over the whole record lets teardown find the key in an error text too, not just in
    // the audio field.
    keep(json::dump(record::write(r)));
    return r;
  }
  VolcTTSSynthesizeResponse run(const VolcTTSSynthesizeRequest& req) { return run(req, services()); }
  static VolcTTSSynthesizeRequest request(std::string text = "你好") {
    return {.api_key = std::string(kSentinelKey), .text = std::move(text)};
  }
};

}  // namespace

TEST_F(VolcTts, sends_the_five_headers_and_the_sorted_body_and_joins_the_audio_lines) {
  server().on("POST", std::string(kVolcPath), [](const RecordedRequest&) {
    return Reply{.status = 200, .body = "data:{\"code\":0,\"data\":\"AAEC\"}\r\n{\"code\":20000000}"};
  });
  // Every field needs tidying: key, text and format are trimmed, and the blank speaker falls back
  // to the default voice.
  auto req = request(" 你好，世界 ");
  req.api_key = "  " + std::string(kSentinelKey) + "\t";
  req.speaker = "   ";
  req.format = "mp3 ";
  auto r = run(req);
  EXPECT_EQ(json::dump(record::write(r)), R"({"success":true,"audio_base64":"AAEC","error":null})");

  auto reqs = server().requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& got = reqs[0];
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.target, kVolcPath);
  EXPECT_EQ(got.header("Host"), "volc.test");
  EXPECT_EQ(got.header("X-Api-Key"), kSentinelKey);
  EXPECT_EQ(got.header("X-Api-Resource-Id"), "seed-tts-2.0");
  EXPECT_EQ(got.header("Content-Type"), "application/json");
  EXPECT_EQ(got.header("Connection"), "keep-alive");
  EXPECT_EQ(got.header("X-Control-Require-Usage-Tokens-Return"), "*");
  EXPECT_FALSE(got.header("Authorization"));
  EXPECT_EQ(
      got.body,
      R"({"req_params":{"audio_params":{"format":"mp3","sample_rate":24000},"speaker":"zh_female_vv_uranus_bigtts","text":"你好，世界"}})");
  // The logged length counts characters after trimming: the text has 5 characters but takes 15
  // bytes in UTF-8. It is read while the capture is still running.
  EXPECT_NE(stderr_text().find("[Volc TTS] 开始合成，音色: zh_female_vv_uranus_bigtts，文本长度: 5\n"),
            std::string::npos);
}

TEST_F(VolcTts, reply_statuses_and_line_codes_become_the_record_error) {
  struct Case {
    Reply reply;
    std::optional<std::string> audio;
    std::string error;
  };
  // The chunked row joins decoded bytes, not base64 text: AAE gives 00 01 and -_8= gives FB FF,
  // and the four together encode as AAH7/w==. The last row sends its message in GBK, so it is
  // readable only if the charset in Content-Type is honoured.
  const Case cases[] = {
      {{.status = 401, .body = R"({"message":"invalid api key"})"}, std::nullopt, "invalid api key"},
      {{.status = 500}, std::nullopt, "HTTP 500"},
      {{.status = 400, .body = R"({"code":"InvalidParameter","message":"bad voice"})"},
       std::nullopt,
       "InvalidParameter: bad voice"},
      {{.status = 200}, std::nullopt, "火山 TTS 未返回音频数据"},
      {{.status = 200, .body = "{\"code\":0}\n{\"code\":20000000}"}, std::nullopt, "火山 TTS 未返回音频数据"},
      {{.status = 200, .body = "{\"code\":3001,\"message\":\"quota exceeded\"}"},
       std::nullopt,
       "火山 TTS 合成失败（code=3001）：quota exceeded"},
      {{.status = 200, .body = "{\"code\":0,\"data\":\"AAE\"}\r{\"code\":0,\"audio\":\"-_8=\"}\n", .chunked = true},
       "AAH7/w==",
       ""},
      {{.status = 200,
        .headers = {{"Content-Type", "text/event-stream; charset=gbk"}},
        .body = "data: {\"code\":3001,\"message\":\"\xc5\xe4\xb6\xee\"}\n"},
       std::nullopt,
       "火山 TTS 合成失败（code=3001）：配额"},
  };
  std::size_t i = 0;
  // The handler captures i by reference and picks the reply when the request arrives. This works
  // because run() returns before the loop moves i on.
  server().on("POST", std::string(kVolcPath), [&](const RecordedRequest&) { return cases[i].reply; });
  for (; i < std::size(cases); ++i) {
    auto r = run(request());
    if (cases[i].audio) {
      EXPECT_TRUE(r.success) << i << ": " << r.error.value_or("");
      EXPECT_EQ(r.audio_base64, cases[i].audio) << i;
      EXPECT_FALSE(r.error) << i;
    } else {
      EXPECT_FALSE(r.success) << i;
      EXPECT_FALSE(r.audio_base64) << i;
      EXPECT_EQ(r.error, cases[i].error) << i;
    }
  }
}

TEST_F(VolcTts, refuses_bad_input_before_anything_is_sent) {
  struct Case {
    std::string key;
    std::string text;
    std::string error_start;
  };
  // The first key is made only of blanks, one of them U+3000, and counts as not configured. The
  // last two keys hold characters that a header value may not contain, so they fail as request
  // errors, of which only the fixed beginning is compared.
  const Case cases[] = {
      {" \u3000", "你好", "未配置火山豆包语音合成 API Key"},
      {std::string(kSentinelKey), " \n", "合成文本不能为空"},
      {std::string(kSentinelKey), "", "合成文本不能为空"},
      {std::string(kSentinelKey) + "\r\nX-Evil: 1", "你好", "火山 TTS 合成请求失败: "},
      {std::string(kSentinelKey) + "\x01", "你好", "火山 TTS 合成请求失败: "},
  };
  for (const auto& c : cases) {
    auto r = run({.api_key = c.key, .text = c.text});
    EXPECT_FALSE(r.success);
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->starts_with(c.error_start)) << *r.error;
  }
  EXPECT_EQ(server().connection_count(), 0u);
}

TEST_F(VolcTts, refuses_a_clear_text_address_to_a_remote_host) {
  auto s = services();
  // The decision rests on the scheme and host name in the URL: volc.test is not a loopback name,
  // although the fake itself listens on 127.0.0.1.
  s.volc_url = "http://volc.test" + std::string(kVolcPath);
  auto r = run(request(), s);
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->starts_with("火山 TTS 合成请求失败: ")) << *r.error;
  EXPECT_EQ(server().connection_count(), 0u);
}

TEST_F(VolcTts, an_untrusted_certificate_or_a_wrong_host_name_fails_the_request) {
  // Each certificate breaks one condition: the first has the right name but an untrusted issuer,
  // the second names another host.
  for (const auto& cert : {fakes::TestPki::shared().leaf({"volc.test"}, fakes::Issuer::untrusted),
                           fakes::TestPki::shared().leaf({"other.test"})}) {
    auto rogue = fakes::FakeServer::start({.cert = cert});
    ASSERT_TRUE(rogue);
    (*rogue)->on("POST", std::string(kVolcPath),
                 [](const RecordedRequest&) { return Reply{.body = "{\"data\":\"AAEC\"}"}; });
    auto s = services();
    // Replaces the fixture's whole mapping, so volc.test now leads to the rogue server and not to
    // the usual fake.
    s.seam.connect_to = {{"volc.test", 443, (*rogue)->port()}};
    auto r = run(request(), s);
    EXPECT_FALSE(r.success);
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->starts_with("火山 TTS 合成请求失败: ")) << *r.error;
    // A connection is needed for the handshake to fail, so requests are counted here, not
    // connections. Zero means the key header never reached this server.
    EXPECT_EQ((*rogue)->request_count(), 0u);
  }
}

TEST_F(VolcTts, the_time_out_before_the_head_and_while_reading_the_body_have_their_own_texts) {
  // The fake holds the head, or the rest of the body, until it stops. Running out before the head
  // (connecting included) has one text whatever the budget; the body case needs the head to come
  // first, so its budget is far longer than a loopback connection takes on a loaded machine.
  server().on("POST", std::string(kVolcPath), [](const RecordedRequest& r) {
    // One handler serves both runs and tells them apart by the text in the body. The delay is far
    // beyond both budgets, so the client's own limit ends the wait.
    if (r.body.find("slow-head") != std::string::npos) return Reply{.delay = 600s};
    return Reply{.body = "{\"data\":\"AAEC\"}", .stall_after_head = true};
  });
  auto s = services();
  s.volc_timeout = 700ms;
  auto head = run(request("slow-head"), s);
  ASSERT_TRUE(head.error);
  EXPECT_TRUE(head.error->starts_with("火山 TTS 合成请求失败: ")) << *head.error;
  s.volc_timeout = 5s;
  auto body = run(request("slow-body"), s);
  ASSERT_TRUE(body.error);
  EXPECT_TRUE(body.error->starts_with("读取火山 TTS 响应失败: ")) << *body.error;
}

TEST_F(VolcTts, an_oversize_text_is_sent_whole_and_the_service_refusal_is_the_record_error) {
  const std::string big(300000, 'a');
  std::size_t body_size = 0;
  server().on("POST", std::string(kVolcPath), [&](const RecordedRequest& r) {
    body_size = r.body.size();
    return Reply{.status = 413, .body = R"({"code":"TextTooLong","message":"text exceeds the limit"})"};
  });
  auto r = run(request(big));
  EXPECT_EQ(json::dump(record::write(r)),
            R"({"success":false,"audio_base64":null,"error":"TextTooLong: text exceeds the limit"})");
  // Compares with the size of a body built from the full text, so any shortening before sending
  // would show. The 413 reply arrives as an ordinary record error.
  EXPECT_EQ(body_size, volc_request_body("zh_female_vv_uranus_bigtts", "mp3", 24000, big).size());
}
