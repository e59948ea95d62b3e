/*
 * Keeps audio clips as files named by content hash, with an SQLite table that files each clip
 * under a game and an event. Saving writes the file first and the row second, while deleting
 * removes the row first and the file only when no other row has its hash. init_audio_tables must
 * run after open_audio_db and before the other commands; it creates the table and also converts
 * rows from older layouts. Playback looks up a hash and reads the clip back as a data URL.
 */
#include "store/audio_db.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <system_error>

#include "base/base64.hpp"
#include "base/unicode.hpp"
#include "store/clip_store.hpp"

namespace velq {

namespace fs = std::filesystem;

namespace {

// The UNIQUE constraint lets the same content sit under several events, yet only once under each;
// the OR IGNORE inserts rely on it to skip repeats. The index covers the columns that kRandomPool
// filters on.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS audio_file ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "game TEXT NOT NULL, "
    "gameevent TEXT NOT NULL, "
    "hash TEXT NOT NULL, "
    "original_filename TEXT NOT NULL, "
    "file_size INTEGER NOT NULL, "
    "enabled INTEGER NOT NULL DEFAULT 1, "
    "created_at TEXT NOT NULL DEFAULT (datetime('now')), "
    "UNIQUE(game, gameevent, hash));"
    "CREATE INDEX IF NOT EXISTS idx_audio_file_lookup ON audio_file(game, gameevent, enabled);";

// An older archive is dropped first because RENAME fails when the target name is taken.
constexpr const char* kArchiveBatch =
    "DROP TABLE IF EXISTS audio_file_v1_legacy; ALTER TABLE audio_file RENAME TO audio_file_v1_legacy;";
// Unlike kInsertClip, this carries over the enabled flag and created_at, so migrated clips keep
// their state and their place in the listing.
constexpr const char* kInsertMigrated =
    "INSERT OR IGNORE INTO audio_file (game, gameevent, hash, original_filename, file_size, enabled, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char* kCountDownloadTables =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('download_group', 'download_record')";
// The enabled flag comes from the group, so each record inherits its group's state. Both tables
// are dropped at the end, so a later start finds none and skips the import.
constexpr const char* kImportDownloads =
    "INSERT OR IGNORE INTO audio_file (game, gameevent, hash, original_filename, file_size, enabled, created_at) "
    "SELECT g.game, g.gameevent, r.hash, r.original_filename, r.file_size, g.enabled, r.created_at "
    "FROM download_record r JOIN download_group g ON g.id = r.group_id; "
    "DROP TABLE download_record; "
    "DROP TABLE download_group;";

// Saving a clip again under the same game and event changes nothing: the existing row keeps its
// filename, its date and its enabled flag.
constexpr const char* kInsertClip =
    "INSERT OR IGNORE INTO audio_file (game, gameevent, hash, original_filename, file_size, enabled) "
    "VALUES (?1, ?2, ?3, ?4, ?5, 1)";
constexpr const char* kListClips =
    "SELECT id, game, gameevent, original_filename, file_size, enabled FROM audio_file "
    "ORDER BY created_at DESC, id DESC";
constexpr const char* kToggleClip = "UPDATE audio_file SET enabled = ?1 WHERE id = ?2";
constexpr const char* kClipHash = "SELECT hash FROM audio_file WHERE id = ?1";
constexpr const char* kDeleteClip = "DELETE FROM audio_file WHERE id = ?1";
constexpr const char* kHashInUse = "SELECT COUNT(*) > 0 FROM audio_file WHERE hash = ?1";
constexpr const char* kRandomPool =
    "SELECT hash FROM audio_file WHERE game = ?1 AND gameevent = ?2 AND enabled = 1 ORDER BY id";

struct LegacyGroup {
  std::string game, gameevent;
  bool enabled = true;
};
struct LegacyClipRow {
  std::int64_t group_id = 0;
  std::string stored_path, original_filename, created_at;
};
struct MigratedClip {
  std::string game, gameevent, hash, original_filename, created_at;
  std::uint64_t file_size = 0;
  bool enabled = true;
};

// Borrows the memory of s, so the string must outlive the returned span.
std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Trimmed of Unicode white space; "other" when nothing remains.
std::string filed_under(std::string_view s) {
  const auto t = unicode::trim(s);
  return t.empty() ? std::string("other") : std::string(t);
}

// A lookup error counts as absent, which makes resolve_legacy_file move on to its next candidate.
bool anything_at(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  // The length check also keeps b[i] in range below. Only A to Z are folded; bytes of multi-byte
  // UTF-8 characters are compared as they are.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lo = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lo(a[i]) != lo(b[i])) return false;
  }
  return true;
}

// Where the file of a legacy row lies now: its recorded path, else below <data>/downloads under
// the components that followed "downloads" in it, else <data>/downloads/<original_filename>.
std::optional<fs::path> resolve_legacy_file(const fs::path& data_dir, const LegacyClipRow& row) {
  if (anything_at(row.stored_path)) return fs::path(row.stored_path);
  std::vector<std::string_view> parts;
  std::string_view s = row.stored_path;
  std::size_t start = 0;
  // Splits on both separators, since a recorded Windows path would not be split at its backslashes
  // by fs::path on other systems. The loop runs to i == s.size() so that the last component is
  // added too.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '\\' || s[i] == '/') {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  // For "C:\old\Downloads\cs\a.mp3" the match is at index 2, and the candidate becomes
  // <data>/downloads/cs/a.mp3. Only the first "downloads" component is tried; after a miss the
  // search falls through to the plain filename.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!iequals_ascii(parts[i], "downloads")) continue;
    fs::path cand = data_dir / "downloads";
    bool any = false;
    for (std::size_t k = i + 1; k < parts.size(); ++k) {
      if (parts[k].empty()) continue;
      cand /= std::string(parts[k]);
      any = true;
    }
    if (any && anything_at(cand)) return cand;
    break;
  }
  fs::path by_name = data_dir / "downloads" / row.original_filename;
  if (anything_at(by_name)) return by_name;
  return std::nullopt;
}

Result<std::vector<std::string>> column_names(sql::Db& conn, const char* table) {
  auto st = TRY(conn.prepare(fmt::format("PRAGMA table_info({})", table)));
  std::vector<std::string> names;
  while (TRY(st.step())) names.push_back(TRY(st.any_text(1)));
  return names;
}

Result<std::map<std::int64_t, LegacyGroup>> read_legacy_groups(sql::Db& conn) {
  std::map<std::int64_t, LegacyGroup> groups;
  auto st = TRY(conn.prepare("SELECT id, game, gameevent, enabled FROM audio_group"));
  while (TRY(st.step())) {
    const auto id = TRY(st.int64(0));
    groups[id] = LegacyGroup{TRY(st.text(1)), TRY(st.text(2)), TRY(st.int64(3)) != 0};
  }
  return groups;
}

// Collects all rows before returning, so no read is still open on the table when it is later
// renamed.
Result<std::vector<LegacyClipRow>> read_legacy_clips(sql::Db& conn) {
  std::vector<LegacyClipRow> rows;
  auto st = TRY(conn.prepare("SELECT group_id, stored_path, original_filename, created_at FROM audio_file"));
  while (TRY(st.step())) rows.push_back({TRY(st.int64(0)), TRY(st.text(1)), TRY(st.text(2)), TRY(st.text(3))});
  return rows;
}

// The earlier layout: every readable legacy file goes into the store; the rows come back as
// clips of the current layout. Touches no table.
Result<std::vector<MigratedClip>> convert_legacy(sql::Db& conn, const fs::path& data_dir) {
  // Stays empty when there is no audio_group table; every clip is then filed as "other"/"other"
  // and enabled.
  std::map<std::int64_t, LegacyGroup> groups;
  if (TRY(table_exists(conn, "audio_group"))) {
    auto g = read_legacy_groups(conn);
    if (!g) return Errf("读取旧音频分组失败: {}", g.error());
    groups = std::move(*g);
  }
  auto rows = read_legacy_clips(conn);
  if (!rows) return Errf("读取旧音频表失败: {}", rows.error());

  std::vector<MigratedClip> clips;
  std::size_t missing = 0;
  for (const auto& row : *rows) {
    const auto file = resolve_legacy_file(data_dir, row);
    // The empty error only gives both branches the same type. A file that was not found and one
    // that cannot be read are handled alike: the row is counted, skipped and left to the archived
    // table.
    auto bytes = file ? read_whole_file(*file) : Result<std::string>(Err(""));
    if (!bytes) {
      ++missing;
      continue;
    }
    std::string digest = clip_content_hash(as_bytes(*bytes));
    // In contrast to a missing source file, a failure to store the copy ends the whole conversion,
    // so the old table is not archived with clips lost on the way.
    const fs::path target = TRY(clip_store_path(data_dir, digest));
    TRY(write_if_absent(target, as_bytes(*bytes)));
    LegacyGroup group{"other", "other", true};
    if (auto it = groups.find(row.group_id); it != groups.end()) group = it->second;
    clips.push_back({filed_under(group.game), filed_under(group.gameevent), std::move(digest), row.original_filename,
                     row.created_at, bytes->size(), group.enabled});
  }
  if (missing > 0) fmt::print(stderr, "[audio-db] 同名旧表 {} 条记录的原文件已不存在，随归档表保留\n", missing);
  return clips;
}

Result<void> insert_migrated(sql::Db& conn, const std::vector<MigratedClip>& clips) {
  // Prepared once and run for each clip. The reset at the end of the loop is required, because
  // SQLite refuses new bindings on a statement that has been stepped and not reset. Clips with
  // equal game, event and hash collapse into the first one.
  auto st = TRY(conn.prepare(kInsertMigrated));
  for (const auto& c : clips) {
    TRY(st.bind(1, std::string_view(c.game)));
    TRY(st.bind(2, std::string_view(c.gameevent)));
    TRY(st.bind(3, std::string_view(c.hash)));
    TRY(st.bind(4, std::string_view(c.original_filename)));
    TRY(st.bind(5, static_cast<std::int64_t>(c.file_size)));
    TRY(st.bind(6, std::int64_t{c.enabled ? 1 : 0}));
    TRY(st.bind(7, std::string_view(c.created_at)));
    TRY(st.run());
    st.reset();
  }
  return {};
}

// One generator per thread, so drawing a number needs no lock of its own.
thread_local std::mt19937_64 t_rng{std::random_device{}()};

// Expects the caller to hold the connection lock. An unknown id comes back as an error, which the
// callers prefix with their own text.
Result<std::string> clip_hash_of(sql::Db& conn, std::int64_t id) {
  auto st = TRY(conn.cached(kClipHash));
  TRY(st.bind(1, id));
  if (!TRY(st.step())) return Err("Query returned no rows");
  return st.text(0);
}

}  // namespace

Result<std::unique_ptr<AudioDb>> open_audio_db(const fs::path& data_dir) {
  const fs::path file = data_dir / "audio.db";
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return Errf("创建数据目录失败: {}", ec.message());
  auto db = sql::Db::open(file);
  if (!db) return Errf("打开数据库失败: {}", db.error());
  if (auto r = db->exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"); !r) {
    db->close();
    return Errf("初始化数据库失败: {}", r.error());
  }
  return std::make_unique<AudioDb>(data_dir, std::move(*db));
}

Result<bool> table_exists(sql::Db& conn, const std::string& name) {
  // The lambda lets one message cover failures of preparing, binding and stepping alike.
  auto count = [&]() -> Result<std::int64_t> {
    auto st = TRY(conn.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1"));
    TRY(st.bind(1, std::string_view(name)));
    if (!TRY(st.step())) return Err("Query returned no rows");
    return st.int64(0);
  }();
  if (!count) return Errf("检查表 {} 失败: {}", name, count.error());
  return *count > 0;
}

// Steps, all under the lock:
//  1. An audio_file lacking any of game, gameevent, hash, file_size, enabled has the earlier layout.
//  2. Its readable files go into the store and its rows become MigratedClips (no table touched).
//  3. In one transaction: the old table is archived as audio_file_v1_legacy (replacing an older
//     archive), the current table and index are created, the clips inserted, and a complete pair
//     download_group + download_record imported and dropped.
// Archiving inside the transaction means a failure anywhere leaves the old table in place, and
// the next run converts again (store files already written are not written twice).
Result<void> init_audio_tables(AudioDb& db) {
  auto conn = TRY(db.lock_conn());
  sql::Db& c = *conn;

  bool earlier_layout = false;
  if (TRY(table_exists(c, "audio_file"))) {
    auto names = column_names(c, "audio_file");
    if (!names) return Errf("读取表 {} 结构失败: {}", "audio_file", names.error());
    // One absent column is enough to mark the earlier layout. A table created by kSchema has all
    // five, so a repeated run converts nothing.
    for (const char* need : {"game", "gameevent", "hash", "file_size", "enabled"})
      if (std::find(names->begin(), names->end(), need) == names->end()) earlier_layout = true;
  }
  std::vector<MigratedClip> migrated;
  // Runs before the transaction begins, so reading and copying files does not hold it open.
  if (earlier_layout) migrated = TRY(convert_legacy(c, db.data_dir()));

  auto tx = sql::Tx::begin(c);
  if (!tx) return Errf("开启迁移事务失败: {}", tx.error());
  if (earlier_layout) {
    if (auto r = c.exec(kArchiveBatch); !r) return Errf("归档同名旧表失败: {}", r.error());
  }
  // Has to follow the archiving: with the old table still under its name, IF NOT EXISTS would skip
  // the creation and the inserts below would meet the old columns.
  if (auto r = c.exec(kSchema); !r) return Errf("建表失败: {}", r.error());
  if (!migrated.empty()) {
    if (auto r = insert_migrated(c, migrated); !r) return Errf("回收同名旧表失败: {}", r.error());
  }
  // The statement ends with the lambda. It is stepped once and not to its end, and SQLite refuses
  // to drop a table while a read is still pending on the connection.
  auto count = [&]() -> Result<std::int64_t> {
    auto st = TRY(c.prepare(kCountDownloadTables));
    if (!TRY(st.step())) return Err("Query returned no rows");
    return st.int64(0);
  }();
  if (!count) return Errf("检查旧表失败: {}", count.error());
  // A count of 1 means half of the pair is gone; the join could not run, so the remaining table is
  // left alone.
  if (*count == 2) {
    if (auto r = c.exec(kImportDownloads); !r) return Errf("迁移旧音频库失败: {}", r.error());
  }
  if (auto r = tx->commit(); !r) return Errf("提交迁移失败: {}", r.error());
  return {};
}

Result<void> init_audio_db(AudioDb& db) { return init_audio_tables(db); }

Result<std::string> save_audio_file(AudioDb& db, const std::string& filename, const std::string& data_base64,
                                    const std::string& game, const std::string& gameevent) {
  std::string_view payload = data_base64;
  // Accepts a bare Base64 text or a data URL. In "data:audio/mp3;base64,SUQz" the marker starts at
  // 15, so 22 characters are removed and "SUQz" remains.
  if (const auto at = payload.find("base64,"); at != std::string_view::npos) payload.remove_prefix(at + 7);
  auto bytes = base64::decode(payload);
  if (!bytes) return Errf("base64 解码失败: {}", bytes.error());
  const std::string digest = clip_content_hash(*bytes);
  const fs::path target = TRY(clip_store_path(db.data_dir(), digest));
  // The file is written before the row, so a row is not added for content that failed to reach the
  // store. Hashing and disk work also happen before the lock is taken.
  TRY(write_if_absent(target, *bytes));

  auto conn = TRY(db.lock_conn());
  auto inserted = [&]() -> Result<void> {
    auto st = TRY(conn->cached(kInsertClip));
    TRY(st.bind(1, std::string_view(filed_under(game))));
    TRY(st.bind(2, std::string_view(filed_under(gameevent))));
    TRY(st.bind(3, std::string_view(digest)));
    TRY(st.bind(4, std::string_view(filename)));
    TRY(st.bind(5, static_cast<std::int64_t>(bytes->size())));
    return st.run();
  }();
  if (!inserted) return Errf("保存记录失败: {}", inserted.error());
  // Returned for a repeated clip as well, since equal content leads to the same path.
  return unicode::to_valid_utf8(target.native());
}

Result<std::vector<AudioFile>> list_audio_files(AudioDb& db) {
  auto conn = TRY(db.lock_conn());
  // created_at has a resolution of one second, so the query uses the higher id first among clips
  // saved within the same second.
  auto st = TRY(conn->cached(kListClips));
  std::vector<AudioFile> out;
  while (TRY(st.step())) {
    out.push_back(AudioFile{TRY(st.int64(0)), TRY(st.text(1)), TRY(st.text(2)), TRY(st.text(3)), TRY(st.int64(4)),
                            TRY(st.int64(5)) != 0});
  }
  return out;
}

Result<void> toggle_audio_file(AudioDb& db, std::int64_t id, bool enabled) {
  auto conn = TRY(db.lock_conn());
  auto st = TRY(conn->cached(kToggleClip));
  TRY(st.bind(1, std::int64_t{enabled ? 1 : 0}));
  TRY(st.bind(2, id));
  TRY(st.run());
  // The id is the primary key, so the count is 0 or 1. Setting a clip to the state it already has
  // still counts as 1 and succeeds.
  if (conn->changes() != 1) return Err("文件不存在");
  return {};
}

Result<void> delete_audio_file(AudioDb& db, std::int64_t id) {
  // The hash is copied out before the delete because the row is what links the id to its file.
  // Lookup and delete share one lock scope, so no other command on this connection can come
  // between them.
  std::string digest;
  {
    auto conn = TRY(db.lock_conn());
    auto hash = clip_hash_of(*conn, id);
    if (!hash) return Errf("文件不存在: {}", hash.error());
    digest = std::move(*hash);
    auto st = TRY(conn->cached(kDeleteClip));
    TRY(st.bind(1, id));
    TRY(st.run());
  }
  {
    auto conn = db.lock_conn();
    // The row is already deleted at this point, so a lock failure is only logged and the call
    // still succeeds; the file stays in the store.
    if (!conn) {
      fmt::print(stderr, "[audio_db] orphan cleanup lock error: {}\n", conn.error());
      return {};
    }
    // A failed check keeps the file: another clip may still name it.
    auto in_use = [&]() -> Result<bool> {
      auto st = TRY((*conn)->cached(kHashInUse));
      TRY(st.bind(1, std::string_view(digest)));
      if (!TRY(st.step())) return true;
      return TRY(st.int64(0)) != 0;
    }();
    // If the same content is filed under two events, deleting the first clip leaves one row with
    // the hash and the file stays; deleting the second brings the count to 0 and the file goes.
    if (!in_use || *in_use) return {};
  }
  if (auto path = clip_store_path(db.data_dir(), digest)) {
    std::error_code ec;
    // An error from the removal is ignored, as the clip is already gone from the table.
    fs::remove(*path, ec);
  }
  return {};
}

Result<std::string> play_audio_file(AudioDb& db, std::int64_t id) {
  // The inner scope releases the lock before the file is read, so a large clip does not hold up
  // other commands.
  std::string digest;
  {
    auto conn = TRY(db.lock_conn());
    auto hash = clip_hash_of(*conn, id);
    if (!hash) return Errf("文件不存在: {}", hash.error());
    digest = std::move(*hash);
  }
  return read_clip_data_url(db.data_dir(), digest);
}

Result<std::string> get_random_voice(AudioDb& db, const std::string& game, const std::string& gameevent) {
  auto conn = TRY(db.lock_conn());
  auto st = TRY(conn->cached(kRandomPool));
  // Both names are compared exactly as passed, so they must equal the stored form, which
  // save_audio_file has trimmed and, when blank, replaced by "other".
  TRY(st.bind(1, std::string_view(game)));
  TRY(st.bind(2, std::string_view(gameevent)));
  std::vector<std::string> pool;
  while (TRY(st.step())) {
    // A row whose hash cannot be read is left out of the draw instead of failing the call, unlike
    // in list_audio_files.
    if (auto h = st.text(0)) pool.push_back(std::move(*h));
  }
  // Must precede the distribution: with an empty pool, size() - 1 would wrap to the largest
  // size_t. Its bounds are inclusive, so three clips give indices 0 to 2, each equally likely.
  if (pool.empty()) return Err("语音目录为空");
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  return read_clip_data_url(db.data_dir(), pool[pick(t_rng)]);
}

}  // namespace velq
