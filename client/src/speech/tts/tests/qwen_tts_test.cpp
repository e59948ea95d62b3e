/*
 * Drives qwen_tts_synthesize against a fake WebSocket service and checks both ends of the talk:
 * the messages the client sends, and the result, error text and cache files it leaves. Most tests
 * install a server script, make a call through run() and then compare. The scripts take client
 * messages with next_json(), which also records them, and end with await_close(); well_behaved()
 * joins these into one full successful session. A session runs in a fixed order: run-task,
 * started, continue-task and finish-task, audio, finished, close.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "base/base64.hpp"
#include "speech/tts/qwen_tts.hpp"
#include "speech/tts/tests/speech_fakes.hpp"

using namespace std::chrono_literals;
using namespace velq;
using namespace velq::tts;
using namespace velq::tts::testing;
using fakes::WsPeer;
namespace fs = std::filesystem;

namespace {

// The task id here is not the one the client sent, and calls answered with it still succeed, so
// the client does not compare ids on this event.
constexpr const char* kStarted = R"({"header":{"event":"task-started","task_id":"x"},"payload":{}})";
constexpr const char* kFinished = R"({"header":{"event":"task-finished"},"payload":{}})";

class QwenTts : public SpeechFixture {
 protected:
  void SetUp() override {
    // The base set-up goes first, so nothing it assigns can overwrite the two values below.
    SpeechFixture::SetUp();
    allowed_header = "Authorization";
    allowed_value = "Bearer " + std::string(kSentinelKey);
  }
  Result<QwenTTSSynthesizeResponse> run(const QwenTTSSynthesizeRequest& req, const SpeechServices& s) {
    auto r = qwen_tts_synthesize(req, app_dir, s);
    // Success is kept as the JSON of the whole record and failure as its error text, so either
    // outcome is kept. A test that calls qwen_tts_synthesize directly has to call keep() itself.
    keep(r ? json::dump(record::write(*r)) : r.error());
    return r;
  }
  Result<QwenTTSSynthesizeResponse> run(const QwenTTSSynthesizeRequest& req) { return run(req, services()); }
  static QwenTTSSynthesizeRequest request(std::string text = "你好") {
    return {.api_key = std::string(kSentinelKey), .text = std::move(text)};
  }
  void script(std::function<void(WsPeer&, SpeechFixture&)> serve) {
    // The table test installs one script after another on the same path, so it counts on the
    // newest handler taking over. The handler owns its copy of the script, but whatever the script
    // captured by reference must live until the call is over.
    server().on_websocket(std::string(kWsPath), [this, serve = std::move(serve)](WsPeer& peer) { serve(peer, *this); });
  }
  std::size_t cache_files() {
    std::error_code ec;
    std::size_t n = 0;
    // With an error code passed in, a missing tts_cache folder sets ec instead of throwing, and
    // the count stays 0. Tests in which nothing was stored can therefore ask without creating the
    // folder first.
    for (auto it = fs::directory_iterator(fs::path(app_dir) / "tts_cache", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
      ++n;
    return n;
  }
};

// The next client message as JSON, recorded for the key check. The client fragments long messages
// and the fake peer hands over frames, so continuation frames are joined until the text parses
// (tried only when it ends in a closing brace: a parse of every partial text is quadratic, seconds
// for a 200 KB message under the sanitizers).
std::optional<Json> next_json(WsPeer& peer, SpeechFixture& fx) {
  std::string text;
  bool in_message = false;
  while (auto f = peer.receive()) {
    // Opcode 9 is a ping and 10 a pong. Control frames may arrive between the fragments of a
    // message, so the ping is answered without touching the text gathered so far.
    if (f->opcode == 9) {
      peer.send(10, f->payload);
      continue;
    }
    if (f->opcode == 8) return std::nullopt;
    // Opcodes 1 and 2 (text and binary) begin a message, so the old text is replaced; 0 continues
    // one and is appended. A continuation with no beginning is skipped.
    if (f->opcode == 1 || f->opcode == 2) {
      text = f->payload;
      in_message = true;
    } else if (f->opcode == 0 && in_message) {
      text += f->payload;
    } else {
      continue;
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    if (last == std::string::npos || text[last] != '}') continue;
    // A closing brace may also end a fragment in mid-message: after {"header":{} the parse fails
    // and reading goes on with the text kept.
    if (auto j = json::parse(text)) {
      fx.record_ws(text);
      return *j;
    }
  }
  return std::nullopt;
}

// Waits for the client's closing frame, answers it unless the server began the closing, and gives
// its code (-1: none).
std::optional<int> await_close(WsPeer& peer, bool answer = true) {
  while (auto f = peer.receive()) {
    if (f->opcode == 9) peer.send(10, f->payload);
    if (f->is_close()) {
      auto code = f->close_code();
      if (answer) peer.send_close();
      // A close without a code gives -1, while no close frame at all gives nullopt below, so a
      // test can tell the two apart.
      return code.value_or(-1);
    }
  }
  return std::nullopt;
}

// The service as it should behave: started, audio in two chunks, finished.
void well_behaved(WsPeer& peer, SpeechFixture& fx, std::optional<int>* close_code = nullptr) {
  auto run = next_json(peer, fx);
  if (!run) return;
  peer.send_text(kStarted);
  // Both messages are awaited before any audio goes out. The client must therefore send
  // finish-task without waiting for sound, or the two sides would wait for each other.
  auto cont = next_json(peer, fx);
  auto fin = next_json(peer, fx);
  if (!cont || !fin) return;
  peer.send_binary(std::string("\x01\x02", 2));
  peer.send_binary(std::string("\x03", 1));
  peer.send_text(kFinished);
  auto c = await_close(peer);
  if (close_code) *close_code = c;
}

}  // namespace

TEST_F(QwenTts, runs_the_task_in_order_and_stores_the_audio_in_the_cache) {
  std::optional<int> close_code;
  script([&](WsPeer& peer, SpeechFixture& fx) { well_behaved(peer, fx, &close_code); });
  // The spaces test two different rules: those around the key are trimmed before it goes into the
  // header, those around the text are sent as they are.
  auto req = request(" 你好 ");
  req.api_key = " " + std::string(kSentinelKey) + " ";
  req.voice = "longantai_v3";
  // Above the upper limit, so 2.0 is what the message must carry.
  req.speed = 3.0f;
  req.format = "opus";
  req.sample_rate = 16000;
  req.workspace = "ws-9";
  auto r = run(req);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->success);
  // The audio came as two binary messages of 2 bytes and 1 byte, and must be returned as one run
  // of 3 bytes, in the response and in the file alike.
  EXPECT_EQ(r->audio_base64, base64::encode(std::string_view("\x01\x02\x03", 3)));
  ASSERT_TRUE(r->audio_path);
  const fs::path file(*r->audio_path);
  EXPECT_EQ(file.parent_path(), fs::path(app_dir) / "tts_cache");
  EXPECT_EQ(file.extension(), ".opus");
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("\x01\x02\x03", 3));
  EXPECT_TRUE(record::write(*r)["duration"].is_null());

  auto hs = server().requests().at(0);
  EXPECT_EQ(hs.target, kWsPath);
  EXPECT_EQ(hs.header("Authorization"), "Bearer " + std::string(kSentinelKey));
  EXPECT_EQ(hs.header("X-DashScope-WorkSpace"), "ws-9");

  auto msgs = ws_messages();
  ASSERT_EQ(msgs.size(), 3u);
  auto run_task = json::parse(msgs[0]).value();
  auto cont = json::parse(msgs[1]).value();
  auto fin = json::parse(msgs[2]).value();
  const std::string task_id = run_task["header"]["task_id"];
  EXPECT_EQ(task_id.size(), 36u);
  // In a UUID the version digit follows 8 digits, a hyphen, 4 digits and a hyphen, which puts it
  // at index 14; a 4 there means a random UUID.
  EXPECT_EQ(task_id[14], '4');
  // The task id is the one value the test cannot know beforehand. Taking it from the first message
  // lets all three be rebuilt and compared as whole strings, which also proves that they share the
  // id.
  const TaskParams p{.task_id = task_id,
                     .model = "cosyvoice-v3-flash",
                     .voice = "longantai_v3",
                     .speed = 2.0f,
                     .format = "opus",
                     .sample_rate = 16000};
  EXPECT_EQ(msgs[0], run_task_message(p));
  EXPECT_EQ(msgs[1], continue_task_message(p, " 你好 "));
  EXPECT_EQ(msgs[2], finish_task_message(p));
  EXPECT_EQ(close_code, -1) << "the client's close carries no code";
  // The logged length counts characters, not bytes: two spaces and two Chinese characters make 4,
  // though they take 8 bytes in UTF-8.
  EXPECT_NE(stderr_text().find("[Qwen TTS] 开始合成，模型: cosyvoice-v3-flash，音色: longantai_v3，文本长度: 4\n"),
            std::string::npos);
}

TEST_F(QwenTts, parameters_fall_back_to_their_defaults) {
  struct Case {
    std::optional<std::string> voice, model, workspace, endpoint;
    std::optional<float> speed;
    std::string want_voice, want_model;
    float want_rate;
  };
  const std::string def = services().default_voice;
  // Blank voice, workspace and endpoint count as not given, and a speed of 0.1 is raised to 0.5.
  // Without a model, the voice decides: the default voice gets cosyvoice-v3-flash, "ab" gets
  // qwen-audio-3.0-tts-flash. The last row shows what is not tidied: an empty model stays empty,
  // and a voice keeps its leading space.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, def, "cosyvoice-v3-flash", 1.0f},
      {"  ", std::nullopt, "  ", "  ", 0.1f, def, "cosyvoice-v3-flash", 0.5f},
      {"ab", std::nullopt, std::nullopt, std::nullopt, 1.2f, "ab", "qwen-audio-3.0-tts-flash", 1.2f},
      {" cosyvoice-v3.5-flash-x", "", std::nullopt, std::nullopt, std::nullopt, " cosyvoice-v3.5-flash-x", "", 1.0f},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    std::optional<std::string> workspace_header;
    // Registered again on each pass because it captures that pass's locals by reference.
    server().on_websocket(std::string(kWsPath), [&](WsPeer& peer) {
      workspace_header = peer.handshake().header("X-DashScope-WorkSpace");
      auto m = peer.receive_message();
      if (!m) return;
      got.push_back(m->payload);
      record_ws(m->payload);
      // Failing the task straight after run-task ends the call with a known error. The first
      // message already holds the parameters under test, so the rest of the session is not needed.
      peer.send_text(R"({"header":{"event":"task-failed","error_message":"stop here"}})");
    });
    auto req = request();
    req.voice = c.voice;
    req.model = c.model;
    req.workspace = c.workspace;
    req.endpoint = c.endpoint;
    req.speed = c.speed;
    auto r = run(req);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Qwen-Audio-TTS: stop here");
    ASSERT_EQ(got.size(), 1u);
    auto j = json::parse(got[0]).value();
    EXPECT_EQ(j["payload"]["parameters"]["voice"], c.want_voice);
    EXPECT_EQ(j["payload"]["model"], c.want_model);
    // The rate travels as a float widened to double. For 1.2f that is about 1.2000000477, so the
    // expected value is widened in the same way instead of being written as 1.2.
    EXPECT_EQ(j["payload"]["parameters"]["rate"].get<double>(), double(c.want_rate));
    EXPECT_EQ(j["payload"]["parameters"]["format"], "mp3");
    EXPECT_EQ(j["payload"]["parameters"]["sample_rate"], 24000);
    // No row names a usable workspace, and in that case the header must be absent, not empty.
    EXPECT_FALSE(workspace_header);
  }
  EXPECT_EQ(cache_files(), 0u);
}

TEST_F(QwenTts, each_server_script_ends_the_call_as_the_rules_say) {
  struct Case {
    const char* name;
    std::function<void(WsPeer&, SpeechFixture&)> serve;
    // An entry that ends in a colon and a space is compared as a prefix, the others as the whole
    // error text.
    std::optional<std::string> error_start;  // none: success
    std::string audio;
  };
  const Case cases[] = {
      {"binary before started is kept",
       [](WsPeer& p, SpeechFixture& fx) {
         if (!next_json(p, fx)) return;
         // Audio sent ahead of the started event must not be lost: "A" here and "B" later have to
         // come back as "AB".
         p.send_binary("A");
         p.send_text(kStarted);
         next_json(p, fx);
         next_json(p, fx);
         p.send_binary("B");
         p.send_text(kFinished);
         await_close(p);
       },
       std::nullopt, "AB"},
      {"ping answered with the same payload",
       [](WsPeer& p, SpeechFixture& fx) {
         if (!next_json(p, fx)) return;
         p.send_ping("hb-42");
         auto pong = p.receive();
         // This case expects success, so dropping the connection on a wrong or missing pong turns
         // that mistake into a failed call.
         if (!pong || pong->opcode != 10 || pong->payload != "hb-42") return p.drop();
         p.send_text(kStarted);
         next_json(p, fx);
         next_json(p, fx);
         p.send_binary("Z");
         // An event the client has no use for and a JSON object without a header are both passed
         // over; neither ends the session or counts as a failure.
         p.send_text(R"({"header":{"event":"result-generated"}})");
         p.send_text(R"({"no_header":1})");
         p.send_text(kFinished);
         await_close(p);
       },
       std::nullopt, "Z"},
      {"task-failed with a message",
       [](WsPeer& p, SpeechFixture& fx) {
         if (!next_json(p, fx)) return;
         p.send_text(R"({"header":{"event":"task-failed","error_message":"InvalidParameter: voice"}})");
         // Waits for the client's next frame or its departure, so the script does not return while
         // the client may still be reading the failure.
         p.receive();
       },
       "Qwen-Audio-TTS: InvalidParameter: voice", ""},
      {"task-failed with an empty message",
       [](WsPeer& p, SpeechFixture& fx) {
         if (!next_json(p, fx)) return;
         p.send_text(R"({"header":{"event":"task-failed","error_message":""}})");
         p.receive();
       },
       "Qwen-Audio-TTS: ", ""},
      {"task-failed without a message",
       [](WsPeer& p, SpeechFixture& fx) {
         if (!next_json(p, fx)) return;
         // A message that is not a string counts as missing and brings in the fallback text. An
         // empty string, as in the case before, is used as it stands.
         p.send_text(R"({"header":{"event":"task-failed","error_message":5}})");
         p.receive();
       },
       "Qwen-Audio-TTS: Qwen-Audio-TTS 合成失败", ""},
      {"close right after the handshake",
       [](WsPeer& p, SpeechFixture&) {
         // The server closes without waiting for run-task. Since started never came, the error
         // speaks of an unconfirmed start, unlike the close in the next case.
         p.send_close(1000);
         await_close(p, false);
       },
       "Qwen-Audio-TTS 未确认任务启动", ""},
      {"close after started, even with audio",
       [](WsPeer& p, SpeechFixture& fx) {
         if (!next_json(p, fx)) return;
         p.send_text(kStarted);
         next_json(p, fx);
         next_json(p, fx);
         // Audio already received does not rescue the call: without task-finished it is treated as
         // cut short, and nothing is stored.
         p.send_binary("A");
         p.send_close(1000);
         await_close(p, false);
       },
       "Qwen-Audio-TTS 会话未正常结束", ""},
      {"finished without audio",
       [](WsPeer& p, SpeechFixture& fx) {
         if (!next_json(p, fx)) return;
         p.send_text(kStarted);
         next_json(p, fx);
         next_json(p, fx);
         // A proper finish is not enough either; a session that brought no bytes is an error and
         // leaves no empty file.
         p.send_text(kFinished);
         await_close(p);
       },
       "Qwen-Audio-TTS 未返回音频数据", ""},
      {"a text message that is not JSON",
       [](WsPeer& p, SpeechFixture& fx) {
         if (!next_json(p, fx)) return;
         p.send_text("not json");
         p.receive();
       },
       "解析 Qwen-Audio-TTS 响应失败: ", ""},
      {"an abrupt drop",
       [](WsPeer& p, SpeechFixture& fx) {
         if (!next_json(p, fx)) return;
         // Started is confirmed first, so the drop hits a running session. With no close frame it
         // is reported as a receive failure, not as a session that ended early.
         p.send_text(kStarted);
         next_json(p, fx);
         p.drop();
       },
       "接收 Qwen-Audio-TTS 响应失败: ", ""},
  };
  for (const auto& c : cases) {
    script(c.serve);
    auto r = run(request());
    if (!c.error_start) {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ(r->audio_base64, base64::encode(c.audio)) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      if (std::string_view(*c.error_start).ends_with(": "))
        EXPECT_TRUE(r.error().starts_with(*c.error_start)) << c.name << ": " << r.error();
      else
        EXPECT_EQ(r.error(), *c.error_start) << c.name;
    }
  }
  EXPECT_EQ(cache_files(), 2u) << "only the two successful calls stored audio";
}

TEST_F(QwenTts, refuses_bad_input_before_connecting) {
  struct Case {
    QwenTTSSynthesizeRequest req;
    std::string error_start;
  };
  // Starts from a valid request and spoils one field, so each error has a single cause.
  auto with = [](auto f) {
    auto r = request();
    f(r);
    return r;
  };
  const std::string key(kSentinelKey);
  // Format names are case-sensitive, so "MP3" is refused although "mp3" is the default. An
  // endpoint must be a WebSocket address, and plain ws is refused for a host that is not loopback,
  // since the key would travel unencrypted. A line break in the key or workspace would begin a new
  // header line, so it is refused and not passed on.
  const Case cases[] = {
      {with([](auto& r) { r.api_key = "  "; }), "未配置 Qwen-Audio-TTS API Key"},
      {with([](auto& r) { r.text = " \t"; }), "合成文本不能为空"},
      {with([](auto& r) { r.text = ""; }), "合成文本不能为空"},
      {with([](auto& r) { r.format = "MP3"; }), "不支持的 Qwen-Audio-TTS 音频格式: MP3"},
      {with([](auto& r) { r.format = ""; }), "不支持的 Qwen-Audio-TTS 音频格式: "},
      {with([](auto& r) { r.endpoint = "not a url"; }), "构建 WebSocket 请求失败: "},
      {with([](auto& r) { r.endpoint = "https://dashscope.test/api-ws/v1/inference"; }), "构建 WebSocket 请求失败: "},
      {with([](auto& r) { r.endpoint = "ws://dashscope.test/api-ws/v1/inference"; }), "构建 WebSocket 请求失败: "},
      {with([&](auto& r) { r.api_key = key + "\r\nX-Evil: 1"; }), "无效 API Key: "},
      {with([](auto& r) { r.workspace = "ws\r\nX-Evil: 1"; }), "无效工作空间 ID: "},
  };
  for (const auto& c : cases) {
    auto r = run(c.req);
    ASSERT_FALSE(r) << c.error_start;
    EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
  }
  // Not even a TCP connection was opened, which shows that the checks come before any network use.
  EXPECT_EQ(server().connection_count(), 0u);
  EXPECT_EQ(cache_files(), 0u);
}

TEST_F(QwenTts, takes_the_key_from_the_environment_when_the_request_has_none) {
  setenv("DASHSCOPE_API_KEY", std::string(kSentinelKey).c_str(), 1);
  script([](WsPeer& peer, SpeechFixture& fx) { well_behaved(peer, fx); });
  auto req = request();
  // An empty key counts as none, which is what sends the lookup to the environment.
  req.api_key = "";
  auto r = run(req);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(server().requests().at(0).header("Authorization"), "Bearer " + std::string(kSentinelKey));
  // The environment belongs to the whole process, so a value left behind could supply a key to
  // later calls made without one.
  unsetenv("DASHSCOPE_API_KEY");
}

TEST_F(QwenTts, plain_ws_is_allowed_to_a_loopback_endpoint) {
  // A second server without TLS is needed. The endpoint gives its real port, so this call does not
  // depend on the host mapping in the seam.
  auto plain = fakes::FakeServer::start({.tls = false});
  ASSERT_TRUE(plain);
  (*plain)->on_websocket(std::string(kWsPath), [this](WsPeer& peer) { well_behaved(peer, *this); });
  auto req = request();
  req.endpoint = fmt::format("ws://127.0.0.1:{}{}", (*plain)->port(), kWsPath);
  auto r = run(req);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*plain)->requests().at(0).header("Authorization"), "Bearer " + std::string(kSentinelKey));
}

TEST_F(QwenTts, an_untrusted_certificate_a_wrong_host_name_or_a_silent_server_fails_without_a_file) {
  // Each certificate has one defect: the first carries the right name from an untrusted issuer,
  // the second a wrong name from the default issuer. The chain check and the name check are thus
  // tested apart.
  for (const auto& cert : {fakes::TestPki::shared().leaf({"dashscope.test"}, fakes::Issuer::untrusted),
                           fakes::TestPki::shared().leaf({"other.test"})}) {
    auto rogue = fakes::FakeServer::start({.cert = cert});
    ASSERT_TRUE(rogue);
    (*rogue)->on_websocket(std::string(kWsPath), [this](WsPeer& peer) { well_behaved(peer, *this); });
    auto s = services();
    // Sends the usual host name to the rogue server. The other seam settings stay as services()
    // gave them, so the certificate is what differs from a working call.
    s.seam.connect_to = {{"dashscope.test", 443, (*rogue)->port()}};
    auto r = run(request(), s);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Qwen-Audio-TTS WebSocket 连接失败: ")) << r.error();
    // TLS must fail before the upgrade request is written, because that request carries the key.
    EXPECT_EQ((*rogue)->request_count(), 0u);
  }

  script([](WsPeer& peer, SpeechFixture& fx) {
    if (!next_json(peer, fx)) return;
    peer.receive();  // says nothing until the client gives up
  });
  auto s = services();
  // The idle limit starts to matter once run-task is out and no answer comes; shortening it from
  // the default 60s keeps the test quick. Running out is reported as a receive failure.
  s.ws_idle_timeout = 500ms;
  auto r = run(request(), s);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("接收 Qwen-Audio-TTS 响应失败: ")) << r.error();
  EXPECT_EQ(cache_files(), 0u);
}

TEST_F(QwenTts, an_oversize_text_is_sent_whole_and_the_service_refusal_leaves_no_file) {
  const std::string big(200000, 'a');
  std::size_t got_len = 0;
  script([&](WsPeer& p, SpeechFixture& fx) {
    if (!next_json(p, fx)) return;
    p.send_text(kStarted);
    auto cont = next_json(p, fx);
    // Stored before the failure is sent. The client cannot return until it has that failure, so
    // the length is in place when the test reads it.
    if (cont) got_len = (*cont)["payload"]["input"]["text"].get<std::string>().size();
    p.send_text(R"({"header":{"event":"task-failed","error_message":"text too long"}})");
    p.receive();
  });
  auto r = run(request(big));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Qwen-Audio-TTS: text too long");
  // The client neither shortens the text nor refuses it by itself; the limit is left to the
  // service.
  EXPECT_EQ(got_len, big.size());
  EXPECT_EQ(cache_files(), 0u);
}

TEST_F(QwenTts, concurrent_calls_each_get_their_own_connection_and_file) {
  script([](WsPeer& peer, SpeechFixture& fx) { well_behaved(peer, fx); });
  const auto s = services();
  // Sized before the threads start, and each thread writes its own element, so no lock is needed.
  // The filler error shows up if a slot is never written.
  std::vector<Result<QwenTTSSynthesizeResponse>> results(4, Err("not run"));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] { results[i] = qwen_tts_synthesize(request(), app_dir, s); });
  for (auto& t : threads) t.join();
  std::set<std::string> paths;
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error();
    // The threads bypass run(), so the results are handed to keep() here, after the joins and from
    // one thread.
    keep(json::dump(record::write(*r)));
    paths.insert(*r->audio_path);
  }
  EXPECT_EQ(paths.size(), 4u);
  EXPECT_EQ(cache_files(), 4u);
  std::set<std::string> task_ids;
  for (const auto& m : ws_messages()) task_ids.insert(json::parse(m).value()["header"]["task_id"].get<std::string>());
  // Four sessions of three messages record twelve in all. Messages of one session share an id, so
  // the set must shrink to exactly four; a shared id between calls would make it smaller.
  EXPECT_EQ(task_ids.size(), 4u);
}
