/*
 * Drives the audio database migration over databases built by hand in older layouts and inspects
 * the tables, rows and store files it leaves. A test creates the old tables with raw SQL, runs
 * init_audio_tables and reads the result back as text columns. Several tests run it a second time,
 * because a finished migration must leave the data alone. Error texts and standard error are
 * compared in full, so a change of wording shows up here.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/crypto.hpp"
#include "store/audio_db.hpp"
#include "store/clip_store.hpp"
#include "temp_dir.hpp"

namespace velq {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// The old table has the same name as the new one, so the migration cannot tell the layouts apart
// by name alone.
constexpr const char* kV1 =
    "CREATE TABLE audio_file (id INTEGER PRIMARY KEY AUTOINCREMENT, group_id INTEGER NOT NULL, "
    "stored_path TEXT NOT NULL, original_filename TEXT NOT NULL, created_at TEXT NOT NULL);";
// id is not a key here, which lets a test insert the same group twice.
constexpr const char* kGroups = "CREATE TABLE audio_group (id INTEGER, game TEXT, gameevent TEXT, enabled INTEGER);";
// This layout refers to a clip by hash and stores its size, so importing it needs no file on disk.
constexpr const char* kDownloads =
    "CREATE TABLE download_group (id INTEGER PRIMARY KEY, game TEXT, gameevent TEXT, enabled INTEGER);"
    "CREATE TABLE download_record (id INTEGER PRIMARY KEY, group_id INTEGER, hash TEXT, original_filename TEXT, "
    "file_size INTEGER, created_at TEXT);";

class MigrateTest : public ::testing::Test {
 protected:
  // Opening creates no audio table, which leaves a test free to create audio_file in an older
  // form.
  void SetUp() override { db = open_audio_db(dir.path).value(); }
  void exec(const std::string& sql) {
    auto conn = db->lock_conn();
    auto r = (*conn)->exec(sql.c_str());
    // ASSERT returns from this helper only; the test body carries on after a failed statement.
    ASSERT_TRUE(r) << r.error() << "\n" << sql;
  }
  // One column of a query, each value as text ("NULL" for NULL).
  std::vector<std::string> column(const std::string& sql) {
    auto conn = db->lock_conn();
    std::vector<std::string> out;
    // Declared after conn and therefore destroyed first, so the statement is gone before the
    // connection lock is given up.
    auto st = (*conn)->prepare(sql);
    EXPECT_TRUE(st) << st.error();
    if (!st) return out;
    while (st->step().value_or(false)) out.push_back(st->any_text(0).value_or("NULL"));
    return out;
  }
  // SQLite's own objects, such as the sequence table that AUTOINCREMENT brings, are left out, and
  // sorting makes the list comparable.
  std::vector<std::string> tables() {
    return column(
        "SELECT name FROM sqlite_master WHERE type IN ('table','index') AND name NOT LIKE 'sqlite_%' "
        "ORDER BY name");
  }
  // Runs the migration and returns what it wrote to standard error.
  std::string run_ok() {
    CaptureStderr();
    auto r = init_audio_tables(*db);
    std::string err = GetCapturedStderr();
    EXPECT_TRUE(r) << r.error();
    return err;
  }
  fs::path put(const fs::path& rel, const std::string& bytes) {
    fs::path p = dir.path / rel;
    fs::create_directories(p.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the bytes are written
    // before the path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // Store files are named by the SHA-256 of their content, so clips with equal bytes share one
  // file.
  fs::path stored(const std::string& bytes) {
    return dir.path / "downloads" / ".store" / (sha256_hex(std::string_view(bytes)) + ".mp3");
  }
  // In SQL a NULL operand makes the whole concatenation NULL, so a row with one missing value
  // comes back as plain "NULL".
  std::vector<std::string> clips() {
    return column(
        "SELECT game || '|' || gameevent || '|' || original_filename || '|' || file_size || '|' || "
        "enabled || '|' || created_at FROM audio_file ORDER BY id");
  }

  testing::TempDir dir;
  std::unique_ptr<AudioDb> db;
};

TEST_F(MigrateTest, an_empty_database_gets_table_and_index_and_a_second_run_changes_nothing) {
  EXPECT_EQ(run_ok(), "");
  const auto first = tables();
  EXPECT_EQ(first, (std::vector<std::string>{"audio_file", "idx_audio_file_lookup"}));
  // A clip saved between the two runs would disappear or double if the second run rebuilt the
  // table.
  ASSERT_TRUE(save_audio_file(*db, "a.mp3", "YWJj", "g", "e"));
  EXPECT_EQ(run_ok(), "");
  EXPECT_EQ(tables(), first);
  EXPECT_EQ(clips().size(), 1u);
}

TEST_F(MigrateTest, converts_groups_files_and_archive_in_one_run) {
  const auto hit = put("old/hit.mp3", "HIT").string();
  const auto hit_copy = put("old/hit-copy.mp3", "HIT").string();
  const auto die = put("old/die.mp3", "DIE").string();
  // Group 1 appears twice and the later row wins: ' csgo ' is trimmed to csgo and enabled is 1.
  // The blank game of group 2 becomes other, while its event and its enabled value of 0 are kept.
  exec(std::string(kV1) + kGroups +
       "INSERT INTO audio_group VALUES (1, 'x', 'y', 0), (1, ' csgo ', 'kill', 1), (2, '   ', 'death', 0);");
  exec(
      "INSERT INTO audio_file (group_id, stored_path, original_filename, created_at) VALUES "
      "(1, '" +
      hit +
      "', 'hit.mp3', '2024-01-01 10:00:00'), "
      "(1, '" +
      hit_copy +
      "', 'hit-copy.mp3', '2024-01-01 10:00:01'), "
      "(2, '" +
      die +
      "', 'die.mp3', '2024-01-02 10:00:00'), "
      "(7, '" +
      die + "', 'orphan.mp3', '2024-01-03 10:00:00');");
  // A leftover table under the archive's name must give way; the check below finds the four old
  // rows there instead of the stale one.
  exec("CREATE TABLE audio_file_v1_legacy (stale INTEGER); INSERT INTO audio_file_v1_legacy VALUES (1);");

  EXPECT_EQ(run_ok(), "");
  EXPECT_EQ(clips(), (std::vector<std::string>{
                         "csgo|kill|hit.mp3|3|1|2024-01-01 10:00:00",  // the copy with the same bytes is ignored
                         "other|death|die.mp3|3|0|2024-01-02 10:00:00",
                         "other|other|orphan.mp3|3|1|2024-01-03 10:00:00",  // no such group
                     }));
  EXPECT_TRUE(fs::exists(stored("HIT")));
  EXPECT_TRUE(fs::exists(stored("DIE")));
  EXPECT_EQ(column("SELECT original_filename FROM audio_file_v1_legacy ORDER BY id"),
            (std::vector<std::string>{"hit.mp3", "hit-copy.mp3", "die.mp3", "orphan.mp3"}));
  EXPECT_EQ(column("SELECT COUNT(*) FROM audio_group"), std::vector<std::string>{"3"});
  EXPECT_TRUE(fs::exists(hit));  // legacy files stay where they were
  // Plays the clip through its migrated row; the payload is the base64 form of the three bytes
  // HIT.
  EXPECT_EQ(play_audio_file(*db, 1).value(), "data:audio/mpeg;base64,SElU");

  // Taken after the conversion, so the second run is shown to add neither another archive nor more
  // clips.
  const auto after = tables();
  EXPECT_EQ(run_ok(), "");
  EXPECT_EQ(tables(), after);
  EXPECT_EQ(clips().size(), 3u);
}

TEST_F(MigrateTest, legacy_files_are_found_below_downloads_or_by_name_and_missing_ones_counted) {
  put("downloads/g7/hit.mp3", "MOVED");
  put("downloads/byname.mp3", "BYNAME");
  exec(kV1);  // no audio_group: everything is other/other, enabled
  // Row 1 has a downloads directory in its path, in mixed case, and what follows it, g7/hit.mp3,
  // is looked up below this data directory. Row 2 has none and is found by its original name. Rows
  // 3 and 4 match nothing, which gives the count of 2 in the message.
  exec(
      "INSERT INTO audio_file (group_id, stored_path, original_filename, created_at) VALUES "
      "(1, 'C:\\Users\\p\\AppData\\Roaming\\old\\DownLoads\\g7\\hit.mp3', 'x.mp3', 't1'), "
      "(1, '/gone/elsewhere/whatever.mp3', 'byname.mp3', 't2'), "
      "(1, 'C:\\downloads\\\\nothing.mp3', 'nope.mp3', 't3'), "
      "(1, '/gone/lost.mp3', 'lost.mp3', 't4');");
  EXPECT_EQ(run_ok(), "[audio-db] 同名旧表 2 条记录的原文件已不存在，随归档表保留\n");
  // The old layout has no size column, so 5 and 6 are the lengths of MOVED and BYNAME.
  EXPECT_EQ(clips(), (std::vector<std::string>{"other|other|x.mp3|5|1|t1", "other|other|byname.mp3|6|1|t2"}));
  EXPECT_TRUE(fs::exists(stored("MOVED")));
  // The archive keeps all four rows, including the two that could not be converted.
  EXPECT_EQ(column("SELECT COUNT(*) FROM audio_file_v1_legacy"), std::vector<std::string>{"4"});
}

TEST_F(MigrateTest, the_second_earlier_layout_is_imported_unchanged_only_as_a_pair) {
  exec(kDownloads);
  // The blanks around lol survive, unlike in the first layout, and record 2 is dropped because
  // group 9 does not exist.
  exec(
      "INSERT INTO download_group VALUES (1, ' lol ', 'kill', 0);"
      "INSERT INTO download_record VALUES (1, 1, 'abc', 'a.mp3', 12, 't1'), (2, 9, 'def', 'orphan.mp3', 1, 't2');");
  EXPECT_EQ(run_ok(), "");
  EXPECT_EQ(clips(), std::vector<std::string>{" lol |kill|a.mp3|12|0|t1"});
  // Both source tables are gone once their rows have been imported.
  EXPECT_EQ(tables(), (std::vector<std::string>{"audio_file", "idx_audio_file_lookup"}));

  // One half of the pair on its own is no layout to import, so the table and its row must stay
  // untouched.
  exec(
      "CREATE TABLE download_record (group_id INTEGER, hash TEXT, original_filename TEXT, file_size INTEGER, "
      "created_at TEXT); INSERT INTO download_record VALUES (1, 'x', 'y.mp3', 1, 't');");
  EXPECT_EQ(run_ok(), "");
  EXPECT_EQ(clips().size(), 1u);
  EXPECT_EQ(column("SELECT COUNT(*) FROM download_record"), std::vector<std::string>{"1"});
}

TEST_F(MigrateTest, a_failure_after_the_conversion_leaves_the_old_table_for_the_next_run) {
  const auto hit = put("old/hit.mp3", "HIT").string();
  exec(kV1);
  exec(
      "INSERT INTO audio_file (group_id, stored_path, original_filename, created_at) VALUES "
      "(1, '" +
      hit + "', 'hit.mp3', 't1');");
  // A broken pair of the second layout (no file_size) makes the import fail inside the transaction.
  exec(
      "CREATE TABLE download_group (id INTEGER, game TEXT, gameevent TEXT, enabled INTEGER);"
      "CREATE TABLE download_record (group_id INTEGER, hash TEXT, original_filename TEXT, created_at TEXT);");
  // The conversion of the first layout has already succeeded when the import fails. The rollback
  // gives audio_file its old form back and leaves no archive table.
  auto r = init_audio_tables(*db);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "迁移旧音频库失败: no such column: r.file_size");
  EXPECT_EQ(tables(), (std::vector<std::string>{"audio_file", "download_group", "download_record"}));
  EXPECT_EQ(column("SELECT stored_path FROM audio_file"), std::vector<std::string>{hit});
  EXPECT_TRUE(fs::exists(stored("HIT")));  // store files written before the failure stay

  // With half of the pair gone there is nothing to import, so the same old table now converts
  // completely.
  exec("DROP TABLE download_record;");
  EXPECT_EQ(run_ok(), "");
  EXPECT_EQ(clips(), std::vector<std::string>{"other|other|hit.mp3|3|1|t1"});
  EXPECT_EQ(column("SELECT COUNT(*) FROM audio_file_v1_legacy"), std::vector<std::string>{"1"});
}

TEST_F(MigrateTest, a_null_in_a_legacy_row_fails_the_run_before_anything_changes) {
  exec(
      "CREATE TABLE audio_file (group_id INTEGER, stored_path TEXT, original_filename TEXT, created_at TEXT);"
      "INSERT INTO audio_file VALUES (1, NULL, 'a.mp3', 't');");
  // The index in the message counts from 0, so 1 is the second column read.
  auto r = init_audio_tables(*db);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "读取旧音频表失败: Invalid column type Null at index: 1, name: stored_path");
  // Now both tables hold a NULL and the group error is the one reported, so groups are read before
  // files.
  exec(std::string(kGroups) + "INSERT INTO audio_group VALUES (1, NULL, 'e', 1);");
  EXPECT_EQ(init_audio_tables(*db).error(), "读取旧音频分组失败: Invalid column type Null at index: 1, name: game");
  // No index and no archive table: the run stopped while still reading.
  EXPECT_EQ(tables(), (std::vector<std::string>{"audio_file", "audio_group"}));
}

}  // namespace
}  // namespace velq
