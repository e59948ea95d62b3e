/*
 * Checks the bridge that lets the page call commands of the application: the command table,
 * argument decoding, dispatch, the generated TypeScript and the cutting of one member out of JSON
 * text. A call carries a command name and a body; the dispatcher looks the name up, decodes the
 * arguments, runs the handler and hands a reply to the call's responder. Many tests send calls
 * through the application fixture and so cover that whole path, while others build a small table
 * of their own or call one function directly. Errors are mostly compared as full texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <set>
#include <stdexcept>

#include "app/log_collector.hpp"
#include "app/voice_window.hpp"
#include "app_hub.hpp"
#include "bridge/dispatcher.hpp"
#include "fixture.hpp"

using namespace velq;
using namespace velq::bridge;
using shell::Reply;

namespace {

Reply err(std::string t) { return Reply::error(std::move(t)); }
Reply ok(std::string t) { return Reply::json_text(std::move(t)); }

// The body is either parsed JSON or raw bytes, the two forms in which a payload can reach the
// decoder.
struct DecodeCase {
  const char* what;
  ArgSpec spec;
  std::variant<Json, shell::Bytes> body;
  std::string error;  // empty: decodes
};

}  // namespace

TEST(CommandTable, lists_85_commands_of_which_exactly_the_27_named_ones_are_asynchronous) {
  const auto& t = command_table();
  // A set drops duplicates, so the size checked below counts distinct names.
  std::set<std::string> names, async;
  for (const auto& d : t) {
    names.insert(d.name);
    if (d.mode == Mode::Async) async.insert(d.name);
  }
  EXPECT_EQ(names.size(), 85u);
  for (const auto& d : t) EXPECT_TRUE(d.handler) << d.name << " has no handler";
  // The set is compared as a whole, so a command that becomes asynchronous, or stops being so, has
  // to be moved in this list too.
  EXPECT_EQ(async, (std::set<std::string>{"check_update",        "close_debug",
                                          "close_login_window",  "download_asr_model",
                                          "download_ocr_model",  "emit_debug_log",
                                          "exit_for_update",     "fetch_liveclient_data",
                                          "get_debug_poll_mode", "get_poll_data",
                                          "is_debug_open",       "login_success",
                                          "open_debug",          "open_url",
                                          "provider_key_delete", "provider_key_get",
                                          "provider_key_set",    "qwen_tts_synthesize",
                                          "qwen_voice_delete",   "qwen_voice_enroll",
                                          "request_login",       "resolve_gift_asset",
                                          "set_debug_poll_mode", "set_poll_data",
                                          "show_login_window",   "start_gsi_server",
                                          "volc_tts_synthesize"}));
}

TEST(Decoding, follows_the_argument_kind_rules_and_wraps_every_error) {
  const std::string cmd = "c";
  // A few boundaries matter here. A null counts as absent for an optional kind but as a wrong type
  // for a required one. 5.0 is refused as an integer although its value is whole. 65535 is the
  // largest u16, so 65536 fails, and 4294967296 is 2^32, one past the largest u32. A body that is
  // not an object reads like one without the key.
  const std::vector<DecodeCase> cases = {
      {"text present", {"k", Kind::Text}, Json{{"k", "v"}}, ""},
      {"missing required",
       {"k", Kind::Text},
       Json::object(),
       "invalid args `k` for command `c`: command c missing required key k"},
      {"null required",
       {"k", Kind::Text},
       Json{{"k", nullptr}},
       "invalid args `k` for command `c`: invalid type: null, expected a string"},
      {"null optional", {"k", Kind::OptBool}, Json{{"k", nullptr}}, ""},
      {"missing optional", {"k", Kind::OptU32}, Json::object(), ""},
      {"integer as float",
       {"k", Kind::U64},
       Json::parse(R"({"k":5.0})"),
       "invalid args `k` for command `c`: invalid type: floating point `5.0`, expected u64"},
      {"integer", {"k", Kind::U64}, Json{{"k", 5}}, ""},
      {"u16 overflow",
       {"k", Kind::U16},
       Json{{"k", 65536}},
       "invalid args `k` for command `c`: invalid value: integer `65536`, expected u16"},
      {"u16 max", {"k", Kind::U16}, Json{{"k", 65535}}, ""},
      {"u32 overflow",
       {"k", Kind::OptU32},
       Json{{"k", 4294967296ull}},
       "invalid args `k` for command `c`: invalid value: integer `4294967296`, expected u32"},
      {"negative u64",
       {"k", Kind::U64},
       Json{{"k", -1}},
       "invalid args `k` for command `c`: invalid value: integer `-1`, expected u64"},
      {"negative i64", {"k", Kind::I64}, Json{{"k", -7}}, ""},
      {"string for bool",
       {"k", Kind::Bool},
       Json{{"k", "true"}},
       "invalid args `k` for command `c`: invalid type: string \"true\", expected a boolean"},
      {"float number", {"k", Kind::Number}, Json{{"k", 0.25}}, ""},
      {"integer number", {"k", Kind::Number}, Json{{"k", 1}}, ""},
      {"bytes payload",
       {"k", Kind::Text},
       shell::Bytes{1, 2},
       "invalid args `k` for command `c`: command c expected a value for key k but the IPC call used a bytes payload"},
      {"unknown word",
       {"k", Kind::Word, {"prompt", "exit", "tray"}},
       Json{{"k", "TRAY"}},
       "invalid args `k` for command `c`: unknown variant `TRAY`, expected one of `prompt`, `exit`, `tray`"},
      {"known word", {"k", Kind::Word, {"prompt", "exit", "tray"}}, Json{{"k", "tray"}}, ""},
      {"body not an object",
       {"k", Kind::Text},
       Json::array(),
       "invalid args `k` for command `c`: command c missing required key k"},
  };
  for (const auto& c : cases) {
    auto r = decode_arg(cmd, c.body, c.spec);
    // If decoding succeeds where an error was expected, the word "decoded" stands in for the
    // error, so the mismatch prints instead of reading a missing error.
    if (c.error.empty())
      EXPECT_TRUE(r.has_value()) << c.what << ": " << (r ? "" : r.error());
    else
      EXPECT_EQ(r ? std::string("decoded") : r.error(), c.error) << c.what;
  }
  // The result is a variant whose alternative follows the kind; std::get throws if the decoder
  // chose another type. An optional kind gives an optional, empty for null.
  EXPECT_EQ(std::get<std::uint64_t>(*decode_arg(cmd, Json{{"k", 5}}, {"k", Kind::U64})), 5u);
  EXPECT_EQ(std::get<std::optional<bool>>(*decode_arg(cmd, Json{{"k", nullptr}}, {"k", Kind::OptBool})), std::nullopt);
}

TEST(Dispatcher, matches_names_exactly_and_leaves_the_rest_to_the_shell) {
  test::AppFixture f;
  // The trailing blank is part of the name and is echoed, hence the two blanks before "not found".
  EXPECT_EQ(f->invoke("main", "velq_server_url "), err("Command velq_server_url  not found"));
  EXPECT_EQ(f->invoke("main", "Upload_logs"), err("Command Upload_logs not found"));
  // A prefix of a name is no match either.
  EXPECT_EQ(f->invoke("main", "upload_log"), err("Command upload_log not found"));
  EXPECT_EQ(f->invoke("main", "get_voice_params"), ok("null"));
}

TEST(Dispatcher, stops_decoding_at_the_first_bad_argument_and_runs_nothing) {
  test::AppFixture f;
  // Both game and pollCount are wrong, but only game, the first in order, is reported.
  Reply r =
      f->invoke("main", "set_poll_data", Json{{"game", 1}, {"result", "x"}, {"pollCount", 1.5}, {"elapsedMs", 0}});
  EXPECT_EQ(r, err("invalid args `game` for command `set_poll_data`: invalid type: integer `1`, expected a string"));
  // null shows that the refused call stored nothing.
  EXPECT_EQ(f->invoke("main", "get_poll_data"), ok("null"));
  r = f->invoke("main", "set_poll_data", Json{{"game", "lol"}, {"result", "x"}, {"pollCount", 5.0}, {"elapsedMs", 0}});
  EXPECT_EQ(
      r, err("invalid args `pollCount` for command `set_poll_data`: invalid type: floating point `5.0`, expected u64"));
}

TEST(Dispatcher, takes_shared_objects_from_the_app_never_from_the_page) {
  test::AppFixture f;
  // The page sends a key with the name of the shared object; the states returned must still be
  // those of the application's own hub.
  Reply r = f->invoke("main", "get_all_states", Json{{"hub", "forged"}});
  ASSERT_EQ(r.kind, Reply::Kind::Json);
  auto j = Json::parse(r.text);
  EXPECT_TRUE(j.contains("gsi") && j.contains("ocr") && j.contains("asr") && j.contains("agent_db")) << r.text;
}

TEST(Dispatcher, rejects_a_call_whose_shared_object_is_missing_and_one_that_throws) {
  test::AppFixture f;
  // The handler would answer null if it ran, so the error expected at the end proves that the
  // missing object stops the call before it.
  CommandDef needs{.name = "needs_hub",
                   .shared = {shared<velq::AppHub>("hub", "AppHub")},
                   .ts_result = "null",
                   .handler = [](Call&) { return out_null(); }};
  CommandDef throws{.name = "throws", .ts_result = "null", .handler = [](Call&) -> Result<Answer> {
                      throw std::runtime_error("boom");
                    }};
  std::vector<CommandDef> table = {needs, throws};
  Dispatcher d(table);

  // Sends one call without arguments and returns its reply. The responder writes to a local
  // variable, which works because these commands are synchronous and answer before the dispatcher
  // returns.
  auto call = [&](shell::AppHandle& app, const std::string& name) {
    std::optional<Reply> got;
    shell::Invocation inv;
    inv.command = name;
    inv.body = Json::object();
    inv.responder = shell::Responder([&](Reply r) { got = std::move(r); });
    // True even for a command that fails: the dispatcher took the call, and the failure travels in
    // the reply.
    EXPECT_TRUE(d(app, inv));
    return got.value_or(Reply::error("no answer"));
  };
  testing::internal::CaptureStderr();
  // The exception must not leave the dispatcher; its text becomes the error reply and is logged
  // with the command's name.
  EXPECT_EQ(call(*f.app, "throws"), err("boom"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[bridge] command throws failed: boom\n");

  // An application built from an empty builder has no shared objects registered, so the lookup of
  // the hub must fail.
  shell::AppBuilder empty;
  auto bare = std::move(*shell::fake::build(std::move(empty), shell::AppContext{}));
  EXPECT_EQ(call(*bare, "needs_hub"), err("shared object `hub` (AppHub) is not registered for command `needs_hub`"));
}

TEST(Dispatcher, answers_asynchronous_commands_from_a_task_with_their_argument_errors) {
  test::AppFixture f;
  EXPECT_EQ(f->invoke("main", "set_debug_poll_mode", Json::object()),
            err("invalid args `enabled` for command `set_debug_poll_mode`: command set_debug_poll_mode missing "
                "required key enabled"));
  // Still false, so the refused call before it did not change the mode.
  EXPECT_EQ(f->invoke("main", "get_debug_poll_mode"), ok("false"));
  EXPECT_EQ(f->invoke("main", "set_debug_poll_mode", Json{{"enabled", true}}), ok("null"));
  EXPECT_EQ(f->invoke("main", "get_debug_poll_mode"), ok("true"));
}

TEST(Typescript, has_one_wrapper_per_command_with_optional_keys_and_word_unions) {
  std::string ts = generate_typescript(command_table());
  std::size_t wrappers = 0;
  for (std::size_t p = ts.find("export function "); p != std::string::npos; p = ts.find("export function ", p + 1))
    ++wrappers;
  // One wrapper per table entry: a command that the generator skips or repeats breaks the
  // equality.
  EXPECT_EQ(wrappers, command_table().size());
  // The function name is the camel-case form of the command, while invoke receives the name
  // unchanged. Optional arguments may be left out or null; limit is required.
  EXPECT_NE(ts.find(
                "export function loadMessages(args: {\n  agentId?: string | null;\n  roomId?: string | null;\n  limit: "
                "number;\n}): Promise<ChatMessage[]> {\n  return invoke<ChatMessage[]>('load_messages', args);"),
            std::string::npos);
  EXPECT_NE(ts.find("strategy: 'prompt' | 'exit' | 'tray';"), std::string::npos);
  // A command that takes raw bytes has a body parameter in place of the args object.
  EXPECT_NE(ts.find("export function asrRecognize(body: ArrayBuffer | ArrayBufferView): Promise<string>"),
            std::string::npos);
  // Results the back end has a record for name its interface, declared once before the wrappers.
  EXPECT_NE(ts.find("export function getPollData(): Promise<PollData | null> {"), std::string::npos);
  for (const char* name :
       {"Agent", "Room", "ChatMessage", "AudioFile", "AsrModelCheck", "OcrModelCheck", "MarkerReport", "VoiceParams",
        "PollData", "SidecarStatus", "UpdateInfo", "VolcTTSSynthesizeResponse"}) {
    // The doubled braces are fmt's escape for a single one.
    const std::string decl = fmt::format("export interface {} {{\n", name);
    const auto at = ts.find(decl);
    EXPECT_NE(at, std::string::npos) << name;
    // Searching from just behind the first match finds only a second declaration.
    EXPECT_EQ(ts.find(decl, at + 1), std::string::npos) << name;
    EXPECT_LT(at, ts.find("export function ")) << name;
  }
  // No command may declare its result as a bare JsonObject.
  EXPECT_EQ(ts.find("Promise<JsonObject"), std::string::npos);
}

TEST(Typescript, names_a_record_argument_by_the_interface_its_reader_takes) {
  std::string ts = generate_typescript(command_table());
  EXPECT_NE(ts.find("export function volcTtsSynthesize(args: {\n  request: VolcTTSSynthesizeRequest;\n}):"),
            std::string::npos);
  // Required fields have no question mark; optional ones take a null as well as being left out.
  // The names are the camel-case spellings.
  EXPECT_NE(ts.find("export interface VolcTTSSynthesizeRequest {\n  apiKey: string;\n  text: string;\n"
                    "  speaker?: string | null;\n  format?: string | null;\n  sampleRate?: number | null;\n}\n"),
            std::string::npos);
  EXPECT_NE(ts.find("  prefix?: string | null;\n"), std::string::npos);  // defaulted: may be left out
  // This record has no interface of its own, so the argument stays a general JSON object.
  EXPECT_NE(ts.find("export function writeGsiCfg(args: {\n  params: JsonObject;\n}):"), std::string::npos);
}

TEST(Dispatcher, decodes_store_commands_with_the_bridge_texts) {
  test::AppFixture f;
  // agentId and content are present, so the missing role is the one thing to report.
  EXPECT_EQ(f->invoke("main", "save_message", Json{{"agentId", "a"}, {"content", "hi"}}),
            err("invalid args `role` for command `save_message`: command save_message missing required key role"));
  EXPECT_EQ(f->invoke("main", "load_messages", Json::parse(R"({"limit":5.0})")),
            err("invalid args `limit` for command `load_messages`: invalid type: floating point `5.0`, expected u64"));
  // agentId is null and roomId is absent, and both count as not given; the new database yields an
  // empty list.
  EXPECT_EQ(f->invoke("main", "load_messages", Json{{"limit", 5}, {"agentId", nullptr}}), ok("[]"));
  // The hub comes from the app even when the page sends a key of that name.
  EXPECT_EQ(f->invoke("main", "create_agent",
                      Json{{"hub", 1},
                           {"id", "a1"},
                           {"name", "n"},
                           {"nickname", ""},
                           {"avatar", ""},
                           {"personality", ""},
                           {"presetId", ""},
                           {"voiceId", ""}}),
            ok("null"));
  // The event arrives some time after the reply, so this polls for up to 500 x 2 ms, about one
  // second; the check below then reports a missing event instead of hanging.
  for (int i = 0; i < 500 && f.emitted("velq-event").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(f.emitted("velq-event"), std::vector<std::string>{R"({"AgentCreated":"a1"})"});
  // Uses the agent created above, so this call depends on the order of the steps.
  Reply r = f->invoke("main", "save_message", Json{{"agentId", "a1"}, {"role", "user"}, {"content", "hi"}});
  EXPECT_EQ(r.kind, Reply::Kind::Json);
  EXPECT_TRUE(Json::parse(r.text).is_number_integer()) << r.text;
}

TEST(Dispatcher, answers_a_bytes_body_to_a_keyed_command_with_the_payload_text) {
  test::AppFixture f;
  // A command with named arguments cannot read them from raw bytes; the error names the key it was
  // looking for.
  EXPECT_EQ(
      f->invoke("main", "ocr_recognize", shell::Bytes{1, 2, 3}),
      err("invalid args `imageBase64` for command `ocr_recognize`: command ocr_recognize expected a value for key "
          "imageBase64 but the IPC call used a bytes payload"));
  // The opposite mismatch: a command that wants raw bytes is given JSON.
  EXPECT_EQ(f->invoke("main", "asr_recognize", Json::object()), err("expected raw bytes"));
}

TEST(Dispatcher, routes_the_update_commands_to_the_update_module) {
  test::AppFixture f;
  // Not the manifest path: refused by local and production builds alike.
  setenv("VELQ_UPDATE_URL", "https://127.0.0.1:9/brelmondix/other.json", 1);
  // The text comes from the update module, which shows that the call got past the bridge.
  EXPECT_EQ(f->invoke("main", "check_update", Json{{"force", true}}), err("更新地址不受信任"));
  // There is no updater program in the test setup, so the command fails, and the check below makes
  // sure that the application was not asked to exit all the same.
  EXPECT_EQ(f->invoke("main", "exit_for_update"), err("updater.exe 不存在，无法安装更新"));
  EXPECT_TRUE(f->exit_requests().empty());
  // The checks above are EXPECTs, which carry on after a failure, so this line is reached and the
  // variable does not leak into later tests.
  unsetenv("VELQ_UPDATE_URL");
}

TEST(Dispatcher, hands_speech_requests_to_their_own_decoders_and_wraps_a_refusal) {
  test::AppFixture f;
  for (const char* cmd : {"volc_tts_synthesize", "qwen_tts_synthesize", "qwen_voice_enroll", "qwen_voice_delete"}) {
    // An array is not a valid request record. The prefix comes from the bridge and is compared;
    // the remainder is left to each command's decoder and is not.
    Reply r = f->invoke("main", cmd, Json{{"request", Json::array({1})}});
    ASSERT_EQ(r.kind, Reply::Kind::Error) << cmd;
    EXPECT_TRUE(r.text.starts_with(fmt::format("invalid args `request` for command `{}`: ", cmd))) << r.text;
    // An absent key is caught by the bridge itself, so here the full text is the same for the four
    // commands.
    EXPECT_EQ(f->invoke("main", cmd, Json::object()),
              err(fmt::format("invalid args `request` for command `{0}`: command {0} missing required key request",
                              cmd)));
  }
}

TEST(Dispatcher, runs_synchronous_commands_inline_on_the_main_thread_and_asynchronous_ones_on_a_worker) {
  test::AppFixture f;
  // The start value of -1 keeps a handler that never ran apart from the results 0 and 1.
  std::atomic<int> sync_on_main{-1}, async_on_main{-1};
  std::vector<CommandDef> table = {
      {.name = "s",
       .ts_result = "null",
       .handler =
           [&](Call& c) {
             sync_on_main = c.app.is_main_thread();
             return out_null();
           }},
      {.name = "a",
       .mode = Mode::Async,
       .ts_result = "null",
       .handler =
           [&](Call& c) {
             async_on_main = c.app.is_main_thread();
             return out_null();
           }},
  };
  Dispatcher d(table);
  std::optional<Reply> got;
  shell::Invocation inv;
  inv.command = "s";
  // Writing to a local variable is enough here, since the synchronous command answers on this
  // thread.
  inv.responder = shell::Responder([&](Reply r) { got = std::move(r); });
  ASSERT_TRUE(d(*f.app, inv));
  EXPECT_EQ(got, ok("null"));  // answered before the dispatcher returned
  EXPECT_EQ(sync_on_main.load(), 1);

  // The reply to the asynchronous command comes from another thread, so a promise carries it over
  // and get() blocks until it has arrived.
  std::promise<Reply> done;
  shell::Invocation ainv;
  ainv.command = "a";
  ainv.responder = shell::Responder([&](Reply r) { done.set_value(std::move(r)); });
  ASSERT_TRUE(d(*f.app, ainv));
  EXPECT_EQ(done.get_future().get(), ok("null"));
  // The handler stored its value before the reply was sent, so waiting for the reply is enough to
  // read it.
  EXPECT_EQ(async_on_main.load(), 0);
}

TEST(Dispatcher, decodes_record_arguments_from_the_page_text_and_refuses_a_key_given_twice) {
  test::AppFixture f;
  // A key set on the machine that runs the tests could change the "not configured" reply expected
  // from qwen_voice_delete.
  unsetenv("QWEN_AUDIO_TTS_API_KEY");
  unsetenv("DASHSCOPE_API_KEY");
  // Dumping the path as JSON adds the quotes and escapes it needs to be pasted into a body text
  // below.
  const std::string dir = json::dump(Json(f.data.path.string()));
  const std::string no_volc_key = R"({"success":false,"audio_base64":null,"error":"未配置火山豆包语音合成 API Key"})";
  struct Case {
    const char* command;
    std::string body;  // as the page sends it
    Reply reply;
  };
  auto refused = [](std::string_view key, std::string_view command, std::string_view field) {
    return err(fmt::format("invalid args `{}` for command `{}`: duplicate field `{}`", key, command, field));
  };
  const Case cases[] = {
      {"write_gsi_cfg", R"({"params":{"port":1,"port":2}})", refused("params", "write_gsi_cfg", "port")},
      {"write_gsi_cfg", R"({"params":{"port":1,"heartbeat":1,"heartbeat":2}})",
       refused("params", "write_gsi_cfg", "heartbeat")},
      {"write_gsi_cfg", R"({"params":{"port":1,"p\u006frt":2}})", refused("params", "write_gsi_cfg", "port")},
      {"volc_tts_synthesize", R"({"request":{"apiKey":"a","api_key":"b","text":"t"}})",
       refused("request", "volc_tts_synthesize", "apiKey")},
      {"volc_tts_synthesize", R"({"request":{"api_key":"a","text":"t","text":"u"}})",
       refused("request", "volc_tts_synthesize", "text")},
      {"qwen_tts_synthesize", R"({"request":{"apiKey":"","text":"t","sampleRate":1,"sample_rate":2}})",
       refused("request", "qwen_tts_synthesize", "sampleRate")},
      {"qwen_voice_enroll", R"({"request":{"apiKey":"","url":"u","languageHints":[],"language_hints":[]}})",
       refused("request", "qwen_voice_enroll", "languageHints")},
      {"qwen_voice_delete", R"({"request":{"apiKey":"","voiceId":"v","voice_id":"w"}})",
       refused("request", "qwen_voice_delete", "voiceId")},
      // A key repeated outside the record or deeper inside it is no duplicate field; of a record key
      // given twice the last counts, as for every other argument.
      {"volc_tts_synthesize", R"({"x":{"a":1,"a":2},"request":{"api_key":" ","text":"t","extra":{"b":1,"b":2}}})",
       ok(no_volc_key)},
      {"volc_tts_synthesize", R"({"request":{"text":"t","text":"u"}, "request" : {"api_key":"","text":"t"}})",
       ok(no_volc_key)},
      {"qwen_voice_delete", R"({"request":{"apiKey":"","voiceId":"v"}})",
       ok(R"({"success":false,"error":"未配置 Qwen-Audio-TTS API Key"})")},
  };
  // invoke_text passes the body on as text, so the repeated keys reach the bridge; building a Json
  // value first would lose them.
  for (const auto& c : cases) EXPECT_EQ(f->invoke_text("main", c.command, c.body), c.reply) << c.body;

  // An accepted record runs the command: the file is written with the port of the text.
  Reply r = f->invoke_text("main", "write_gsi_cfg", R"({"params":{"port":31337,"x":1,"x":2,"game_path":)" + dir + "}}");
  // x is given twice in this body and still accepted, because it is not a field that the record
  // reads.
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.text;
  const auto cfg = f.data.path / "gamestate_integration_velq.cfg";
  EXPECT_TRUE(
      Json::parse(r.text).get<std::string>().starts_with("GSI cfg 已写入: " + cfg.string() + "\n监听端口: 31337\n"))
      << r.text;
  EXPECT_TRUE(std::filesystem::exists(cfg));
}

TEST(RecordText, cuts_the_last_member_of_an_object_out_of_the_text) {
  struct Case {
    std::string text, key;
    std::optional<std::string> member;  // nullopt: no such member
    std::string error;                  // non-empty: refused
  };
  // The cases cover what a simple text scan gets wrong: brackets and quotes inside strings do not
  // end a value, keys are compared after their escapes are resolved, and a byte order mark is
  // skipped. A member comes back exactly as written, inner blanks and number spelling included,
  // and of a repeated key the last wins, so k is -2.5e3 and not 1. An array at the top simply has
  // no members, while broken syntax is an error.
  const Case cases[] = {
      {R"({"k":{"a":[1,{"b":"}]"}],"c":"\"{"}})", "k", R"({"a":[1,{"b":"}]"}],"c":"\"{"})", ""},
      {R"( { "a" : "k" , "k" :  [ 1 , 2 ] } )", "k", "[ 1 , 2 ]", ""},
      {R"({"k":1,"k":-2.5e3})", "k", "-2.5e3", ""},
      {R"({"\u006b":null})", "k", "null", ""},
      {"\xEF\xBB\xBF{\"k\":true}", "k", "true", ""},
      {R"({"kk":1,"K":2})", "k", std::nullopt, ""},
      {R"({})", "k", std::nullopt, ""},
      {R"([{"k":1}])", "k", std::nullopt, ""},
      {R"({"k":})", "k", std::nullopt, "malformed JSON: expected a value"},
      {R"({"k":1 "j":2})", "k", std::nullopt, "malformed JSON: expected `,` or `}`"},
      {R"({"k" 1})", "k", std::nullopt, "malformed JSON: expected `:`"},
      {R"({"k":"open)", "k", std::nullopt, "malformed JSON: expected a value"},
      {R"({k:1})", "k", std::nullopt, "malformed JSON: expected a key"},
  };
  for (const auto& c : cases) {
    // There are three outcomes: an error for malformed text, an empty optional when the key is
    // absent, and otherwise the member's text.
    auto r = member_text(c.text, c.key);
    if (!c.error.empty()) {
      EXPECT_EQ(r, std::unexpected<std::string>(c.error)) << c.text;
    } else {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      // Compares optionals, so an absent member must be a success without a value and not an empty
      // string.
      EXPECT_EQ(*r, c.member) << c.text;
    }
  }
}
