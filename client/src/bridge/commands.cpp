// The command table: every command of the back end with its mode, shared objects, keyed arguments,
// result type and the plain function it runs. Rows whose module is not part of the build carry no
// handler and answer "Command {} not found".
#include "game/gsi/commands.hpp"
#include "app/app_state.hpp"
#include "app/close_strategy.hpp"
#include "app/debug.hpp"
#include "app/log_collector.hpp"
#include "app/login.hpp"
#include "app/read_file.hpp"
#include "app/seams.hpp"
#include "app/voice_window.hpp"
#include "app/window_commands.hpp"
#include "app_hub.hpp"
#include "bridge/dispatcher.hpp"
#include "game/cs2/cfg.hpp"
#include "game/detect/detect.hpp"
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

namespace velq::app {
// The page's keys for open_voice_window.
constexpr auto describe(const OpenVoiceArgs*) {
  using record::field;
  using A = OpenVoiceArgs;
  // The keys are the page's spelling and the members the C++ one, so partnerName fills
  // partner_name. The function stands in velq::app because an unqualified describe call finds it
  // through the namespace of its argument type; the other argument structs live in this file's
  // unnamed namespace and have theirs beside them.
  return record::fields<A>("OpenVoiceArgs", field("channel", &A::channel), field("partnerName", &A::partner_name),
                           field("isTrial", &A::is_trial), field("trialSeconds", &A::trial_seconds),
                           field("orderId", &A::order_id), field("speaker", &A::speaker),
                           field("trialSessionId", &A::trial_session_id), field("peerAvatarUrl", &A::peer_avatar_url),
                           field("autoShareScreen", &A::auto_share_screen));
}
}  // namespace velq::app

namespace velq::bridge {

namespace {

using namespace velq::app;

// Each helper pairs a label with a check that the object is registered. Call::state<T>()
// dereferences the lookup without testing it, so a row whose handler calls c.state<T>() must list
// the helper for that same T in its .shared.
SharedSpec app_state() { return shared<AppState>("state", "AppState"); }
SharedSpec hub() { return shared<AppHub>("hub", "AppHub"); }
SharedSpec voice_state() { return shared<VoiceParamsState>("state", "VoiceParamsState"); }
// The check goes by the template argument, here AsrManager. The second text is a label for
// messages and readers of the table, so changing it does not change which object is looked up.
SharedSpec asr() { return shared<AsrManager>("state", "SidecarManager<AsrConfig>"); }
SharedSpec ocr() { return shared<OcrManager>("state", "SidecarManager<OcrConfig>"); }

SharedSpec audio_db() { return shared<AudioDb>("state", "AudioDb"); }
SharedSpec gsi_state() { return shared<gsi::GsiState>("state", "GsiState"); }

// The agent database, which its commands look up themselves.
Result<AgentDb*> agent_db(Call& c) {
  // Rows that use the agent database do not name it in .shared; they call this first and pass its
  // error on. A raw pointer is returned while the local handle ends here, so it relies on the
  // application keeping the database registered during the call.
  auto db = c.app.state<AgentDb>();
  if (!db) return Err("agent.db 未打开");
  return db.get();
}

// Reduces a region capture to its JPEG bytes, giving capture_and_ocr a plain function it can be
// handed as its capture step. A failed capture leaves through TRY with its own error.
Result<std::vector<std::uint8_t>> region_jpeg(double x, double y, double w, double h) {
  auto r = TRY(screen::capture_region_jpeg(x, y, w, h));
  return std::move(r.jpeg);
}

// The calling window, or the error when it is gone.
Result<shell::Window*> caller(Call& c) {
  // Rows that call this set .window = true. The pointer is borrowed from the window handle in the
  // invocation, so it must not be kept beyond the call.
  if (!c.inv.window) return Errf("window `{}` not found", c.inv.label);
  return c.inv.window.get();
}

// Argument structs: each command's keys, kinds and TypeScript parameter come from these lists.
using record::field;

// Four plain doubles make four required Number arguments. capture_and_ocr and
// capture_screen_region share the struct, so a change to a key here changes both commands for the
// page.
struct RectArgs {
  double x = 0, y = 0, w = 0, h = 0;
};
// The unnamed pointer only selects the overload by type and is never read. constexpr is required:
// args_of and fill_args keep the descriptor in a constexpr variable and take the field count from
// its type.
constexpr auto describe(const RectArgs*) {
  using A = RectArgs;
  // List order is decode order. args_of makes the specs from it and fill_args gives c.args[I] to
  // field I, so {"h":4,"x":1,"w":3,"y":2} is decoded as 1, 2, 3, 4 and lands in x, y, w, h. The
  // order of keys in the page's object does not matter.
  return record::fields<A>("RectArgs", field("x", &A::x), field("y", &A::y), field("w", &A::w), field("h", &A::h));
}
// A missing key and an explicit null both arrive as nullopt, and the handlers pass that on
// unchanged; the choice of a default format is left to the capture functions.
struct FormatArgs {
  std::optional<std::string> format;
};
constexpr auto describe(const FormatArgs*) {
  return record::fields<FormatArgs>("FormatArgs", field("format", &FormatArgs::format));
}
struct VisionArgs {
  std::optional<std::uint32_t> max_edge;
};
constexpr auto describe(const VisionArgs*) {
  // decode_arg looks up the listed keys and ignores others. With an optional field a misspelled
  // key is therefore silent: {"max_edge": 800} leaves max_edge empty, while {"maxEdge": 800} sets
  // it to 800.
  return record::fields<VisionArgs>("VisionArgs", field("maxEdge", &VisionArgs::max_edge));
}
// An optional<bool> keeps three cases apart: true, false and not sent. check_update receives all
// three as they are.
struct ForceArgs {
  std::optional<bool> force;
};
constexpr auto describe(const ForceArgs*) {
  return record::fields<ForceArgs>("ForceArgs", field("force", &ForceArgs::force));
}
// A plain string has no word list, so decoding does not limit the action to known words;
// confirm_window_close receives whatever text the page sent.
struct ActionArgs {
  std::string action;
};
constexpr auto describe(const ActionArgs*) {
  return record::fields<ActionArgs>("ActionArgs", field("action", &ActionArgs::action));
}
// All seven members are plain strings, hence required keys. update_agent uses the same struct as
// create_agent, so an update that changes just the nickname must still send the other six, or
// decoding stops with a missing key error.
struct AgentArgs {
  std::string id, name, nickname, avatar, personality, preset_id, voice_id;
};
constexpr auto describe(const AgentArgs*) {
  using A = AgentArgs;
  return record::fields<A>("AgentArgs", field("id", &A::id), field("name", &A::name), field("nickname", &A::nickname),
                           field("avatar", &A::avatar), field("personality", &A::personality),
                           field("presetId", &A::preset_id), field("voiceId", &A::voice_id));
}
struct RoomArgs {
  std::string id, name;
};
constexpr auto describe(const RoomArgs*) {
  return record::fields<RoomArgs>("RoomArgs", field("id", &RoomArgs::id), field("name", &RoomArgs::name));
}
// member_ids is one text argument, not a list. It is handed to update_room_members as received,
// and no splitting or parsing happens at this level.
struct RoomMembersArgs {
  std::string id, member_ids;
};
constexpr auto describe(const RoomMembersArgs*) {
  using A = RoomMembersArgs;
  return record::fields<A>("RoomMembersArgs", field("id", &A::id), field("memberIds", &A::member_ids));
}
// Agents and rooms are addressed by text ids. AudioIdArgs uses the same key "id" with an int64, so
// picking the wrong one of the two changes both the decoding and the type in the page's wrapper.
struct IdArgs {
  std::string id;
};
constexpr auto describe(const IdArgs*) { return record::fields<IdArgs>("IdArgs", field("id", &IdArgs::id)); }
struct AudioIdArgs {
  std::int64_t id = 0;
};
constexpr auto describe(const AudioIdArgs*) {
  return record::fields<AudioIdArgs>("AudioIdArgs", field("id", &AudioIdArgs::id));
}
struct ToggleAudioArgs {
  std::int64_t id = 0;
  // The initializer does not act as a default for the page. fill_args either overwrites every
  // listed field or fails, so a call without "enabled" is a missing key error and never reads as
  // false. The same holds for the other initialized members in these structs.
  bool enabled = false;
};
constexpr auto describe(const ToggleAudioArgs*) {
  using A = ToggleAudioArgs;
  return record::fields<A>("ToggleAudioArgs", field("id", &A::id), field("enabled", &A::enabled));
}
// data_base64 stays encoded here: the argument kind is Text and the handler passes it on as it
// came, so decoding failures are for save_audio_file to report.
struct SaveAudioArgs {
  std::string filename, data_base64, game, gameevent;
};
constexpr auto describe(const SaveAudioArgs*) {
  using A = SaveAudioArgs;
  return record::fields<A>("SaveAudioArgs", field("filename", &A::filename), field("dataBase64", &A::data_base64),
                           field("game", &A::game), field("gameevent", &A::gameevent));
}
struct VoiceQueryArgs {
  std::string game, gameevent;
};
constexpr auto describe(const VoiceQueryArgs*) {
  using A = VoiceQueryArgs;
  return record::fields<A>("VoiceQueryArgs", field("game", &A::game), field("gameevent", &A::gameevent));
}
struct MessageArgs {
  std::string message;
};
constexpr auto describe(const MessageArgs*) {
  return record::fields<MessageArgs>("MessageArgs", field("message", &MessageArgs::message));
}
struct LogArgs {
  std::string level, message;
};
constexpr auto describe(const LogArgs*) {
  return record::fields<LogArgs>("LogArgs", field("level", &LogArgs::level), field("message", &LogArgs::message));
}
struct EndpointArgs {
  std::string endpoint;
};
constexpr auto describe(const EndpointArgs*) {
  return record::fields<EndpointArgs>("EndpointArgs", field("endpoint", &EndpointArgs::endpoint));
}
// Decoding accepts agentId, roomId, both or neither, since each is optional on its own; a rule
// about their combination would have to be kept by load_messages. limit is a plain uint64 and must
// be sent, as its initial 0 is not a fallback.
struct LoadMessagesArgs {
  std::optional<std::string> agent_id, room_id;
  std::uint64_t limit = 0;
};
constexpr auto describe(const LoadMessagesArgs*) {
  using A = LoadMessagesArgs;
  return record::fields<A>("LoadMessagesArgs", field("agentId", &A::agent_id), field("roomId", &A::room_id),
                           field("limit", &A::limit));
}
// The two owner ids may be absent, but role and content are required. role is ordinary text
// without a word list, unlike strategy below.
struct SaveMessageArgs {
  std::optional<std::string> agent_id, room_id;
  std::string role, content;
};
constexpr auto describe(const SaveMessageArgs*) {
  using A = SaveMessageArgs;
  return record::fields<A>("SaveMessageArgs", field("agentId", &A::agent_id), field("roomId", &A::room_id),
                           field("role", &A::role), field("content", &A::content));
}
struct ImageArgs {
  std::string image_base64;
};
constexpr auto describe(const ImageArgs*) {
  return record::fields<ImageArgs>("ImageArgs", field("imageBase64", &ImageArgs::image_base64));
}
struct UrlArgs {
  std::string url;
};
constexpr auto describe(const UrlArgs*) { return record::fields<UrlArgs>("UrlArgs", field("url", &UrlArgs::url)); }
// Two commands share this struct but resolve against different places: read_file_base64 is given
// the resource directory, resolve_gift_asset a way to get the application data directory.
struct PathArgs {
  std::string path;
};
constexpr auto describe(const PathArgs*) {
  return record::fields<PathArgs>("PathArgs", field("path", &PathArgs::path));
}
// An absent path reaches both the lookup and its caller as nullopt. Only remove_gsi_cfg takes this
// struct; write_gsi_cfg has its own record argument.
struct GamePathArgs {
  std::optional<std::string> game_path;
};
constexpr auto describe(const GamePathArgs*) {
  return record::fields<GamePathArgs>("GamePathArgs", field("gamePath", &GamePathArgs::game_path));
}
// Names a stored key by task and id, for reading and deleting. Setting uses KeySetArgs, which
// repeats the two fields and adds the key text, so a change to how keys are named must be made in
// both.
struct KeyRefArgs {
  std::string task, id;
};
constexpr auto describe(const KeyRefArgs*) {
  return record::fields<KeyRefArgs>("KeyRefArgs", field("task", &KeyRefArgs::task), field("id", &KeyRefArgs::id));
}
struct KeySetArgs {
  std::string task, id, key;
};
constexpr auto describe(const KeySetArgs*) {
  using A = KeySetArgs;
  return record::fields<A>("KeySetArgs", field("task", &A::task), field("id", &A::id), field("key", &A::key));
}
struct EnabledArgs {
  bool enabled = false;
};
constexpr auto describe(const EnabledArgs*) {
  return record::fields<EnabledArgs>("EnabledArgs", field("enabled", &EnabledArgs::enabled));
}
// Mirrors PollData for decoding, and the set_poll_data row copies it over member by member. A new
// field needs a member here, an entry in the list below and a line in that row; without the last,
// the page's value is decoded and then dropped.
struct SetPollDataArgs {
  std::string game, result;
  std::optional<std::string> image_base64;
  std::uint64_t poll_count = 0, elapsed_ms = 0;
};
constexpr auto describe(const SetPollDataArgs*) {
  using A = SetPollDataArgs;
  return record::fields<A>("SetPollDataArgs", field("game", &A::game), field("result", &A::result),
                           field("imageBase64", &A::image_base64), field("pollCount", &A::poll_count),
                           field("elapsedMs", &A::elapsed_ms));
}
// one_of attaches these words to the field, which makes spec_of change the kind from Text to Word,
// so "hide" is refused in decode_arg before a handler runs. The array has static storage because
// the constexpr descriptor may refer to it for as long as the program runs.
constexpr std::string_view kCloseStrategies[] = {"prompt", "exit", "tray"};
struct StrategyArgs {
  std::string strategy;
};
constexpr auto describe(const StrategyArgs*) {
  return record::fields<StrategyArgs>("StrategyArgs",
                                      record::one_of("strategy", &StrategyArgs::strategy, kCloseStrategies));
}
// uint16_t selects Kind::U16, whose type holds 0 to 65535. No value is singled out here, so a port
// of 0 is passed on to start_gsi_server.
struct PortArgs {
  std::uint16_t port = 0;
};
constexpr auto describe(const PortArgs*) {
  return record::fields<PortArgs>("PortArgs", field("port", &PortArgs::port));
}
// A speech request record, read by its own field list.
template <class T>
struct RequestArgs {
  // T is a described record, so the argument has Kind::Record: decode_arg hands over its JSON text
  // and fill_one reads that text into T. A bad field inside it is reported under the key
  // "request", with the reader's message as the inner part.
  T request;
};
template <class T>
constexpr auto describe(const RequestArgs<T>*) {
  // One template serves the four speech commands that take a request. They share the key and the
  // descriptor name; what differs is the TypeScript type and interfaces, which spec_of takes from
  // T.
  return record::fields<RequestArgs<T>>("RequestArgs", field("request", &RequestArgs<T>::request));
}
// The GSI config record keeps its own decoder (it also takes the five values as an array).
struct GsiCfgArgs {
  cs2::GsiConfigParams params;
};
constexpr auto describe(const GsiCfgArgs*) {
  // typed supplies the TypeScript type by hand. spec_of derives one only for described records, so
  // a type that decodes itself from text would otherwise leave the page's parameter without a
  // type. A text given here also wins over a derived one.
  return record::fields<GsiCfgArgs>("GsiCfgArgs", record::typed("params", &GsiCfgArgs::params, "JsonObject"));
}

// Rows come in two shapes. Those with keyed arguments go through keyed(), which fills in args and
// handler from the lambda's parameter type; the others set .handler directly and get no arguments.
// In both, a call's data runs from the Call through one plain function and back through out().
std::vector<CommandDef> build_table() {
  using M = Mode;
  // Rows are kept in alphabetical order of name. Within a row the designated initializers must
  // follow the member order of CommandDef (name, mode, shared, raw_body, window, ts_result,
  // handler), or it does not compile. A row without .mode is Sync.
  std::vector<CommandDef> t = {
      {.name = "asr_recognize",
       .shared = {asr()},
       .raw_body = true,
       .ts_result = "string",
       .handler = [](Call& c) { return out(asr_recognize(c.state<AsrManager>(), speech_paths(c.app), c.inv.body)); }},
      keyed({.name = "capture_and_ocr", .shared = {ocr()}, .ts_result = "string"},
            [](Call& c, const RectArgs& a) {
              // region_jpeg is passed as a function, not called here, so the capture happens
              // inside capture_and_ocr and its error comes back through that function's result.
              return out(capture_and_ocr(c.state<OcrManager>(), speech_paths(c.app), region_jpeg, a.x, a.y, a.w, a.h));
            }),
      keyed({.name = "capture_screen", .ts_result = returns<screen::CaptureStatus>()},
            [](Call&, const FormatArgs& a) { return out(screen::capture_screen(a.format)); }),
      keyed({.name = "capture_screen_for_vision", .ts_result = returns<screen::VisionCapture>()},
            [](Call&, const VisionArgs& a) { return out(screen::capture_screen_for_vision(a.max_edge)); }),
      keyed({.name = "capture_screen_raw", .ts_result = "ArrayBuffer"},
            [](Call&, const FormatArgs& a) -> Result<Answer> {
              // Building shell::Bytes explicitly selects the binary alternative of Answer, which
              // is what the "ArrayBuffer" result type promises the page. The return type is
              // spelled out because TRY may leave the lambda with an error, which has a different
              // type from Answer.
              return Answer(shell::Bytes(TRY(screen::capture_screen_raw(a.format))));
            }),
      keyed({.name = "capture_screen_region", .ts_result = returns<screen::CaptureStatus>()},
            [](Call&, const RectArgs& a) { return out(screen::capture_screen_region(a.x, a.y, a.w, a.h)); }),
      {.name = "check_asr_model",
       .ts_result = returns<AsrModelCheck>(),
       .handler = [](Call& c) { return out(check_asr_model(speech_paths(c.app))); }},
      {.name = "check_ocr_model",
       .ts_result = returns<OcrModelCheck>(),
       .handler =
           [](Call& c) {
             // Kept in a local because the paths are used twice: as the argument itself and as the
             // base of the runtime search, which should both describe the same installation.
             auto paths = speech_paths(c.app);
             return out(check_ocr_model(paths, OcrRuntimeSearch::standard(paths)));
           }},
      keyed({.name = "check_update", .mode = M::Async, .ts_result = returns<std::optional<update::UpdateInfo>>()},
            [](Call& c, const ForceArgs& a) -> Result<Answer> {
              auto info = TRY(update::check_update(a.force, c.app.context().version, update::process_update_env()));
              // An empty result is a success, not an error: the page receives null, as the
              // optional in the result type says. Failures have already left through TRY in the
              // line before.
              return info ? out(update::to_json(*info)) : out_null();
            }),
      {.name = "check_valorant_marker",
       .ts_result = returns<valorant::MarkerReport>(),
       .handler = [](Call&) { return out(valorant::check_valorant_marker()); }},
      {.name = "close_debug",
       .mode = M::Async,
       .ts_result = "null",
       .handler = [](Call& c) { return out(close_debug(c.app)); }},
      {.name = "close_login_window",
       .mode = M::Async,
       .ts_result = "null",
       .handler = [](Call& c) { return out(close_login_window(c.app)); }},
      {.name = "close_voice_window",
       .ts_result = "null",
       .handler =
           [](Call& c) {
             // A function that returns void cannot be an argument of out(), so it is called first
             // and null is answered separately. Such a row has no way to report a failure to the
             // page.
             close_voice_window(c.app);
             return out_null();
           }},
      keyed({.name = "confirm_window_close", .ts_result = "null"},
            [](Call& c, const ActionArgs& a) {
              confirm_window_close(c.app, a.action);
              return out_null();
            }),
      keyed({.name = "create_agent", .shared = {hub()}, .ts_result = "null"},
            [](Call& c, const AgentArgs& a) -> Result<Answer> {
              // If the database is not open, TRY leaves the lambda before create_agent is called.
              // The seven texts that follow are all strings, so the compiler will not notice two
              // of them swapped; keep this order in step with update_agent's row.
              return out(create_agent(*TRY(agent_db(c)), c.state<AppHub>(), a.id, a.name, a.nickname, a.avatar,
                                      a.personality, a.preset_id, a.voice_id));
            }),
      keyed({.name = "create_room", .shared = {hub()}, .ts_result = "null"},
            [](Call& c, const RoomArgs& a) -> Result<Answer> {
              return out(create_room(*TRY(agent_db(c)), c.state<AppHub>(), a.id, a.name));
            }),
      keyed({.name = "delete_agent", .shared = {hub()}, .ts_result = "null"},
            [](Call& c, const IdArgs& a) -> Result<Answer> {
              return out(delete_agent(*TRY(agent_db(c)), c.state<AppHub>(), a.id));
            }),
      keyed({.name = "delete_agent_messages", .ts_result = "null"},
            [](Call& c, const IdArgs& a) -> Result<Answer> {
              // No hub is passed here, unlike delete_agent and delete_room, so the row lists no
              // shared object and depends on the database lookup alone.
              return out(delete_agent_messages(*TRY(agent_db(c)), a.id));
            }),
      keyed({.name = "delete_audio_file", .shared = {audio_db()}, .ts_result = "null"},
            [](Call& c, const AudioIdArgs& a) { return out(delete_audio_file(c.state<AudioDb>(), a.id)); }),
      keyed({.name = "delete_room", .shared = {hub()}, .ts_result = "null"},
            [](Call& c, const IdArgs& a) -> Result<Answer> {
              return out(delete_room(*TRY(agent_db(c)), c.state<AppHub>(), a.id));
            }),
      {.name = "detect_active_game",
       .ts_result = "string | null",
       .handler = [](Call&) { return out(game::detect_active_game_json()); }},
      {.name = "download_asr_model",
       .mode = M::Async,
       .shared = {hub(), asr()},
       .ts_result = "null",
       .handler =
           [](Call& c) {
             // The hub and the manager must both be registered, which is why .shared names two
             // objects. The download dependencies are created anew for each call.
             return out(download_asr_model(c.state<AppHub>(), c.state<AsrManager>(), speech_paths(c.app),
                                           standard_download_deps()));
           }},
      {.name = "download_ocr_model",
       .mode = M::Async,
       .shared = {hub(), ocr()},
       .ts_result = "null",
       .handler =
           [](Call& c) {
             return out(download_ocr_model(c.state<AppHub>(), c.state<OcrManager>(), speech_paths(c.app),
                                           standard_download_deps()));
           }},
      keyed({.name = "emit_debug_log", .mode = M::Async, .shared = {hub()}, .ts_result = "null"},
            [](Call& c, const MessageArgs& a) {
              emit_debug_log(c.state<AppHub>(), a.message);
              return out_null();
            }),
      {.name = "exit_for_update",
       .mode = M::Async,
       .ts_result = "null",
       .handler =
           [](Call& c) {
             // The callback captures a pointer to the application and not the Call, so it does not
             // depend on the Call's lifetime. The exit itself is requested only if exit_for_update
             // runs the callback, with exit code 0.
             shell::AppHandle* app = &c.app;
             return out(update::exit_for_update(
                 app->context().version, app->exe_path(), [app] { app->request_exit(0); },
                 update::process_update_env()));
           }},
      keyed({.name = "fetch_liveclient_data", .mode = M::Async, .ts_result = "string"},
            [](Call&, const EndpointArgs& a) { return out(liveclient::fetch_liveclient_data(a.endpoint)); }),
      {.name = "get_all_states",
       .shared = {hub()},
       .ts_result = "Record<string, JsonObject>",
       .handler = [](Call& c) { return out(c.state<AppHub>().all_states()); }},
      {.name = "get_asr_status",
       .shared = {asr()},
       .ts_result = returns<SidecarStatus>(),
       .handler = [](Call& c) { return out(get_asr_status(c.state<AsrManager>())); }},
      {.name = "get_debug_poll_mode",
       .mode = M::Async,
       .shared = {app_state()},
       .ts_result = "boolean",
       .handler = [](Call& c) { return out(get_debug_poll_mode(c.state<AppState>())); }},
      {.name = "get_gsi_status",
       .shared = {gsi_state()},
       .ts_result = returns<gsi::GsiStatus>(),
       .handler = [](Call& c) { return out(gsi::get_gsi_status(c.state<gsi::GsiState>())); }},
      {.name = "get_ocr_status",
       .shared = {ocr()},
       .ts_result = returns<SidecarStatus>(),
       .handler = [](Call& c) { return out(get_ocr_status(c.state<OcrManager>())); }},
      {.name = "get_poll_data",
       .mode = M::Async,
       .shared = {app_state()},
       .ts_result = returns<std::optional<PollData>>(),
       .handler = [](Call& c) { return out(get_poll_data(c.state<AppState>())); }},
      keyed({.name = "get_random_voice", .shared = {audio_db()}, .ts_result = "string"},
            [](Call& c, const VoiceQueryArgs& a) {
              return out(get_random_voice(c.state<AudioDb>(), a.game, a.gameevent));
            }),
      keyed({.name = "get_room", .ts_result = returns<Room>()},
            [](Call& c, const IdArgs& a) -> Result<Answer> { return out(get_room(*TRY(agent_db(c)), a.id)); }),
      {.name = "get_voice_params",
       .shared = {voice_state()},
       .ts_result = returns<std::optional<VoiceParams>>(),
       .handler = [](Call& c) { return out(get_voice_params(c.state<VoiceParamsState>())); }},
      {.name = "get_window_close_strategy",
       .ts_result = "'prompt' | 'exit' | 'tray'",
       .handler = [](Call& c) { return out(get_window_close_strategy(c.app)); }},
      {.name = "init_audio_db",
       .shared = {audio_db()},
       .ts_result = "null",
       .handler = [](Call& c) { return out(init_audio_db(c.state<AudioDb>())); }},
      {.name = "is_debug_open",
       .mode = M::Async,
       .ts_result = "boolean",
       .handler = [](Call& c) { return out(is_debug_open(c.app)); }},
      {.name = "is_window_maximized",
       .window = true,
       .ts_result = "boolean",
       .handler = [](Call& c) -> Result<Answer> { return out(is_window_maximized(*TRY(caller(c)))); }},
      {.name = "kill_asr",
       .shared = {asr()},
       .ts_result = "null",
       .handler =
           [](Call& c) {
             kill_asr(c.state<AsrManager>());
             return out_null();
           }},
      {.name = "kill_ocr",
       .shared = {ocr()},
       .ts_result = "null",
       .handler =
           [](Call& c) {
             kill_ocr(c.state<OcrManager>());
             return out_null();
           }},
      {.name = "list_agents",
       .ts_result = returns<std::vector<Agent>>(),
       .handler = [](Call& c) -> Result<Answer> { return out(list_agents(*TRY(agent_db(c)))); }},
      {.name = "list_audio_files",
       .shared = {audio_db()},
       .ts_result = returns<std::vector<AudioFile>>(),
       .handler = [](Call& c) { return out(list_audio_files(c.state<AudioDb>())); }},
      {.name = "list_csgo_cfg_dirs",
       .ts_result = "string[]",
       .handler = [](Call&) { return out(cs2::list_csgo_cfg_dirs()); }},
      {.name = "list_rooms",
       .ts_result = returns<std::vector<Room>>(),
       .handler = [](Call& c) -> Result<Answer> { return out(list_rooms(*TRY(agent_db(c)))); }},
      keyed({.name = "load_messages", .ts_result = returns<std::vector<ChatMessage>>()},
            [](Call& c, const LoadMessagesArgs& a) -> Result<Answer> {
              // Both ids are passed on as optionals, so load_messages can tell "not sent" from an
              // empty text.
              return out(load_messages(*TRY(agent_db(c)), a.agent_id, a.room_id, a.limit));
            }),
      keyed({.name = "log_to_collector", .ts_result = "null"},
            [](Call&, const LogArgs& a) {
              log_to_collector(a.level, a.message);
              return out_null();
            }),
      {.name = "login_success",
       .mode = M::Async,
       .shared = {app_state()},
       .ts_result = "null",
       .handler = [](Call& c) { return out(login_success(c.app, c.state<AppState>())); }},
      keyed({.name = "ocr_recognize", .shared = {ocr()}, .ts_result = "string"},
            [](Call& c, const ImageArgs& a) {
              // The image comes from the page as base64 text, whereas capture_and_ocr takes its
              // picture from the screen. Both go to the same OCR manager.
              return out(ocr_recognize(c.state<OcrManager>(), speech_paths(c.app), a.image_base64));
            }),
      {.name = "open_debug",
       .mode = M::Async,
       .ts_result = "null",
       .handler = [](Call& c) { return out(open_debug(c.app)); }},
      keyed({.name = "open_url", .mode = M::Async, .ts_result = "null"},
            [](Call& c, const UrlArgs& a) { return out(open_url(c.app, a.url)); }),
      keyed({.name = "open_voice_window", .shared = {voice_state()}, .ts_result = "null"},
            [](Call& c, const OpenVoiceArgs& a) {
              // The struct is handed over whole, so a new field needs no change in this row; it
              // does need an entry in the describe list at the top, since fields outside that list
              // are not filled.
              return out(open_voice_window(c.app, c.state<VoiceParamsState>(), a));
            }),
      keyed({.name = "play_audio_file", .shared = {audio_db()}, .ts_result = "string"},
            [](Call& c, const AudioIdArgs& a) { return out(play_audio_file(c.state<AudioDb>(), a.id)); }),
      keyed({.name = "provider_key_delete", .mode = M::Async, .ts_result = "null"},
            [](Call&, const KeyRefArgs& a) { return out(keys::provider_key_delete(a.task, a.id)); }),
      keyed({.name = "provider_key_get", .mode = M::Async, .ts_result = "string | null"},
            [](Call&, const KeyRefArgs& a) { return out(keys::provider_key_get(a.task, a.id)); }),
      keyed({.name = "provider_key_set", .mode = M::Async, .ts_result = "null"},
            [](Call&, const KeySetArgs& a) { return out(keys::provider_key_set(a.task, a.id, a.key)); }),
      keyed({.name = "qwen_tts_synthesize", .mode = M::Async, .ts_result = returns<tts::QwenTTSSynthesizeResponse>()},
            [](Call& c, const RequestArgs<tts::QwenTTSSynthesizeRequest>& a) -> Result<Answer> {
              // The directory is resolved before the request is made, so a failure to find it ends
              // the command without any synthesis. resolve_gift_asset below instead receives a
              // function and looks the directory up when it calls it.
              auto dir = TRY(c.app.app_data_dir());
              return out(TRY(tts::qwen_tts_synthesize(a.request, dir, tts::SpeechServices{})));
            }),
      keyed({.name = "qwen_voice_delete", .mode = M::Async, .ts_result = returns<tts::QwenVoiceDeleteResponse>()},
            [](Call&, const RequestArgs<tts::QwenVoiceDeleteRequest>& a) -> Result<Answer> {
              return out(TRY(tts::qwen_voice_delete(a.request, tts::SpeechServices{})));
            }),
      keyed({.name = "qwen_voice_enroll", .mode = M::Async, .ts_result = returns<tts::QwenVoiceEnrollResponse>()},
            [](Call&, const RequestArgs<tts::QwenVoiceEnrollRequest>& a) -> Result<Answer> {
              return out(TRY(tts::qwen_voice_enroll(a.request, tts::SpeechServices{})));
            }),
      keyed({.name = "read_file_base64", .ts_result = "string"},
            [](Call& c, const PathArgs& a) { return out(read_file_base64(c.app.resource_dir(), a.path)); }),
      keyed({.name = "remove_gsi_cfg", .ts_result = "string"},
            [](Call&, const GamePathArgs& a) { return out(cs2::remove_gsi_cfg(a.game_path)); }),
      {.name = "request_login",
       .mode = M::Async,
       .shared = {app_state()},
       .ts_result = "null",
       .handler = [](Call& c) { return out(request_login(c.app, c.state<AppState>())); }},
      {.name = "request_window_close",
       .ts_result = "'exit' | 'tray' | 'prompt' | 'none'",
       .handler = [](Call& c) { return out(request_window_close(c.app)); }},
      {.name = "reset_close_confirm_state",
       .ts_result = "null",
       .handler =
           [](Call& c) {
             reset_close_confirm_state(c.app);
             return out_null();
           }},
      keyed({.name = "resolve_gift_asset", .mode = M::Async, .ts_result = "string"},
            [](Call& c, const PathArgs& a) {
              shell::AppHandle* app = &c.app;
              // Passed as a function so that the lookup, and any error from it, happens only if
              // resolve_gift_asset asks for the directory. It captures the application pointer for
              // the same reason as exit_for_update.
              return out(resolve_gift_asset(a.path, [app] { return app->app_data_dir(); }));
            }),
      keyed({.name = "save_audio_file", .shared = {audio_db()}, .ts_result = "string"},
            [](Call& c, const SaveAudioArgs& a) {
              return out(save_audio_file(c.state<AudioDb>(), a.filename, a.data_base64, a.game, a.gameevent));
            }),
      keyed({.name = "save_message", .ts_result = "number"},
            [](Call& c, const SaveMessageArgs& a) -> Result<Answer> {
              return out(save_message(*TRY(agent_db(c)), a.agent_id, a.room_id, a.role, a.content));
            }),
      keyed({.name = "set_debug_poll_mode", .mode = M::Async, .shared = {app_state(), hub()}, .ts_result = "null"},
            [](Call& c, const EnabledArgs& a) {
              return out(set_debug_poll_mode(c.state<AppState>(), c.state<AppHub>(), a.enabled));
            }),
      keyed({.name = "set_poll_data", .mode = M::Async, .shared = {app_state(), hub()}, .ts_result = "null"},
            [](Call& c, const SetPollDataArgs& a) {
              // The arguments arrive as a const reference, so the texts are copied into PollData
              // once here and the finished record is then moved into set_poll_data.
              PollData p{.game = a.game,
                         .result = a.result,
                         .image_base64 = a.image_base64,
                         .poll_count = a.poll_count,
                         .elapsed_ms = a.elapsed_ms};
              return out(set_poll_data(c.state<AppState>(), c.state<AppHub>(), std::move(p)));
            }),
      keyed({.name = "set_window_close_strategy", .ts_result = "null"},
            [](Call& c, const StrategyArgs& a) {
              // The parse result is dereferenced without a test. This relies on decoding having
              // admitted nothing outside kCloseStrategies, so every word added to that list must
              // also be one parse_close_strategy accepts.
              return out(set_window_close_strategy(c.app, *parse_close_strategy(a.strategy)));
            }),
      {.name = "show_login_window",
       .mode = M::Async,
       .ts_result = "null",
       .handler = [](Call& c) { return out(show_login_window(c.app)); }},
      {.name = "start_asr",
       .shared = {asr()},
       .ts_result = "null",
       .handler = [](Call& c) { return out(start_asr(c.state<AsrManager>(), speech_paths(c.app))); }},
      keyed({.name = "start_gsi_server", .mode = M::Async, .shared = {hub(), gsi_state()}, .ts_result = "string"},
            [](Call& c, const PortArgs& a) {
              return out(gsi::start_gsi_server(c.state<AppHub>(), c.state<gsi::GsiState>(), a.port));
            }),
      {.name = "start_ocr",
       .shared = {ocr()},
       .ts_result = "null",
       .handler = [](Call& c) { return out(start_ocr(c.state<OcrManager>(), speech_paths(c.app))); }},
      {.name = "start_window_drag",
       .window = true,
       .ts_result = "null",
       .handler = [](Call& c) -> Result<Answer> { return out(start_window_drag(*TRY(caller(c)))); }},
      {.name = "stop_gsi_server",
       .shared = {hub(), gsi_state()},
       .ts_result = "string",
       .handler = [](Call& c) { return out(gsi::stop_gsi_server(c.state<AppHub>(), c.state<gsi::GsiState>())); }},
      keyed({.name = "toggle_audio_file", .shared = {audio_db()}, .ts_result = "null"},
            [](Call& c, const ToggleAudioArgs& a) {
              return out(toggle_audio_file(c.state<AudioDb>(), a.id, a.enabled));
            }),
      {.name = "toggle_maximize",
       .window = true,
       .ts_result = "boolean",
       .handler = [](Call& c) -> Result<Answer> { return out(toggle_maximize(*TRY(caller(c)))); }},
      {.name = "tray_shown", .ts_result = "boolean", .handler = [](Call& c) { return out(c.app.tray_shown()); }},
      keyed({.name = "update_agent", .shared = {hub()}, .ts_result = "null"},
            [](Call& c, const AgentArgs& a) -> Result<Answer> {
              // Takes the full set of agent fields, as create_agent does, in the same order; id
              // selects the agent and there is no form for a partial update.
              return out(update_agent(*TRY(agent_db(c)), c.state<AppHub>(), a.id, a.name, a.nickname, a.avatar,
                                      a.personality, a.preset_id, a.voice_id));
            }),
      keyed({.name = "update_room_members", .shared = {hub()}, .ts_result = "null"},
            [](Call& c, const RoomMembersArgs& a) -> Result<Answer> {
              return out(update_room_members(*TRY(agent_db(c)), c.state<AppHub>(), a.id, a.member_ids));
            }),
      {.name = "upload_logs", .ts_result = "string", .handler = [](Call&) { return out(upload_logs()); }},
      {.name = "velq_server_url",
       .ts_result = "string | null",
       .handler = [](Call&) { return out(velq_server_url()); }},
      keyed({.name = "volc_tts_synthesize", .mode = M::Async, .ts_result = returns<tts::VolcTTSSynthesizeResponse>()},
            [](Call&, const RequestArgs<tts::VolcTTSSynthesizeRequest>& a) {
              // The Result goes straight into out(), whose Result overload passes on an error or
              // converts the value. The Qwen rows unwrap with TRY first, which reaches the page
              // the same way but needs the explicit return type.
              return out(tts::volc_tts_synthesize(a.request, tts::SpeechServices{}));
            }),
      keyed({.name = "write_gsi_cfg", .ts_result = "string"},
            [](Call&, const GsiCfgArgs& a) { return out(cs2::write_gsi_cfg(a.params)); }),
  };
  return t;
}

}  // namespace

const std::vector<CommandDef>& command_table() {
  // Built on the first call and then kept for the rest of the program; the language makes this
  // initialization happen once even if threads race for it. The vector is const and never grows,
  // so references to its rows stay valid, and the dispatcher and the TypeScript generator can read
  // one and the same list.
  static const std::vector<CommandDef> table = build_table();
  return table;
}

}  // namespace velq::bridge
