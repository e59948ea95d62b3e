// The command table: every command of the back end with its mode, shared objects, keyed arguments,
// result type and the plain function it runs. Rows whose module is not part of the build carry no
// handler and answer "Command {} not found".
#include "app/app_state.hpp"
#include "app/close_strategy.hpp"
#include "app/debug.hpp"
#include "app/log_collector.hpp"
#include "app/login.hpp"
#include "app/seams.hpp"
#include "app/read_file.hpp"
#include "app/voice_window.hpp"
#include "app/window_commands.hpp"
#include "app_hub.hpp"
#include "bridge/dispatcher.hpp"
#include "game/cs2/cfg.hpp"
#include "game/detect/detect.hpp"
#include "game/gsi/commands.hpp"
#include "game/liveclient/liveclient.hpp"
#include "game/screen/commands.hpp"
#include "game/valorant/marker.hpp"
#include "keys/key_store.hpp"
#include "speech/models/http_model_fetcher.hpp"
#include "speech/models/model_download.hpp"
#include "speech/recognition/asr_commands.hpp"
#include "speech/recognition/ocr_commands.hpp"
#include "speech/tts/qwen_tts.hpp"
#include "speech/tts/qwen_voice.hpp"
#include "speech/tts/speech_requests.hpp"
#include "speech/tts/volc_tts.hpp"
#include "store/agent_db.hpp"
#include "store/audio_db.hpp"
#include "store/gift_assets.hpp"
#include "update/handoff.hpp"
#include "update/update_check.hpp"

namespace velq::bridge {

namespace {

using namespace velq::app;

ArgSpec text(std::string k) { return {std::move(k), Kind::Text}; }
ArgSpec opt_text(std::string k) { return {std::move(k), Kind::OptText}; }
ArgSpec boolean(std::string k) { return {std::move(k), Kind::Bool}; }
ArgSpec opt_bool(std::string k) { return {std::move(k), Kind::OptBool}; }
ArgSpec u16(std::string k) { return {std::move(k), Kind::U16}; }
ArgSpec opt_u32(std::string k) { return {std::move(k), Kind::OptU32}; }
ArgSpec u64(std::string k) { return {std::move(k), Kind::U64}; }
ArgSpec i64(std::string k) { return {std::move(k), Kind::I64}; }
ArgSpec number(std::string k) { return {std::move(k), Kind::Number}; }
ArgSpec record(std::string k, std::string ts) { return {std::move(k), Kind::Record, {}, std::move(ts)}; }
ArgSpec word(std::string k, std::vector<std::string> words) { return {std::move(k), Kind::Word, std::move(words)}; }

SharedSpec app_state() { return shared<AppState>("state", "AppState"); }
SharedSpec hub() { return shared<AppHub>("hub", "AppHub"); }
SharedSpec voice_state() { return shared<VoiceParamsState>("state", "VoiceParamsState"); }
SharedSpec asr() { return shared<AsrManager>("state", "SidecarManager<AsrConfig>"); }
SharedSpec ocr() { return shared<OcrManager>("state", "SidecarManager<OcrConfig>"); }

SharedSpec audio_db() { return shared<AudioDb>("state", "AudioDb"); }
SharedSpec gsi_state() { return shared<gsi::GsiState>("state", "GsiState"); }

// The agent database, which its commands look up themselves.
Result<AgentDb*> agent_db(Call& c) {
  auto db = c.app.state<AgentDb>();
  if (!db) return Err("agent.db 未打开");
  return db.get();
}

Result<std::vector<std::uint8_t>> region_jpeg(double x, double y, double w, double h) {
  auto r = TRY(screen::capture_region_jpeg(x, y, w, h));
  return std::move(r.jpeg);
}

// A speech request record from the `request` value's text, by its own field rules.
template <class T>
Result<T> speech_request(Call& c, Result<T> (*decode)(std::string_view)) {
  auto r = decode(c.record(0));
  if (!r) return Err(invalid_args("request", c.inv.command, r.error()));
  return r;
}

// The calling window, or the error when it is gone.
Result<shell::Window*> caller(Call& c) {
  if (!c.inv.window) return Errf("window `{}` not found", c.inv.label);
  return c.inv.window.get();
}

const std::vector<ArgSpec> kAgentArgs = {text("id"),          text("name"),     text("nickname"), text("avatar"),
                                         text("personality"), text("presetId"), text("voiceId")};
const std::vector<ArgSpec> kRect = {number("x"), number("y"), number("w"), number("h")};

std::vector<CommandDef> build_table() {
  using M = Mode;
  std::vector<CommandDef> t = {
      {.name = "asr_recognize", .shared = {asr()}, .raw_body = true, .ts_result = "string",
       .handler = [](Call& c) { return out(asr_recognize(c.state<AsrManager>(), speech_paths(c.app), c.inv.body)); }},
      {.name = "capture_and_ocr", .shared = {ocr()}, .args = kRect, .ts_result = "string",
       .handler =
           [](Call& c) {
             return out(capture_and_ocr(c.state<OcrManager>(), speech_paths(c.app), region_jpeg, c.arg<double>(0),
                                        c.arg<double>(1), c.arg<double>(2), c.arg<double>(3)));
           }},
      {.name = "capture_screen", .args = {opt_text("format")}, .ts_result = returns<screen::CaptureStatus>(),
       .handler = [](Call& c) { return out(screen::capture_screen(c.arg<std::optional<std::string>>(0))); }},
      {.name = "capture_screen_for_vision",
       .args = {opt_u32("maxEdge")},
       .ts_result = returns<screen::VisionCapture>(),
       .handler = [](Call& c) {
         return out(screen::capture_screen_for_vision(c.arg<std::optional<std::uint32_t>>(0)));
       }},
      {.name = "capture_screen_raw", .args = {opt_text("format")}, .ts_result = "ArrayBuffer",
       .handler = [](Call& c) -> Result<Answer> {
         return Answer(shell::Bytes(TRY(screen::capture_screen_raw(c.arg<std::optional<std::string>>(0)))));
       }},
      {.name = "capture_screen_region", .args = kRect, .ts_result = returns<screen::CaptureStatus>(),
       .handler =
           [](Call& c) {
             return out(screen::capture_screen_region(c.arg<double>(0), c.arg<double>(1), c.arg<double>(2),
                                                      c.arg<double>(3)));
           }},
      {.name = "check_asr_model", .ts_result = returns<AsrModelCheck>(),
       .handler = [](Call& c) { return out(check_asr_model(speech_paths(c.app))); }},
      {.name = "check_ocr_model", .ts_result = returns<OcrModelCheck>(),
       .handler =
           [](Call& c) {
             auto paths = speech_paths(c.app);
             return out(check_ocr_model(paths, OcrRuntimeSearch::standard(paths)));
           }},
      {.name = "check_update", .mode = M::Async, .args = {opt_bool("force")},
       .ts_result = returns<std::optional<update::UpdateInfo>>(),
       .handler = [](Call& c) -> Result<Answer> {
         auto info = TRY(update::check_update(c.arg<std::optional<bool>>(0), c.app.context().version));
         return info ? out(update::to_json(*info)) : out_null();
       }},
      {.name = "check_valorant_marker", .ts_result = returns<valorant::MarkerReport>(),
       .handler = [](Call&) { return out(valorant::check_valorant_marker()); }},
      {.name = "close_debug", .mode = M::Async, .ts_result = "null",
       .handler = [](Call& c) { return out(close_debug(c.app)); }},
      {.name = "close_login_window", .mode = M::Async, .ts_result = "null",
       .handler = [](Call& c) { return out(close_login_window(c.app)); }},
      {.name = "close_voice_window", .ts_result = "null",
       .handler = [](Call& c) {
         close_voice_window(c.app);
         return out_null();
       }},
      {.name = "confirm_window_close", .args = {text("action")}, .ts_result = "null",
       .handler = [](Call& c) {
         confirm_window_close(c.app, c.arg<std::string>(0));
         return out_null();
       }},
      {.name = "create_agent", .shared = {hub()}, .args = kAgentArgs, .ts_result = "null",
       .handler = [](Call& c) -> Result<Answer> {
         return out(create_agent(*TRY(agent_db(c)), c.state<AppHub>(), c.arg<std::string>(0), c.arg<std::string>(1),
                                 c.arg<std::string>(2), c.arg<std::string>(3), c.arg<std::string>(4),
                                 c.arg<std::string>(5), c.arg<std::string>(6)));
       }},
      {.name = "create_room", .shared = {hub()}, .args = {text("id"), text("name")}, .ts_result = "null",
       .handler = [](Call& c) -> Result<Answer> {
         return out(create_room(*TRY(agent_db(c)), c.state<AppHub>(), c.arg<std::string>(0), c.arg<std::string>(1)));
       }},
      {.name = "delete_agent", .shared = {hub()}, .args = {text("id")}, .ts_result = "null",
       .handler = [](Call& c) -> Result<Answer> {
         return out(delete_agent(*TRY(agent_db(c)), c.state<AppHub>(), c.arg<std::string>(0)));
       }},
      {.name = "delete_agent_messages", .args = {text("id")}, .ts_result = "null",
       .handler = [](Call& c) -> Result<Answer> {
         return out(delete_agent_messages(*TRY(agent_db(c)), c.arg<std::string>(0)));
       }},
      {.name = "delete_audio_file", .shared = {audio_db()}, .args = {i64("id")}, .ts_result = "null",
       .handler = [](Call& c) { return out(delete_audio_file(c.state<AudioDb>(), c.arg<std::int64_t>(0))); }},
      {.name = "delete_room", .shared = {hub()}, .args = {text("id")}, .ts_result = "null",
       .handler = [](Call& c) -> Result<Answer> {
         return out(delete_room(*TRY(agent_db(c)), c.state<AppHub>(), c.arg<std::string>(0)));
       }},
      {.name = "detect_active_game", .ts_result = "string | null",
       .handler = [](Call&) { return out(game::detect_active_game_json()); }},
      {.name = "download_asr_model", .mode = M::Async, .shared = {hub(), asr()}, .ts_result = "null",
       .handler =
           [](Call& c) {
             return out(download_asr_model(c.state<AppHub>(), c.state<AsrManager>(), speech_paths(c.app),
                                           standard_download_deps()));
           }},
      {.name = "download_ocr_model", .mode = M::Async, .shared = {hub(), ocr()}, .ts_result = "null",
       .handler =
           [](Call& c) {
             return out(download_ocr_model(c.state<AppHub>(), c.state<OcrManager>(), speech_paths(c.app),
                                           standard_download_deps()));
           }},
      {.name = "emit_debug_log", .mode = M::Async, .shared = {hub()}, .args = {text("message")}, .ts_result = "null",
       .handler = [](Call& c) {
         emit_debug_log(c.state<AppHub>(), c.arg<std::string>(0));
         return out_null();
       }},
      {.name = "exit_for_update", .mode = M::Async, .ts_result = "null",
       .handler =
           [](Call& c) {
             shell::AppHandle* app = &c.app;
             return out(update::exit_for_update(app->context().version, app->exe_path(), [app] { app->request_exit(0); }));
           }},
      {.name = "fetch_liveclient_data", .mode = M::Async, .args = {text("endpoint")}, .ts_result = "string",
       .handler = [](Call& c) { return out(liveclient::fetch_liveclient_data(c.arg<std::string>(0))); }},
      {.name = "get_all_states", .shared = {hub()}, .ts_result = "Record<string, JsonObject>",
       .handler = [](Call& c) { return out(c.state<AppHub>().all_states()); }},
      {.name = "get_asr_status", .shared = {asr()}, .ts_result = returns<SidecarStatus>(),
       .handler = [](Call& c) { return out(get_asr_status(c.state<AsrManager>())); }},
      {.name = "get_debug_poll_mode", .mode = M::Async, .shared = {app_state()}, .ts_result = "boolean",
       .handler = [](Call& c) { return out(get_debug_poll_mode(c.state<AppState>())); }},
      {.name = "get_gsi_status", .shared = {gsi_state()},
       .ts_result = returns<gsi::GsiStatus>(),
       .handler = [](Call& c) { return out(gsi::get_gsi_status(c.state<gsi::GsiState>())); }},
      {.name = "get_ocr_status", .shared = {ocr()}, .ts_result = returns<SidecarStatus>(),
       .handler = [](Call& c) { return out(get_ocr_status(c.state<OcrManager>())); }},
      {.name = "get_poll_data", .mode = M::Async, .shared = {app_state()},
       .ts_result = returns<std::optional<PollData>>(),
       .handler = [](Call& c) { return out(get_poll_data(c.state<AppState>())); }},
      {.name = "get_random_voice", .shared = {audio_db()}, .args = {text("game"), text("gameevent")},
       .ts_result = "string",
       .handler = [](Call& c) {
         return out(get_random_voice(c.state<AudioDb>(), c.arg<std::string>(0), c.arg<std::string>(1)));
       }},
      {.name = "get_room", .args = {text("id")}, .ts_result = returns<Room>(),
       .handler = [](Call& c) -> Result<Answer> { return out(get_room(*TRY(agent_db(c)), c.arg<std::string>(0))); }},
      {.name = "get_voice_params", .shared = {voice_state()},
       .ts_result = returns<std::optional<VoiceParams>>(),
       .handler = [](Call& c) { return out(get_voice_params(c.state<VoiceParamsState>())); }},
      {.name = "get_window_close_strategy", .ts_result = "'prompt' | 'exit' | 'tray'",
       .handler = [](Call& c) { return out(get_window_close_strategy(c.app)); }},
      {.name = "init_audio_db", .shared = {audio_db()}, .ts_result = "null",
       .handler = [](Call& c) { return out(init_audio_db(c.state<AudioDb>())); }},
      {.name = "is_debug_open", .mode = M::Async, .ts_result = "boolean",
       .handler = [](Call& c) { return out(is_debug_open(c.app)); }},
      {.name = "is_window_maximized", .window = true, .ts_result = "boolean",
       .handler = [](Call& c) -> Result<Answer> { return out(is_window_maximized(*TRY(caller(c)))); }},
      {.name = "kill_asr", .shared = {asr()}, .ts_result = "null",
       .handler = [](Call& c) {
         kill_asr(c.state<AsrManager>());
         return out_null();
       }},
      {.name = "kill_ocr", .shared = {ocr()}, .ts_result = "null",
       .handler = [](Call& c) {
         kill_ocr(c.state<OcrManager>());
         return out_null();
       }},
      {.name = "list_agents", .ts_result = returns<std::vector<Agent>>(),
       .handler = [](Call& c) -> Result<Answer> { return out(list_agents(*TRY(agent_db(c)))); }},
      {.name = "list_audio_files", .shared = {audio_db()}, .ts_result = returns<std::vector<AudioFile>>(),
       .handler = [](Call& c) { return out(list_audio_files(c.state<AudioDb>())); }},
      {.name = "list_csgo_cfg_dirs", .ts_result = "string[]",
       .handler = [](Call&) { return out(cs2::list_csgo_cfg_dirs()); }},
      {.name = "list_rooms", .ts_result = returns<std::vector<Room>>(),
       .handler = [](Call& c) -> Result<Answer> { return out(list_rooms(*TRY(agent_db(c)))); }},
      {.name = "load_messages", .args = {opt_text("agentId"), opt_text("roomId"), u64("limit")},
       .ts_result = returns<std::vector<ChatMessage>>(),
       .handler = [](Call& c) -> Result<Answer> {
         return out(load_messages(*TRY(agent_db(c)), c.arg<std::optional<std::string>>(0),
                                  c.arg<std::optional<std::string>>(1), c.arg<std::uint64_t>(2)));
       }},
      {.name = "log_to_collector", .args = {text("level"), text("message")}, .ts_result = "null",
       .handler = [](Call& c) {
         log_to_collector(c.arg<std::string>(0), c.arg<std::string>(1));
         return out_null();
       }},
      {.name = "login_success", .mode = M::Async, .shared = {app_state()}, .ts_result = "null",
       .handler = [](Call& c) { return out(login_success(c.app, c.state<AppState>())); }},
      {.name = "ocr_recognize", .shared = {ocr()}, .args = {text("imageBase64")}, .ts_result = "string",
       .handler = [](Call& c) {
         return out(ocr_recognize(c.state<OcrManager>(), speech_paths(c.app), c.arg<std::string>(0)));
       }},
      {.name = "open_debug", .mode = M::Async, .ts_result = "null",
       .handler = [](Call& c) { return out(open_debug(c.app)); }},
      {.name = "open_url", .mode = M::Async, .args = {text("url")}, .ts_result = "null",
       .handler = [](Call& c) { return out(open_url(c.app, c.arg<std::string>(0))); }},
      {.name = "open_voice_window",
       .shared = {voice_state()},
       .args = {text("channel"), text("partnerName"), opt_bool("isTrial"), opt_u32("trialSeconds"), opt_u32("orderId"),
                opt_text("speaker"), opt_u32("trialSessionId"), opt_text("peerAvatarUrl"), opt_bool("autoShareScreen")},
       .ts_result = "null",
       .handler =
           [](Call& c) {
             OpenVoiceArgs a{.channel = c.arg<std::string>(0),
                             .partner_name = c.arg<std::string>(1),
                             .is_trial = c.arg<std::optional<bool>>(2),
                             .trial_seconds = c.arg<std::optional<std::uint32_t>>(3),
                             .order_id = c.arg<std::optional<std::uint32_t>>(4),
                             .speaker = c.arg<std::optional<std::string>>(5),
                             .trial_session_id = c.arg<std::optional<std::uint32_t>>(6),
                             .peer_avatar_url = c.arg<std::optional<std::string>>(7),
                             .auto_share_screen = c.arg<std::optional<bool>>(8)};
             return out(open_voice_window(c.app, c.state<VoiceParamsState>(), a));
           }},
      {.name = "play_audio_file", .shared = {audio_db()}, .args = {i64("id")}, .ts_result = "string",
       .handler = [](Call& c) { return out(play_audio_file(c.state<AudioDb>(), c.arg<std::int64_t>(0))); }},
      {.name = "provider_key_delete", .mode = M::Async, .args = {text("task"), text("id")}, .ts_result = "null",
       .handler = [](Call& c) { return out(keys::provider_key_delete(c.arg<std::string>(0), c.arg<std::string>(1))); }},
      {.name = "provider_key_get", .mode = M::Async, .args = {text("task"), text("id")}, .ts_result = "string | null",
       .handler = [](Call& c) { return out(keys::provider_key_get(c.arg<std::string>(0), c.arg<std::string>(1))); }},
      {.name = "provider_key_set", .mode = M::Async, .args = {text("task"), text("id"), text("key")},
       .ts_result = "null",
       .handler = [](Call& c) {
         return out(keys::provider_key_set(c.arg<std::string>(0), c.arg<std::string>(1), c.arg<std::string>(2)));
       }},
      {.name = "qwen_tts_synthesize", .mode = M::Async, .args = {record("request", "JsonObject")},
       .ts_result = returns<tts::QwenTTSSynthesizeResponse>(),
       .handler = [](Call& c) -> Result<Answer> {
         auto req = TRY(speech_request(c, tts::decode_qwen_tts_request));
         auto dir = TRY(c.app.app_data_dir());
         return out(TRY(tts::qwen_tts_synthesize(req, dir, tts::SpeechServices{})));
       }},
      {.name = "qwen_voice_delete", .mode = M::Async, .args = {record("request", "JsonObject")},
       .ts_result = returns<tts::QwenVoiceDeleteResponse>(),
       .handler = [](Call& c) -> Result<Answer> {
         auto req = TRY(speech_request(c, tts::decode_qwen_voice_delete_request));
         return out(TRY(tts::qwen_voice_delete(req, tts::SpeechServices{})));
       }},
      {.name = "qwen_voice_enroll", .mode = M::Async, .args = {record("request", "JsonObject")},
       .ts_result = returns<tts::QwenVoiceEnrollResponse>(),
       .handler = [](Call& c) -> Result<Answer> {
         auto req = TRY(speech_request(c, tts::decode_qwen_voice_enroll_request));
         return out(TRY(tts::qwen_voice_enroll(req, tts::SpeechServices{})));
       }},
      {.name = "read_file_base64", .args = {text("path")}, .ts_result = "string",
       .handler = [](Call& c) { return out(read_file_base64(c.app.resource_dir(), c.arg<std::string>(0))); }},
      {.name = "remove_gsi_cfg", .args = {opt_text("gamePath")}, .ts_result = "string",
       .handler = [](Call& c) { return out(cs2::remove_gsi_cfg(c.arg<std::optional<std::string>>(0))); }},
      {.name = "request_login", .mode = M::Async, .shared = {app_state()}, .ts_result = "null",
       .handler = [](Call& c) { return out(request_login(c.app, c.state<AppState>())); }},
      {.name = "request_window_close", .ts_result = "'exit' | 'tray' | 'prompt' | 'none'",
       .handler = [](Call& c) { return out(request_window_close(c.app)); }},
      {.name = "reset_close_confirm_state", .ts_result = "null",
       .handler = [](Call& c) {
         reset_close_confirm_state(c.app);
         return out_null();
       }},
      {.name = "resolve_gift_asset", .mode = M::Async, .args = {text("path")}, .ts_result = "string",
       .handler =
           [](Call& c) {
             shell::AppHandle* app = &c.app;
             return out(resolve_gift_asset(c.arg<std::string>(0), [app] { return app->app_data_dir(); }));
           }},
      {.name = "save_audio_file", .shared = {audio_db()},
       .args = {text("filename"), text("dataBase64"), text("game"), text("gameevent")}, .ts_result = "string",
       .handler =
           [](Call& c) {
             return out(save_audio_file(c.state<AudioDb>(), c.arg<std::string>(0), c.arg<std::string>(1),
                                        c.arg<std::string>(2), c.arg<std::string>(3)));
           }},
      {.name = "save_message", .args = {opt_text("agentId"), opt_text("roomId"), text("role"), text("content")},
       .ts_result = "number",
       .handler = [](Call& c) -> Result<Answer> {
         return out(save_message(*TRY(agent_db(c)), c.arg<std::optional<std::string>>(0),
                                 c.arg<std::optional<std::string>>(1), c.arg<std::string>(2), c.arg<std::string>(3)));
       }},
      {.name = "set_debug_poll_mode", .mode = M::Async, .shared = {app_state(), hub()}, .args = {boolean("enabled")},
       .ts_result = "null",
       .handler = [](Call& c) { return out(set_debug_poll_mode(c.state<AppState>(), c.state<AppHub>(), c.arg<bool>(0))); }},
      {.name = "set_poll_data",
       .mode = M::Async,
       .shared = {app_state(), hub()},
       .args = {text("game"), text("result"), opt_text("imageBase64"), u64("pollCount"), u64("elapsedMs")},
       .ts_result = "null",
       .handler =
           [](Call& c) {
             PollData p{.game = c.arg<std::string>(0),
                        .result = c.arg<std::string>(1),
                        .image_base64 = c.arg<std::optional<std::string>>(2),
                        .poll_count = c.arg<std::uint64_t>(3),
                        .elapsed_ms = c.arg<std::uint64_t>(4)};
             return out(set_poll_data(c.state<AppState>(), c.state<AppHub>(), std::move(p)));
           }},
      {.name = "set_window_close_strategy", .args = {word("strategy", {"prompt", "exit", "tray"})}, .ts_result = "null",
       .handler = [](Call& c) {
         return out(set_window_close_strategy(c.app, *parse_close_strategy(c.arg<std::string>(0))));
       }},
      {.name = "show_login_window", .mode = M::Async, .ts_result = "null",
       .handler = [](Call& c) { return out(show_login_window(c.app)); }},
      {.name = "start_asr", .shared = {asr()}, .ts_result = "null",
       .handler = [](Call& c) { return out(start_asr(c.state<AsrManager>(), speech_paths(c.app))); }},
      {.name = "start_gsi_server", .mode = M::Async, .shared = {hub(), gsi_state()}, .args = {u16("port")},
       .ts_result = "string",
       .handler = [](Call& c) {
         return out(gsi::start_gsi_server(c.state<AppHub>(), c.state<gsi::GsiState>(), c.arg<std::uint16_t>(0)));
       }},
      {.name = "start_ocr", .shared = {ocr()}, .ts_result = "null",
       .handler = [](Call& c) { return out(start_ocr(c.state<OcrManager>(), speech_paths(c.app))); }},
      {.name = "start_window_drag", .window = true, .ts_result = "null",
       .handler = [](Call& c) -> Result<Answer> { return out(start_window_drag(*TRY(caller(c)))); }},
      {.name = "stop_gsi_server", .shared = {hub(), gsi_state()}, .ts_result = "string",
       .handler = [](Call& c) { return out(gsi::stop_gsi_server(c.state<AppHub>(), c.state<gsi::GsiState>())); }},
      {.name = "toggle_audio_file", .shared = {audio_db()}, .args = {i64("id"), boolean("enabled")}, .ts_result = "null",
       .handler = [](Call& c) {
         return out(toggle_audio_file(c.state<AudioDb>(), c.arg<std::int64_t>(0), c.arg<bool>(1)));
       }},
      {.name = "toggle_maximize", .window = true, .ts_result = "boolean",
       .handler = [](Call& c) -> Result<Answer> { return out(toggle_maximize(*TRY(caller(c)))); }},
      {.name = "tray_shown", .ts_result = "boolean", .handler = [](Call& c) { return out(c.app.tray_shown()); }},
      {.name = "update_agent", .shared = {hub()}, .args = kAgentArgs, .ts_result = "null",
       .handler = [](Call& c) -> Result<Answer> {
         return out(update_agent(*TRY(agent_db(c)), c.state<AppHub>(), c.arg<std::string>(0), c.arg<std::string>(1),
                                 c.arg<std::string>(2), c.arg<std::string>(3), c.arg<std::string>(4),
                                 c.arg<std::string>(5), c.arg<std::string>(6)));
       }},
      {.name = "update_room_members", .shared = {hub()}, .args = {text("id"), text("memberIds")}, .ts_result = "null",
       .handler = [](Call& c) -> Result<Answer> {
         return out(
             update_room_members(*TRY(agent_db(c)), c.state<AppHub>(), c.arg<std::string>(0), c.arg<std::string>(1)));
       }},
      {.name = "upload_logs", .ts_result = "string", .handler = [](Call&) { return out(upload_logs()); }},
      {.name = "velq_server_url", .ts_result = "string | null", .handler = [](Call&) { return out(velq_server_url()); }},
      {.name = "volc_tts_synthesize", .mode = M::Async, .args = {record("request", "JsonObject")},
       .ts_result = returns<tts::VolcTTSSynthesizeResponse>(),
       .handler = [](Call& c) -> Result<Answer> {
         auto req = TRY(speech_request(c, tts::decode_volc_tts_request));
         return out(tts::volc_tts_synthesize(req, tts::SpeechServices{}));
       }},
      {.name = "write_gsi_cfg", .args = {record("params", "JsonObject")}, .ts_result = "string",
       .handler = [](Call& c) -> Result<Answer> {
         auto params = cs2::GsiConfigParams::from_text(c.record(0));
         if (!params) return Err(invalid_args("params", "write_gsi_cfg", params.error()));
         return out(cs2::write_gsi_cfg(*params));
       }},
  };
  return t;
}

}  // namespace

const std::vector<CommandDef>& command_table() {
  static const std::vector<CommandDef> table = build_table();
  return table;
}

}  // namespace velq::bridge
