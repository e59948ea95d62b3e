/*
 * Pins down the parts of the speech code that need no network: decoding requests, writing result
 * records, finding the key, choosing URLs and models, building request bodies and parsing replies.
 * Most tests run a table of inputs through one function and compare the exact text or value, so a
 * changed word, key order or default shows up as a failure. The key lookup test also changes two
 * process-wide environment variables and removes them when it is done.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "speech/tts/qwen_tts.hpp"
#include "speech/tts/qwen_voice.hpp"
#include "speech/tts/speech_requests.hpp"
#include "speech/tts/volc_tts.hpp"

using namespace velq;
using namespace velq::tts;

namespace {

struct RefusalCase {
  const char* command;
  const char* args;
  const char* message;  // the decoder's part after the bridge's lead-in
};

template <class T>
std::string refusal(const char* args, const char* command) {
  // A request that decodes when it should not yields the marker text, which matches no expected
  // message, so the case fails with a readable difference.
  auto r = decode_request_arg<T>(args, command);
  return r ? std::string("<decoded>") : r.error();
}

std::string refusal_for(const RefusalCase& c) {
  std::string_view cmd = c.command;
  if (cmd == "volc_tts_synthesize") return refusal<VolcTTSSynthesizeRequest>(c.args, c.command);
  if (cmd == "qwen_tts_synthesize") return refusal<QwenTTSSynthesizeRequest>(c.args, c.command);
  if (cmd == "qwen_voice_enroll") return refusal<QwenVoiceEnrollRequest>(c.args, c.command);
  // Any command not matched above is decoded as a delete request, so a new command in the table
  // needs its own branch here.
  return refusal<QwenVoiceDeleteRequest>(c.args, c.command);
}

}  // namespace

TEST(SpeechRequests, refuses_missing_fields_wrong_types_and_non_objects_with_the_bridge_text) {
  // An empty apiKey passes decoding, which is why those rows go on to report the next required
  // field. The sampleRate rows sit on the edges of u32: -1 is below it, 4294967296 is one above
  // its largest value, and 16000.5 is refused as a type, not as a value.
  const RefusalCase cases[] = {
      {"volc_tts_synthesize", R"({"request":{"text":"t"}})", "missing field `apiKey`"},
      {"qwen_tts_synthesize", R"({"request":{"apiKey":""}})", "missing field `text`"},
      {"qwen_voice_enroll", R"({"request":{"apiKey":""}})", "missing field `url`"},
      {"qwen_voice_delete", R"({"request":{"apiKey":""}})", "missing field `voiceId`"},
      {"volc_tts_synthesize", R"({"request":{"apiKey":"a","text":"t","sampleRate":"24000"}})",
       "invalid type: string \"24000\", expected u32"},
      {"volc_tts_synthesize", R"({"request":{"apiKey":"a","text":"t","sampleRate":-1}})",
       "invalid value: integer `-1`, expected u32"},
      {"volc_tts_synthesize", R"({"request":{"apiKey":"a","text":"t","sampleRate":4294967296}})",
       "invalid value: integer `4294967296`, expected u32"},
      {"volc_tts_synthesize", R"({"request":{"apiKey":"a","text":"t","sampleRate":16000.5}})",
       "invalid type: floating point `16000.5`, expected u32"},
      {"qwen_tts_synthesize", R"({"request":{"apiKey":null,"text":"t"}})", "invalid type: null, expected a string"},
      {"qwen_tts_synthesize", R"({"request":{"apiKey":"","text":"t","speed":"fast"}})",
       "invalid type: string \"fast\", expected f32"},
      {"qwen_voice_enroll", R"({"request":{"apiKey":"","url":"u","languageHints":["zh",1]}})",
       "invalid type: integer `1`, expected a string"},
      {"qwen_voice_enroll", R"({"request":{"apiKey":"","url":"u","enablePreprocess":"yes"}})",
       "invalid type: string \"yes\", expected a boolean"},
      {"volc_tts_synthesize", R"({"request":"hello"})",
       "invalid type: string \"hello\", expected struct VolcTTSSynthesizeRequest"},
      {"qwen_tts_synthesize", R"({"request":[1]})", "invalid type: sequence, expected struct QwenTTSSynthesizeRequest"},
      {"qwen_voice_enroll", R"({"request":7})", "invalid type: integer `7`, expected struct QwenVoiceEnrollRequest"},
      {"qwen_voice_delete", R"({"request":null})", "invalid type: null, expected struct QwenVoiceDeleteRequest"},
      {"qwen_voice_delete", R"({"other":{}})", "command qwen_voice_delete missing required key request"},
  };
  // The lead-in is the same for every row, even the last one, where the request key itself is
  // absent.
  for (const auto& c : cases) {
    EXPECT_EQ(refusal_for(c), fmt::format("invalid args `request` for command `{}`: {}", c.command, c.message))
        << c.args;
  }
}

TEST(SpeechRequests, decodes_both_key_forms_defaults_and_nulls_as_absent) {
  // The snake_case spelling of the key is accepted, a null optional counts as absent, and an
  // unknown member is ignored.
  auto v = decode_volc_tts_request(R"({"api_key":"k","text":"t","sampleRate":null,"unknown":5})");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->api_key, "k");
  EXPECT_FALSE(v->sample_rate);
  EXPECT_FALSE(v->speaker);

  // 4294967295 is the largest u32 and must survive unchanged. An empty model stays an empty string
  // here and is not turned into an absent one.
  auto q = decode_qwen_tts_request(R"({"apiKey":"","text":"t","sample_rate":4294967295,"speed":1.2,"model":""})");
  ASSERT_TRUE(q) << q.error();
  EXPECT_EQ(q->sample_rate, 4294967295u);
  EXPECT_EQ(q->speed, 1.2f);
  EXPECT_EQ(q->model, "");

  // target_model in snake_case is not a recognised key for this request, so the default model
  // stays. A null prefix likewise falls back to its default.
  auto e = decode_qwen_voice_enroll_request(R"({"apiKey":"k","url":"u","target_model":"ignored","prefix":null})");
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->target_model, "qwen-audio-3.0-tts-flash");
  EXPECT_EQ(e->prefix, "velq");
  EXPECT_FALSE(e->language_hints);
  EXPECT_FALSE(e->enable_preprocess);

  // Present but empty values differ from absent ones: an empty prefix replaces the default, an
  // empty list is kept as a list, and false is kept as a set value.
  auto e2 = decode_qwen_voice_enroll_request(
      R"({"apiKey":"k","url":"u","targetModel":"m2","prefix":"","language_hints":[],"enable_preprocess":false})");
  ASSERT_TRUE(e2) << e2.error();
  EXPECT_EQ(e2->target_model, "m2");
  EXPECT_EQ(e2->prefix, "");
  EXPECT_EQ(e2->language_hints, std::vector<std::string>{});
  EXPECT_EQ(e2->enable_preprocess, false);

  auto d = decode_qwen_voice_delete_request(R"({"apiKey":"k","voice_id":"v1","workspace":null})");
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->voice_id, "v1");
  EXPECT_FALSE(d->workspace);
}

TEST(SpeechRequests, result_records_keep_their_key_order_and_write_absent_values_as_null) {
  // Records keep a fixed order with success first and error last, unlike the request bodies, whose
  // keys are sorted. Absent values are written as null, so a reader finds the same keys on success
  // and failure.
  EXPECT_EQ(json::dump(record::write(VolcTTSSynthesizeResponse::failure("x"))),
            R"({"success":false,"audio_base64":null,"error":"x"})");
  EXPECT_EQ(json::dump(record::write(QwenTTSSynthesizeResponse{true, "/p/a.mp3", "AAEC", std::nullopt, std::nullopt})),
            R"({"success":true,"audio_path":"/p/a.mp3","audio_base64":"AAEC","duration":null,"error":null})");
  EXPECT_EQ(json::dump(record::write(QwenVoiceEnrollResponse{true, "v", std::nullopt})),
            R"({"success":true,"voice_id":"v","error":null})");
  EXPECT_EQ(json::dump(record::write(QwenVoiceDeleteResponse::failure("y"))), R"({"success":false,"error":"y"})");
}

TEST(SpeechRequests, key_lookup_prefers_the_request_then_each_variable_in_turn) {
  struct Case {
    const char* request;
    const char* qwen;  // null: unset
    const char* dashscope;
    std::optional<std::string> expected;
  };
  // The request's key is trimmed, but a variable's value is returned with its spaces, as the
  // second row shows. A variable that is blank or not valid UTF-8 is passed over for the next one,
  // and the ideographic space U+3000 counts as blank.
  const Case cases[] = {
      {"  sk-req  ", "sk-q", "sk-d", "sk-req"},
      {" ", "  sk-q  ", "sk-d", "  sk-q  "},
      {"", nullptr, "sk-d", "sk-d"},
      {"", " \t", "sk-d", "sk-d"},
      {"", "\xff\xfe", "sk-d", "sk-d"},
      {"", " ", "\u3000", std::nullopt},
      {"", nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    // Null and blank are separate cases, and setenv needs a real string, so null removes the
    // variable. This also clears what the previous row set.
    if (c.qwen)
      setenv("QWEN_AUDIO_TTS_API_KEY", c.qwen, 1);
    else
      unsetenv("QWEN_AUDIO_TTS_API_KEY");
    if (c.dashscope)
      setenv("DASHSCOPE_API_KEY", c.dashscope, 1);
    else
      unsetenv("DASHSCOPE_API_KEY");
    EXPECT_EQ(resolve_dashscope_api_key(c.request), c.expected) << c.request << "|" << (c.qwen ? c.qwen : "-");
  }
  // The environment belongs to the whole process, so values left here would reach tests that run
  // later.
  unsetenv("QWEN_AUDIO_TTS_API_KEY");
  unsetenv("DASHSCOPE_API_KEY");
}

TEST(SpeechRequests, reply_error_text_takes_code_and_message_else_the_body_cut_to_300_characters) {
  const std::string long_body(1000, 'x');
  // Each of these characters takes three bytes in UTF-8, so the cut at 300 characters must keep
  // 900 of the 1200 bytes. A cut counted in bytes would fail this row.
  const std::string long_cjk = [] {
    std::string s;
    for (int i = 0; i < 400; ++i) s += "语";
    return s;
  }();
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string expected;
  };
  // Only a string code is used: the number 429 is dropped and the message stands alone. An empty
  // code still puts its colon before the message, while an empty message with no code falls back
  // to the raw body. A blank body gives the HTTP status.
  const Case cases[] = {
      {400, R"({"code":"InvalidParameter","message":"bad voice"})", "InvalidParameter: bad voice"},
      {429, R"({"code":429,"message":"quota"})", "quota"},
      {400, R"({"code":"OnlyCode"})", "OnlyCode"},
      {400, R"({"code":"","message":"m"})", ": m"},
      {400, R"({"message":""})", R"({"message":""})"},
      {401, R"(  {"message":"invalid api key"}  )", "invalid api key"},
      {502, "", "HTTP 502"},
      {500, "  \n ", "HTTP 500"},
      {500, "[1,2]", "[1,2]"},
      {500, long_body, std::string(300, 'x')},
      {500, long_cjk, long_cjk.substr(0, 900)},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_error_text(c.status, c.body), c.expected) << c.body;
}

TEST(SpeechRequests, key_transport_allows_tls_anywhere_and_clear_text_only_to_loopback) {
  // Clear text is accepted for the whole 127.x.x.x range, for localhost and for the IPv6 loopback
  // address, with or without a port.
  for (const char* ok : {"https://dashscope.example/x", "wss://a.example/", "http://127.0.0.1:8080/x",
                         "ws://127.9.0.1/", "ws://localhost:1/", "http://[::1]:9/x"})
    EXPECT_TRUE(check_key_transport(ok)) << ok;
  // A host name that merely begins with 127. is not a loopback address. Another scheme is refused
  // even to loopback, and so is an address without a scheme.
  for (const char* bad : {"http://dashscope.example/x", "ws://10.0.0.1/", "ws://127.example.com/", "ftp://127.0.0.1/",
                          "dashscope.example/x"})
    EXPECT_FALSE(check_key_transport(bad)) << bad;
  // A tab is allowed inside a header value, but line breaks and characters outside ASCII are not.
  // A lone newline at the end is enough to refuse the value.
  EXPECT_TRUE(valid_header_value("Bearer sk-1\tx"));
  EXPECT_FALSE(valid_header_value("sk-1\r\nX-Evil: 1"));
  EXPECT_FALSE(valid_header_value("sk-1\n"));
  EXPECT_FALSE(valid_header_value("sk-键"));
}

TEST(SpeechRequests, model_follows_the_voice_when_none_is_named) {
  // The voice is trimmed before it is matched, and matching is case-sensitive, so the capital C in
  // the seventh row leads to the general default. The fifth row shows that a voice without the
  // cosyvoice prefix can still select a cosyvoice model.
  const std::pair<const char*, const char*> cases[] = {
      {"cosyvoice-v3.5-plus-abc", "cosyvoice-v3.5-plus"},
      {"cosyvoice-v3.5-flash-abc", "cosyvoice-v3.5-flash"},
      {"cosyvoice-v3-plus-abc", "cosyvoice-v3-plus"},
      {"  cosyvoice-v3-flash-abc ", "cosyvoice-v3-flash"},
      {"longantai_v3", "cosyvoice-v3-flash"},
      {"ab", "qwen-audio-3.0-tts-flash"},
      {"Cosyvoice-v3-plus-x", "qwen-audio-3.0-tts-flash"},
      {"Cherry", "qwen-audio-3.0-tts-flash"},
  };
  for (const auto& [voice, model] : cases) EXPECT_EQ(model_for_voice(voice), model) << voice;
  // Ties two defaults together: the default voice must select this model when the request names
  // none, so changing one means checking the other.
  EXPECT_EQ(model_for_voice(SpeechServices{}.default_voice), "cosyvoice-v3-flash");
  EXPECT_EQ(SpeechServices{}.default_voice.size(), 56u);
}

TEST(SpeechRequests, volc_reply_lines_stop_at_the_end_code_fail_on_positive_codes_and_take_three_alphabets) {
  struct Case {
    std::string body;
    std::optional<std::vector<std::uint8_t>> audio;
    std::string error;
  };
  // Lines may end in CR LF, LF or CR, and the data: prefix is optional. Code 20000000 ends the
  // reply, so audio after it is dropped; other positive codes fail, while negative, non-numeric
  // and too large ones do not. In "-_8=" the URL-safe digits 62, 63 and 60 give the bytes FB FF.
  // Undecodable audio and lines that are not JSON are skipped, and audio is read when data is not
  // a string. A message that is present but not a string still hides msg.
  const Case cases[] = {
      {"data:{\"code\":0,\"data\":\"AAEC\"}\r\n{\"code\":20000000}", std::vector<std::uint8_t>{0, 1, 2}, ""},
      {"{\"code\":0,\"data\":\"AAEC\"}\n{\"code\":20000000}\n{\"code\":0,\"data\":\"AwQF\"}",
       std::vector<std::uint8_t>{0, 1, 2}, ""},
      {"{\"code\":0,\"data\":\"AAEC\"}\r{\"code\":0,\"audio\":\"AwQF\"}", std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5},
       ""},
      {"{\"code\":0,\"data\":\"-_8=\"}", std::vector<std::uint8_t>{0xFB, 0xFF}, ""},
      {"{\"code\":0,\"data\":\"AAE\"}", std::vector<std::uint8_t>{0, 1}, ""},
      {"{\"code\":\"x\",\"data\":\" AAEC \"}", std::vector<std::uint8_t>{0, 1, 2}, ""},
      {"{\"code\":20000000.0,\"data\":\"AAEC\"}", std::vector<std::uint8_t>{0, 1, 2}, ""},
      {"{\"code\":0,\"data\":\"AA EC\"}\nnot json\n{\"code\":0,\"data\":5,\"audio\":\"AwQF\"}",
       std::vector<std::uint8_t>{3, 4, 5}, ""},
      {"{\"code\":3001,\"message\":\"quota exceeded\"}", std::nullopt,
       "火山 TTS 合成失败（code=3001）：quota exceeded"},
      {"{\"code\":3001,\"msg\":\"\"}", std::nullopt, "火山 TTS 合成失败（code=3001）"},
      {"{\"code\":3001,\"message\":7,\"msg\":\"m\"}", std::nullopt, "火山 TTS 合成失败（code=3001）"},
      {"{\"code\":3001,\"msg\":\"m\"}", std::nullopt, "火山 TTS 合成失败（code=3001）：m"},
      {"{\"code\":-5,\"data\":\"AAEC\"}", std::vector<std::uint8_t>{0, 1, 2}, ""},
      {"{\"code\":18446744073709551615,\"data\":\"AAEC\"}", std::vector<std::uint8_t>{0, 1, 2}, ""},
      {"", std::nullopt, "火山 TTS 未返回音频数据"},
      {"{\"code\":0}\n{\"code\":0,\"data\":\"\"}", std::nullopt, "火山 TTS 未返回音频数据"},
  };
  for (const auto& c : cases) {
    auto r = parse_volc_reply(c.body);
    // The assertion must come before the dereference, because a failed result holds no audio to
    // compare.
    if (c.audio) {
      ASSERT_TRUE(r) << c.body << " -> " << r.error();
      EXPECT_EQ(*r, *c.audio) << c.body;
    } else {
      ASSERT_FALSE(r) << c.body;
      EXPECT_EQ(r.error(), c.error) << c.body;
    }
  }
}

TEST(SpeechRequests, request_bodies_have_sorted_keys_and_the_exact_values) {
  // Keys are sorted at every level, so the text is the same whatever order the code sets them in
  // and can be compared byte for byte.
  EXPECT_EQ(volc_request_body("spk", "mp3", 24000, "你好"),
            R"({"req_params":{"audio_params":{"format":"mp3","sample_rate":24000},"speaker":"spk","text":"你好"}})");

  // The speed is a float, and widening 1.2f to double gives 1.2000000476837158, which is what gets
  // written.
  TaskParams p{.task_id = "t-1", .model = "m", .voice = "v", .speed = 1.2f, .format = "wav", .sample_rate = 16000};
  EXPECT_EQ(
      run_task_message(p),
      R"({"header":{"action":"run-task","streaming":"duplex","task_id":"t-1"},"payload":{"function":"SpeechSynthesizer",)"
      R"("input":{},"model":"m","parameters":{"format":"wav","rate":1.2000000476837158,"sample_rate":16000,)"
      R"("text_type":"PlainText","voice":"v"},"task":"tts","task_group":"audio"}})");
  // The text travels only in this message and keeps its outer spaces, while the voice parameters
  // are sent only with run-task. The same task_id links all three messages.
  EXPECT_EQ(
      continue_task_message(p, " hi "),
      R"({"header":{"action":"continue-task","streaming":"duplex","task_id":"t-1"},"payload":{"function":"SpeechSynthesizer",)"
      R"("input":{"text":" hi "},"model":"m","task":"tts","task_group":"audio"}})");
  EXPECT_EQ(finish_task_message(p),
            R"({"header":{"action":"finish-task","streaming":"duplex","task_id":"t-1"},"payload":{"input":{}}})");

  // The two unset options are left out of the body instead of being written as null, and the URL
  // is sent with its leading space.
  QwenVoiceEnrollRequest e{.api_key = "k", .url = " https://a/b.wav"};
  EXPECT_EQ(enroll_body(e),
            R"({"input":{"action":"create_voice","prefix":"velq","target_model":"qwen-audio-3.0-tts-flash",)"
            R"("url":" https://a/b.wav"},"model":"voice-enrollment"})");
  // Once set, even an empty list is written, so the service can tell it from an option that was
  // not given.
  e.language_hints = std::vector<std::string>{};
  e.enable_preprocess = true;
  EXPECT_EQ(enroll_body(e),
            R"({"input":{"action":"create_voice","enable_preprocess":true,"language_hints":[],"prefix":"velq",)"
            R"("target_model":"qwen-audio-3.0-tts-flash","url":" https://a/b.wav"},"model":"voice-enrollment"})");
  EXPECT_EQ(delete_body({.api_key = "k", .voice_id = " v1 "}),
            R"({"input":{"action":"delete_voice","voice_id":" v1 "},"model":"voice-enrollment"})");
}

TEST(SpeechRequests, customization_url_prefers_the_endpoint_then_the_workspace_then_the_default) {
  SpeechServices s;
  s.dashscope_origin = "https://ds.example";
  s.workspace_host_suffix = ".region.example";
  // An endpoint wins over the workspace and is used whole after trimming, with no path added. A
  // blank endpoint or workspace counts as absent, so the choice moves on to the next source.
  EXPECT_EQ(customization_url(std::string("ws1"), std::string("  https://mine.example/x  "), s),
            "https://mine.example/x");
  EXPECT_EQ(customization_url(std::string("ws1"), std::string(" "), s),
            "https://ws1.region.example/api/v1/services/audio/tts/customization");
  EXPECT_EQ(customization_url(std::string("  "), std::nullopt, s),
            "https://ds.example/api/v1/services/audio/tts/customization");
  EXPECT_EQ(customization_url(std::nullopt, std::nullopt, s),
            "https://ds.example/api/v1/services/audio/tts/customization");
}
