// Local store benchmark: our store functions (alone, behind nlohmann JSON argument decoding and
// result encoding, and as a page call goes: the whole app on the fake shell, the real dispatcher,
// JSON argument bodies and JSON text answers) against raw sqlite3 with the same schema, PRAGMAs and
// statements, and the clip library against raw SHA-256 + file write + insert / select + read +
// base64. Prints medians over repetitions and ours/raw ratios; checks that both give the same data.
//
//   velq_bench_store [--quick] [--dir DIR]      (default: a disk temp dir, then /dev/shm)
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/lib.hpp"
#include "app_context.hpp"
#include "app_hub.hpp"
#include "base/base64.hpp"
#include "base/crypto.hpp"
#include "base/json.hpp"
#include "shell/fake/fake_app.hpp"
#include "store/agent_db.hpp"
#include "store/audio_db.hpp"

namespace fs = std::filesystem;
using namespace velq;

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock cannot jump when the system time is set. Each body loops many times inside, so
// the single call through std::function does not weigh on the result.
double elapsed_ms(const std::function<void()>& body) {
  const auto a = Clock::now();
  body();
  return std::chrono::duration<double, std::milli>(Clock::now() - a).count();
}

// Sorts its own copy and takes the element at size / 2: index 3 of 7 repetitions, index 0 of the
// single quick one. The list must not be empty.
double median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// Medians of several bodies, run in turn within each repetition so that drift hits all alike.
std::vector<double> interleaved_ms(int reps, const std::function<void()>& setup,
                                   const std::vector<std::function<void()>>& bodies) {
  std::vector<std::vector<double>> t(bodies.size());
  for (int i = 0; i < reps; ++i)
    for (std::size_t b = 0; b < bodies.size(); ++b) {
      // Setup runs before every body, not once per repetition, and outside the timed part. With
      // fresh as setup, each save body therefore starts on empty tables. The medians come back in
      // the order of the bodies, and callers unpack them by position.
      setup();
      t[b].push_back(elapsed_ms(bodies[b]));
    }
  std::vector<double> out;
  for (auto& v : t) out.push_back(median(v));
  return out;
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench failed: %s\n", what.c_str());
  std::exit(1);
}
// Unwraps a Result or ends the process with the error text, so the timed loops need no error path
// and a failed call cannot pass as a fast one.
template <class T>
T must(Result<T> r, const char* what) {
  if (!r) die(std::string(what) + ": " + r.error());
  return std::move(*r);
}
void must(Result<void> r, const char* what) {
  if (!r) die(std::string(what) + ": " + r.error());
}

// One output line: two medians in milliseconds and whether both sides gave matching data.
struct Row {
  std::string name;
  double ours, raw;
  bool ok;
};
// Rows are collected here and printed after all roots are done; a single row with ok false makes
// the program exit with 1.
std::vector<Row> g_rows;
void report(const std::string& name, double ours, double raw, bool ok) { g_rows.push_back({name, ours, raw, ok}); }

// ---- raw sqlite3 reference ----

constexpr const char* kAgentSchema =
    "CREATE TABLE IF NOT EXISTS agents (id TEXT PRIMARY KEY, name TEXT NOT NULL, nickname TEXT NOT NULL DEFAULT '', "
    "avatar TEXT NOT NULL DEFAULT '', personality TEXT NOT NULL DEFAULT '', preset_id TEXT NOT NULL DEFAULT 'lively', "
    "voice_id TEXT DEFAULT '', created_at TEXT NOT NULL DEFAULT (datetime('now')), updated_at TEXT NOT NULL DEFAULT "
    "(datetime('now')));"
    "CREATE TABLE IF NOT EXISTS rooms (id TEXT PRIMARY KEY, name TEXT NOT NULL, member_ids TEXT NOT NULL DEFAULT "
    "'[]', created_at TEXT NOT NULL DEFAULT (datetime('now')));"
    "CREATE TABLE IF NOT EXISTS messages (id INTEGER PRIMARY KEY AUTOINCREMENT, agent_id TEXT, room_id TEXT, role "
    "TEXT NOT NULL CHECK(role IN ('user','assistant','system')), content TEXT NOT NULL, timestamp TEXT NOT NULL "
    "DEFAULT (datetime('now')), FOREIGN KEY (agent_id) REFERENCES agents(id) ON DELETE SET NULL, FOREIGN KEY "
    "(room_id) REFERENCES rooms(id) ON DELETE CASCADE);";
// The UNIQUE constraint is what lets the INSERT OR IGNORE of the raw clip save pass over a clip
// already stored for the same event.
constexpr const char* kAudioSchema =
    "CREATE TABLE IF NOT EXISTS audio_file (id INTEGER PRIMARY KEY AUTOINCREMENT, game TEXT NOT NULL, gameevent TEXT "
    "NOT NULL, hash TEXT NOT NULL, original_filename TEXT NOT NULL, file_size INTEGER NOT NULL, enabled INTEGER NOT "
    "NULL DEFAULT 1, created_at TEXT NOT NULL DEFAULT (datetime('now')), UNIQUE(game, gameevent, hash));"
    "CREATE INDEX IF NOT EXISTS idx_audio_file_lookup ON audio_file(game, gameevent, enabled);";
constexpr const char* kInsertMessage =
    "INSERT INTO messages (agent_id, room_id, role, content) VALUES (?1, ?2, ?3, ?4)";
// Takes the newest rows first so that LIMIT keeps the latest ones; the reader has to reverse them
// to get the order of the conversation. The LEFT JOIN keeps messages whose agent no longer exists,
// with NULL nickname and avatar.
constexpr const char* kLoadByAgent =
    "SELECT m.id, m.agent_id, a.nickname, a.avatar, m.room_id, m.role, m.content, m.timestamp\nFROM messages m\n"
    "LEFT JOIN agents a ON m.agent_id = a.id WHERE m.agent_id = ?1 AND m.room_id IS NULL ORDER BY m.id DESC LIMIT ?2";

struct Raw {
  sqlite3* db = nullptr;
  explicit Raw(const fs::path& file, const char* schema) {
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      die("raw open");
    sqlite3_busy_timeout(db, 5000);
    exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;");
    exec(schema);
  }
  ~Raw() { sqlite3_close_v2(db); }
  void exec(const char* s) {
    if (sqlite3_exec(db, s, nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
  }
  sqlite3_stmt* prepare(const char* s) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, s, -1, &st, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
    return st;
  }
};

std::string col_text(sqlite3_stmt* st, int i) {
  // The text is fetched before its byte count, since sqlite3_column_bytes refers to the form the
  // column was last converted to. Taking the length from there also keeps any NUL bytes within the
  // text.
  const auto* p = sqlite3_column_text(st, i);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st, i)))
           : std::string();
}
// Keeps NULL apart from an empty string, which col_text alone would merge; the comparison with the
// store's optional fields depends on it.
std::optional<std::string> col_opt(sqlite3_stmt* st, int i) {
  if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
  return col_text(st, i);
}

// The whole app built by make_builder() on the fake shell, its setup hook run (agent.db opens in
// `data`). Going away, it lets the event bridge thread drain first (a marker event that comes out
// last), so the bridge is idle in its receive when the hub closes.
class DispatchApp {
 public:
  // Any failure ends the process, so a constructed object is an app whose setup has succeeded and
  // which is ready for call().
  explicit DispatchApp(const fs::path& data) {
    shell::fake::FakeOptions opts;
    opts.app_data_dir = data;
    opts.resource_dir = data / "res";
    fs::create_directories(opts.resource_dir);
    auto parts = app::make_builder();
    auto ctx = must(build_app_context(), "app context");
    app_ = must(shell::fake::build(std::move(parts.builder), std::move(ctx), opts), "fake app");
    if (app_->run([](shell::AppHandle& h, shell::RunEvent& ev) { app::on_run_event(false, h, ev); }) != 0)
      die("app setup failed");
  }
  ~DispatchApp() {
    app_->state<AppHub>()->emit(ev::DebugLog{"bench-end"});
    // The wait is bounded at 2000 tries with 1 ms of sleep each, a little over two seconds, so a
    // marker that never comes out cannot hang the benchmark.
    for (int i = 0; i < 2000; ++i) {
      auto all = app_->emitted();
      if (!all.empty() && all.back().payload == R"({"DebugLog":"bench-end"})") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  DispatchApp(const DispatchApp&) = delete;
  DispatchApp& operator=(const DispatchApp&) = delete;

  // A page call from the main window; dies on an error answer.
  std::string call(const char* command, Json body) {
    shell::Reply r = app_->invoke("main", command, std::move(body));
    if (r.kind != shell::Reply::Kind::Json) die(std::string(command) + ": " + r.text);
    return std::move(r.text);
  }

 private:
  std::unique_ptr<shell::fake::FakeApp> app_;
};

// ---- B1: messages ----

void bench_messages(const fs::path& root, const std::string& label, int saves, int loads, int reps) {
  const std::string content = "KDA 更新: 12 / 3, 这局打得不错，继续保持！";
  AppHub hub;
  auto rx = hub.subscribe();  // keeps the hub quiet about events nobody hears
  // Held by pointer so that fresh() can close each store, delete its directory and open it again
  // between timed bodies.
  std::unique_ptr<AgentDb> db;
  std::unique_ptr<Raw> raw;
  std::unique_ptr<DispatchApp> app;
  fs::path ours_dir = root / "ours", raw_dir = root / "raw", app_dir = root / "app";
  auto fresh = [&] {
    // Everything is closed before the directories go, because an open connection would keep using
    // deleted files. Each of the three stores then gets the same agent a1, which the messages
    // refer to by foreign key. The raw directory is made by hand because SQLite creates a database
    // file but not its parent.
    db.reset();
    raw.reset();
    app.reset();
    fs::remove_all(ours_dir);
    fs::remove_all(raw_dir);
    fs::remove_all(app_dir);
    fs::create_directories(raw_dir);
    app = std::make_unique<DispatchApp>(app_dir);
    app->call("create_agent", Json{{"id", "a1"},
                                   {"name", "Mia"},
                                   {"nickname", "mia"},
                                   {"avatar", "a.png"},
                                   {"personality", ""},
                                   {"presetId", "lively"},
                                   {"voiceId", ""}});
    db = must(open_agent_db(ours_dir), "open");
    must(init_agent_tables(*db), "init");
    must(create_agent(*db, hub, "a1", "Mia", "mia", "a.png", "", "lively", ""), "agent");
    raw = std::make_unique<Raw>(raw_dir / "agent.db", kAgentSchema);
    raw->exec(
        "INSERT INTO agents (id, name, nickname, avatar, personality, preset_id, voice_id) VALUES "
        "('a1','Mia','mia','a.png','','lively','')");
  };
  // Built once outside the timed bodies, since a page would do this encoding; parsing it again for
  // every call is part of what is measured.
  const std::string args_text =
      json::dump(OJson{{"agentId", "a1"}, {"roomId", nullptr}, {"role", "user"}, {"content", content}});

  auto ours_save = [&] {
    for (int i = 0; i < saves; ++i) must(save_message(*db, std::string("a1"), std::nullopt, "user", content), "save");
  };
  auto ours_save_json = [&] {
    for (int i = 0; i < saves; ++i) {
      Json a = must(json::parse(args_text), "parse");
      // A missing key and an explicit null both become nullopt; roomId is null in these arguments,
      // so the message belongs to the agent alone.
      auto opt = [&](const char* k) {
        return a.contains(k) && !a[k].is_null() ? std::optional<std::string>(a[k].get<std::string>()) : std::nullopt;
      };
      const auto id = must(save_message(*db, opt("agentId"), opt("roomId"), a["role"].get<std::string>(),
                                        a["content"].get<std::string>()),
                           "save");
      std::string out = json::dump(Json(id));
      if (out.empty()) die("dump");
    }
  };
  // The statement is prepared once per body and reset after each insert. No transaction is opened
  // around the loop, so every insert commits on its own. SQLITE_STATIC spares a copy and is valid
  // because the literals and content outlive each step.
  auto raw_save = [&] {
    sqlite3_stmt* st = raw->prepare(kInsertMessage);
    for (int i = 0; i < saves; ++i) {
      sqlite3_bind_text(st, 1, "a1", -1, SQLITE_STATIC);
      sqlite3_bind_null(st, 2);
      sqlite3_bind_text(st, 3, "user", -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 4, content.data(), static_cast<int>(content.size()), SQLITE_STATIC);
      if (sqlite3_step(st) != SQLITE_DONE) die(sqlite3_errmsg(raw->db));
      // volatile keeps the compiler from dropping the value, so fetching the new id stays part of
      // the raw cost.
      volatile auto id = sqlite3_last_insert_rowid(raw->db);
      (void)id;
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
  };
  // Page calls through the dispatcher: the body arrives as JSON text, the answer leaves as JSON
  // text; its reference encodes each new id with the same encoder.
  std::string ours_id_text, raw_id_text;
  auto dispatch_save = [&] {
    for (int i = 0; i < saves; ++i) ours_id_text = app->call("save_message", must(json::parse(args_text), "parse"));
  };
  auto raw_save_out = [&] {
    sqlite3_stmt* st = raw->prepare(kInsertMessage);
    for (int i = 0; i < saves; ++i) {
      sqlite3_bind_text(st, 1, "a1", -1, SQLITE_STATIC);
      sqlite3_bind_null(st, 2);
      sqlite3_bind_text(st, 3, "user", -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 4, content.data(), static_cast<int>(content.size()), SQLITE_STATIC);
      if (sqlite3_step(st) != SQLITE_DONE) die(sqlite3_errmsg(raw->db));
      // Encoding the id here gives the dispatcher a fair reference, because its answer is also
      // JSON text.
      raw_id_text = json::dump(OJson(static_cast<std::int64_t>(sqlite3_last_insert_rowid(raw->db))));
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
  };
  // The order of this list fixes the indexes used just below, so a new body belongs at the end.
  const auto saves_ms = interleaved_ms(reps, fresh, {ours_save, ours_save_json, raw_save, dispatch_save, raw_save_out});
  const double t_save = saves_ms[0], t_save_json = saves_ms[1], t_raw_save = saves_ms[2];
  const double t_dispatch_save = saves_ms[3], t_raw_save_out = saves_ms[4];
  // Each body starts with an empty table whose ids count from 1, so the last id equals the number
  // of saves. After 5000 saves both texts must read "5000".
  const bool save_same = ours_id_text == std::to_string(saves) && raw_id_text == ours_id_text;

  // Loads over the tables both sides just filled.
  fresh();
  // The timed saves wiped the stores before each body, so all three are filled here in one go.
  // Even a quick run stores 500 messages, enough for the limit of 200 to be reached.
  ours_save();
  raw_save();
  dispatch_save();
  std::vector<ChatMessage> ours_rows, raw_rows;
  const std::string load_args = R"({"agentId":"a1","roomId":null,"limit":200})";
  // Every load replaces ours_rows, and the last result is what gets compared with raw_rows later.
  auto ours_load = [&] {
    for (int i = 0; i < loads; ++i) ours_rows = must(load_messages(*db, std::string("a1"), std::nullopt, 200), "load");
  };
  // Page-call form: arguments decoded from JSON text; "+JSON out" also encodes the answer, and
  // its reference encodes the raw rows with the same encoder.
  auto ours_load_args = [&] {
    for (int i = 0; i < loads; ++i) {
      Json a = must(json::parse(load_args), "parse");
      ours_rows =
          must(load_messages(*db, a["agentId"].get<std::string>(), std::nullopt, a["limit"].get<std::uint64_t>()),
               "load");
    }
  };
  std::string ours_text, raw_text;
  auto ours_load_out = [&] {
    for (int i = 0; i < loads; ++i) {
      Json a = must(json::parse(load_args), "parse");
      const auto rows =
          must(load_messages(*db, a["agentId"].get<std::string>(), std::nullopt, a["limit"].get<std::uint64_t>()),
               "load");
      ours_text = json::dump(OJson(rows));
    }
  };
  auto raw_load_once = [&](sqlite3_stmt* st) {
    // Clearing keeps the vector's capacity, so from the second load on the raw side does not grow
    // its array again.
    raw_rows.clear();
    sqlite3_bind_text(st, 1, "a1", -1, SQLITE_STATIC);
    sqlite3_bind_int64(st, 2, 200);
    while (sqlite3_step(st) == SQLITE_ROW)
      raw_rows.push_back({sqlite3_column_int64(st, 0), col_opt(st, 1), col_opt(st, 2), col_opt(st, 3), col_opt(st, 4),
                          col_text(st, 5), col_text(st, 6), col_text(st, 7)});
    // The query gives the newest row first. With 5000 messages it returns ids 5000 down to 4801,
    // and the reversal turns that into 4801 up to 5000, the order expected from load_messages.
    std::reverse(raw_rows.begin(), raw_rows.end());
    sqlite3_reset(st);
  };
  auto raw_load = [&] {
    sqlite3_stmt* st = raw->prepare(kLoadByAgent);
    for (int i = 0; i < loads; ++i) raw_load_once(st);
    sqlite3_finalize(st);
  };
  auto raw_load_out = [&] {
    sqlite3_stmt* st = raw->prepare(kLoadByAgent);
    for (int i = 0; i < loads; ++i) {
      raw_load_once(st);
      raw_text = json::dump(OJson(raw_rows));
    }
    sqlite3_finalize(st);
  };
  // Page call through the dispatcher; its reference is the "+JSON out" one above.
  std::string dispatch_text;
  auto dispatch_load = [&] {
    for (int i = 0; i < loads; ++i) dispatch_text = app->call("load_messages", must(json::parse(load_args), "parse"));
  };
  // Loads leave the tables as they are, so no reset is needed between the bodies.
  auto none = [] {};
  const auto loads_ms =
      interleaved_ms(reps, none, {ours_load, ours_load_args, raw_load, ours_load_out, raw_load_out, dispatch_load});
  const double t_load = loads_ms[0], t_load_json = loads_ms[1], t_raw_load = loads_ms[2];
  const double t_load_out = loads_ms[3], t_raw_load_out = loads_ms[4], t_dispatch_load = loads_ms[5];
  // The stores are filled one after another, and datetime('now') has a resolution of one second,
  // so equal messages can carry different timestamps.
  auto strip_ts = [](std::vector<ChatMessage> v) {
    for (auto& m : v) m.timestamp.clear();
    return v;
  };
  // The encoded answers are compared by length only: timestamps may differ in value but have the
  // same width, so equal rows give texts of equal size.
  const bool same = ours_rows.size() == 200 && strip_ts(ours_rows) == strip_ts(raw_rows) && !ours_text.empty() &&
                    ours_text.size() == raw_text.size();
  // The same rows in the same order, the stores' own timestamps aside.
  auto rows_of = [](const std::string& text) {
    Json j = must(json::parse(text), "parse answer");
    for (auto& m : j) m.erase("timestamp");
    return j;
  };
  // Ids take part in this comparison. They line up because the app's store and the raw one were
  // both filled from empty with the same number of messages.
  const bool dispatch_same = dispatch_text.size() == raw_text.size() && rows_of(dispatch_text).size() == 200 &&
                             rows_of(dispatch_text) == rows_of(raw_text);

  // The direct save rows carry no data check of their own, so they pass true; a save that failed
  // would already have ended the process in must().
  report(label + " save_message x" + std::to_string(saves), t_save, t_raw_save, true);
  report(label + " save_message x" + std::to_string(saves) + " +JSON args", t_save_json, t_raw_save, true);
  report(label + " load_messages(200) x" + std::to_string(loads), t_load, t_raw_load, same);
  report(label + " load_messages(200) x" + std::to_string(loads) + " +JSON args", t_load_json, t_raw_load, same);
  report(label + " load_messages(200) x" + std::to_string(loads) + " +JSON args+out", t_load_out, t_raw_load_out, same);
  report(label + " save_message x" + std::to_string(saves) + " via dispatcher", t_dispatch_save, t_raw_save_out,
         save_same);
  report(label + " load_messages(200) x" + std::to_string(loads) + " via dispatcher", t_dispatch_load, t_raw_load_out,
         dispatch_same);
  // Closes the stores while their directories still exist, before main removes the root.
  db.reset();
  raw.reset();
  app.reset();
}

// ---- B2: clips ----

void bench_clips(const fs::path& root, const std::string& label, int clips, std::size_t clip_bytes, int plays,
                 int reps) {
  // The fixed seed gives the same clips in every run. Random content also makes the clips differ
  // from one another, so each gets its own hash, file and table row.
  std::mt19937_64 rng(42);
  std::vector<std::string> b64;
  for (int i = 0; i < clips; ++i) {
    std::string bytes(clip_bytes, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    b64.push_back(base64::encode(bytes));
  }
  std::unique_ptr<AudioDb> db;
  std::unique_ptr<Raw> raw;
  fs::path ours_dir = root / "ours-clips", raw_dir = root / "raw-clips";
  // Both sides start over with empty tables and no stored files; otherwise a later repetition
  // would find its clips already there and skip the writes.
  auto fresh = [&] {
    db.reset();
    raw.reset();
    fs::remove_all(ours_dir);
    fs::remove_all(raw_dir);
    fs::create_directories(raw_dir / "store");
    db = must(open_audio_db(ours_dir), "open");
    must(init_audio_tables(*db), "init");
    raw = std::make_unique<Raw>(raw_dir / "audio.db", kAudioSchema);
  };
  auto ours_save = [&] {
    for (int i = 0; i < clips; ++i) must(save_audio_file(*db, "c.mp3", b64[i], "csgo", "kill"), "save");
  };
  auto raw_save = [&] {
    sqlite3_stmt* st = raw->prepare(
        "INSERT OR IGNORE INTO audio_file (game, gameevent, hash, original_filename, file_size, enabled) VALUES (?1, "
        "?2, ?3, ?4, ?5, 1)");
    for (int i = 0; i < clips; ++i) {
      const auto bytes = must(base64::decode(b64[i]), "decode");
      // The file is named by the hash of its content, so identical clips share one file and an
      // existing name means that the bytes need not be written again.
      const std::string hex = sha256_hex(bytes);
      const fs::path p = raw_dir / "store" / (hex + ".mp3");
      if (!fs::exists(p)) {
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
      }
      sqlite3_bind_text(st, 1, "csgo", -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 2, "kill", -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 3, hex.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 4, "c.mp3", -1, SQLITE_STATIC);
      sqlite3_bind_int64(st, 5, static_cast<sqlite3_int64>(bytes.size()));
      // A row ignored as a duplicate also ends in SQLITE_DONE, so this check catches real errors
      // only.
      if (sqlite3_step(st) != SQLITE_DONE) die(sqlite3_errmsg(raw->db));
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
  };
  const auto saves_ms = interleaved_ms(reps, fresh, {ours_save, raw_save});
  const double t_save = saves_ms[0], t_raw_save = saves_ms[1];

  fresh();
  // The last timed body ran on freshly wiped stores, so both libraries are filled again before
  // anything is played.
  ours_save();
  raw_save();
  // Does the whole job for one clip: looks up the hash by id, reads the file it names and encodes
  // it as a data URL. The statement is prepared on each call, as a single lookup would do it.
  auto raw_url = [&](std::int64_t id) {
    sqlite3_stmt* st = raw->prepare("SELECT hash FROM audio_file WHERE id = ?1");
    sqlite3_bind_int64(st, 1, id);
    if (sqlite3_step(st) != SQLITE_ROW) die("raw hash");
    const std::string hex = col_text(st, 0);
    sqlite3_finalize(st);
    FILE* f = std::fopen((raw_dir / "store" / (hex + ".mp3")).c_str(), "rb");
    std::string bytes(clip_bytes, '\0');
    // The buffer starts at the known clip size, and the resize cuts it to the bytes actually read.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    return "data:audio/mpeg;base64," + base64::encode(bytes);
  };
  std::string ours_last, raw_last;
  auto ours_play = [&] {
    // Cycles through the ids, which start at 1: with 64 clips, i = 0 plays id 1, i = 63 plays id
    // 64 and i = 64 is back at id 1.
    for (int i = 0; i < plays; ++i) ours_last = must(play_audio_file(*db, 1 + i % clips), "play");
  };
  auto raw_play = [&] {
    for (int i = 0; i < plays; ++i) raw_last = raw_url(1 + i % clips);
  };
  auto ours_random = [&] {
    for (int i = 0; i < plays; ++i) ours_last = must(get_random_voice(*db, "csgo", "kill"), "random");
  };
  // Lives outside the body, so the sequence of picks continues from one repetition to the next
  // instead of repeating.
  std::mt19937_64 pick(7);
  auto raw_random = [&] {
    sqlite3_stmt* st =
        raw->prepare("SELECT hash FROM audio_file WHERE game = ?1 AND gameevent = ?2 AND enabled = 1 ORDER BY id");
    for (int i = 0; i < plays; ++i) {
      std::vector<std::string> pool;
      sqlite3_bind_text(st, 1, "csgo", -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 2, "kill", -1, SQLITE_STATIC);
      while (sqlite3_step(st) == SQLITE_ROW) pool.push_back(col_text(st, 0));
      sqlite3_reset(st);
      // Both ends of the distribution are inclusive, hence size - 1. The pool must hold at least
      // one clip, as size - 1 would wrap around for an empty one; the saves above see to that.
      const std::string& hex = pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(pick)];
      FILE* f = std::fopen((raw_dir / "store" / (hex + ".mp3")).c_str(), "rb");
      std::string bytes(clip_bytes, '\0');
      bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
      std::fclose(f);
      raw_last = "data:audio/mpeg;base64," + base64::encode(bytes);
    }
    sqlite3_finalize(st);
  };
  auto none = [] {};
  const auto play_ms = interleaved_ms(reps, none, {ours_play, raw_play});
  const double t_play = play_ms[0], t_raw_play = play_ms[1];
  // Both loops end on the same id, so the full URLs must match. The size test rules out two equal
  // but empty answers: base64 turns 262,144 bytes into 349,528 characters, well above clip_bytes.
  const bool play_same = ours_last == raw_last && ours_last.size() > clip_bytes;
  const auto random_ms = interleaved_ms(reps, none, {ours_random, raw_random});
  const double t_random = random_ms[0], t_raw_random = random_ms[1];
  // The two sides pick clips independently, so their content cannot be compared. All clips have
  // the same size, though, so any two valid URLs have the same length.
  const bool random_ok = ours_last.rfind("data:audio/mpeg;base64,", 0) == 0 && ours_last.size() == raw_last.size();

  // Gives 64x256KiB for the sizes used in main.
  const std::string n = std::to_string(clips) + "x" + std::to_string(clip_bytes / 1024) + "KiB";
  report(label + " save_audio_file " + n, t_save, t_raw_save, true);
  report(label + " play_audio_file x" + std::to_string(plays), t_play, t_raw_play, play_same);
  report(label + " get_random_voice x" + std::to_string(plays), t_random, t_raw_random, random_ok);
  db.reset();
  raw.reset();
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  std::vector<fs::path> roots;
  for (int i = 1; i < argc; ++i) {
    // --dir may be given several times, and each one adds a root; any use of it replaces the
    // default roots. A --dir without a value after it is ignored, as are unknown arguments.
    if (std::strcmp(argv[i], "--quick") == 0)
      quick = true;
    else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
      roots.emplace_back(argv[++i]);
  }
  // The process id keeps runs that overlap in time out of each other's directories.
  const std::string tag = "velq-store-bench-" + std::to_string(::getpid());
  if (roots.empty()) {
    roots.push_back(fs::temp_directory_path() / tag);
    if (fs::is_directory("/dev/shm")) roots.push_back(fs::path("/dev/shm") / tag);
  }
  // One repetition makes a quick run's median just its single measurement.
  const int reps = quick ? 1 : 7;
  for (const auto& root : roots) {
    fs::create_directories(root);
    // The label follows from the path alone: a root under /dev/shm lies in memory, and any other
    // is printed as [disk].
    const std::string label = root.string().rfind("/dev/shm", 0) == 0 ? "[shm]" : "[disk]";
    bench_messages(root, label, quick ? 500 : 5000, quick ? 50 : 500, reps);
    bench_clips(root, label, 64, 256 * 1024, quick ? 100 : 1000, reps);
    fs::remove_all(root);
  }
  std::printf("%-52s %12s %12s %8s %s\n", "benchmark", "ours ms", "raw ms", "ratio", "check");
  bool all_ok = true;
  for (const auto& r : g_rows) {
    std::printf("%-52s %12.2f %12.2f %8.2f %s\n", r.name.c_str(), r.ours, r.raw, r.ours / r.raw,
                r.ok ? "ok" : "MISMATCH");
    // A mismatch does not stop the printing, so the full table appears before the exit status
    // reports it.
    all_ok = all_ok && r.ok;
  }
  return all_ok ? 0 : 1;
}
