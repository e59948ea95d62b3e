/*
 * Tests the sound clip library: rows in a database that point to files in a store directory, each
 * file named after the SHA-256 of its bytes. Clips go in as base64 through save_audio_file and
 * come back as data URLs from play_audio_file or get_random_voice. Most tests compare both sides,
 * the listed rows and the files on disk, because several rows may share one file. Others plant or
 * remove files and rows directly, or poison the lock, to pin down the exact error texts.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <stdexcept>

#include "base/base64.hpp"
#include "base/crypto.hpp"
#include "store/audio_db.hpp"
#include "store/clip_store.hpp"
#include "temp_dir.hpp"

namespace velq {
namespace {

namespace fs = std::filesystem;

class AudioDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_audio_db(dir.path);
    ASSERT_TRUE(opened) << opened.error();
    db = std::move(*opened);
    ASSERT_TRUE(init_audio_tables(*db));
  }
  fs::path store() const { return dir.path / "downloads" / ".store"; }
  // Needs an earlier successful save: directory_iterator throws when the store directory does not
  // exist. Each regular file adds 1, because the bool converts to a number.
  std::size_t store_files() const {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(store())) n += e.is_regular_file();
    return n;
  }
  // Returns the path of the stored file, or an empty string after a recorded failure.
  std::string save(const std::string& bytes, const std::string& game, const std::string& event,
                   const std::string& name = "a.mp3") {
    auto r = save_audio_file(*db, name, base64::encode(bytes), game, event);
    EXPECT_TRUE(r) << r.error();
    return r.value_or("");
  }
  std::vector<AudioFile> list() {
    auto r = list_audio_files(*db);
    EXPECT_TRUE(r) << r.error();
    return r.value_or(std::vector<AudioFile>{});
  }
  static std::string url(const std::string& bytes) { return "data:audio/mpeg;base64," + base64::encode(bytes); }

  testing::TempDir dir;
  std::unique_ptr<AudioDb> db;
};

TEST_F(AudioDbTest, the_same_bytes_under_one_pair_are_stored_and_filed_once) {
  const std::string p1 = save("clip-bytes", "csgo", "kill", "first.mp3");
  // Same bytes, game and event, but another file name: the call succeeds with the same path and
  // the first name stays on the row.
  const std::string p2 = save("clip-bytes", "csgo", "kill", "second.mp3");
  EXPECT_EQ(p1, p2);
  EXPECT_EQ(p1, (store() / (sha256_hex(std::string_view("clip-bytes")) + ".mp3")).string());
  auto rows = list();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].original_filename, "first.mp3");
  // Counts the decoded bytes, 10 in "clip-bytes", not the longer base64 text.
  EXPECT_EQ(rows[0].file_size, 10);
  EXPECT_EQ(store_files(), 1u);
  OJson j = rows[0];
  EXPECT_EQ(json::dump(j), R"({"id":1,"game":"csgo","gameevent":"kill","original_filename":"first.mp3",)"
                           R"("file_size":10,"enabled":true})");
}

TEST_F(AudioDbTest, a_shared_file_stays_until_its_last_clip_goes) {
  const std::string path = save("shared", "csgo", "kill");
  // Another event makes a second row, but equal bytes have an equal hash, so both rows use one
  // file.
  save("shared", "csgo", "death");
  auto rows = list();
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_TRUE(delete_audio_file(*db, rows[0].id));
  EXPECT_TRUE(fs::exists(path));
  // Deleting the first row must leave the second one playable.
  EXPECT_EQ(play_audio_file(*db, rows[1].id).value(), url("shared"));
  ASSERT_TRUE(delete_audio_file(*db, rows[1].id));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(list().empty());
}

// U+3000 is the ideographic space; it is trimmed like an ASCII blank or tab.
TEST_F(AudioDbTest, game_and_event_are_trimmed_and_blank_becomes_other) {
  struct Case {
    std::string game, event, want_game, want_event;
  } cases[] = {
      {"", "kill", "other", "kill"},
      {"   ", "\u3000kill \t", "other", "kill"},
      {" lol ", "", "lol", "other"},
      {"pubg", "\u3000", "pubg", "other"},
  };
  int n = 0;
  // Each case needs its own bytes: the first two both end up as other/kill, and equal bytes there
  // would be merged into one row.
  for (const auto& c : cases) save("bytes-" + std::to_string(n++), c.game, c.event);
  auto rows = list();
  ASSERT_EQ(rows.size(), std::size(cases));
  // Sets make the comparison independent of list order. Four rows give three distinct pairs, so
  // the row count is checked separately above.
  std::set<std::pair<std::string, std::string>> got, want;
  for (const auto& r : rows) got.insert({r.game, r.gameevent});
  for (const auto& c : cases) want.insert({c.want_game, c.want_event});
  EXPECT_EQ(got, want);
}

TEST_F(AudioDbTest, payload_decoding_accepts_a_data_url_and_refuses_loose_base64) {
  ASSERT_TRUE(
      save_audio_file(*db, "u.mp3", "data:audio/mpeg;base64," + base64::encode(std::string_view("abc")), "g", "e"));
  // "YWJj" is the base64 of "abc": the data URL prefix was removed before decoding and a new one
  // is added on reading.
  EXPECT_EQ(get_random_voice(*db, "g", "e").value(), "data:audio/mpeg;base64,YWJj");
  // In turn: a line break inside the text, a missing padding character, padding in the middle, and
  // a character outside the alphabet after a valid prefix.
  for (const char* bad : {"YWJj\nYWJj", "YWJ", "YW=j", "data:x;base64,Y!Jj"}) {
    auto r = save_audio_file(*db, "b.mp3", bad, "g", "bad");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().rfind("base64 解码失败: ", 0), 0u) << r.error();
  }
  // Still only the file of the first save, so a refused payload leaves nothing in the store.
  EXPECT_EQ(store_files(), 1u);
  // Empty base64: an empty stored file and a clip of size 0.
  ASSERT_TRUE(save_audio_file(*db, "e.mp3", "", "g", "empty"));
  EXPECT_EQ(get_random_voice(*db, "g", "empty").value(), "data:audio/mpeg;base64,");
  // The clip just saved is listed first; the earlier one has 3 bytes and would fail this check.
  EXPECT_EQ(list().front().file_size, 0);
}

TEST_F(AudioDbTest, toggle_play_and_delete_answer_missing_ids_with_their_texts) {
  EXPECT_EQ(toggle_audio_file(*db, 99, true).error(), "文件不存在");
  // Delete and play append the text of the failed row lookup, while toggle reports its own text
  // alone.
  EXPECT_EQ(delete_audio_file(*db, 99).error(), "文件不存在: Query returned no rows");
  EXPECT_EQ(play_audio_file(*db, 99).error(), "文件不存在: Query returned no rows");
  save("x", "g", "e");
  const auto id = list().at(0).id;
  EXPECT_TRUE(toggle_audio_file(*db, id, true));  // the same state still counts as a change
  ASSERT_TRUE(toggle_audio_file(*db, id, false));
  EXPECT_FALSE(list().at(0).enabled);
  // A pair whose only clip is disabled gives the same answer as a pair without clips.
  EXPECT_EQ(get_random_voice(*db, "g", "e").error(), "语音目录为空");
}

TEST_F(AudioDbTest, random_voice_picks_only_enabled_clips_of_the_exact_pair) {
  EXPECT_EQ(get_random_voice(*db, "g", "e").error(), "语音目录为空");
  save("one", "g", "e");
  save("two", "g", "e");
  save("other-pair", "g", "x");
  // Saved with a blank game and therefore filed under "other", which is why a lookup with "" finds
  // nothing below.
  save("blank", "", "e");
  // Id 2 is the clip "two", the second insert into a fresh table.
  ASSERT_TRUE(toggle_audio_file(*db, 2, false));
  // Repeated because the pick is random; a single draw could miss a disabled clip that is still
  // eligible.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(get_random_voice(*db, "g", "e").value(), url("one"));
  EXPECT_EQ(get_random_voice(*db, " g", "e").error(), "语音目录为空");  // no trimming here
  EXPECT_EQ(get_random_voice(*db, "", "e").error(), "语音目录为空");
  ASSERT_TRUE(toggle_audio_file(*db, 2, true));
  std::set<std::string> seen;
  // Stops as soon as both clips have turned up. The bound of 200 keeps a broken pick from looping
  // forever, and with even odds missing one of them that often is practically impossible.
  for (int i = 0; i < 200 && seen.size() < 2; ++i) seen.insert(get_random_voice(*db, "g", "e").value());
  EXPECT_EQ(seen, (std::set<std::string>{url("one"), url("two")}));
}

TEST_F(AudioDbTest, a_store_file_removed_behind_the_library_is_reported_missing) {
  const std::string path = save("vanishing", "g", "e");
  // Only the file goes; the row stays, so both reads find the clip and then fail on its content,
  // naming the digest.
  fs::remove(path);
  const std::string digest = sha256_hex(std::string_view("vanishing"));
  EXPECT_EQ(play_audio_file(*db, 1).error(), "存储文件缺失: " + digest);
  EXPECT_EQ(get_random_voice(*db, "g", "e").error(), "存储文件缺失: " + digest);
}

TEST_F(AudioDbTest, a_stored_hash_that_is_not_a_digest_never_reaches_the_file_system) {
  // A file outside the store that a crafted row would name.
  const fs::path outside = dir.path / "victim.mp3";
  { std::ofstream(outside) << "keep me"; }
  {
    auto conn = db->lock_conn();
    ASSERT_TRUE(
        (*conn)->exec("INSERT INTO audio_file (game, gameevent, hash, original_filename, file_size) "
                      "VALUES ('g', 'e', '../../victim', 'v.mp3', 7)"));
  }
  EXPECT_EQ(play_audio_file(*db, 1).error(), "存储文件缺失: ../../victim");
  EXPECT_EQ(get_random_voice(*db, "g", "e").error(), "存储文件缺失: ../../victim");
  // The delete succeeds for the row, while the file its hash would name stays untouched.
  EXPECT_TRUE(delete_audio_file(*db, 1));
  EXPECT_TRUE(fs::exists(outside));
  // The length is right in both checks; the uppercase digit is refused, so a digest has to be
  // written in lowercase.
  EXPECT_FALSE(is_clip_digest(std::string(64, 'A')));
  EXPECT_TRUE(is_clip_digest(std::string(64, 'f')));
}

TEST(ClipStore, write_if_absent_leaves_existing_files_and_no_temporary_files) {
  testing::TempDir dir;
  // Serves only as a well-formed name. The contents written below do not match it, and
  // write_if_absent does not mind.
  const std::string digest = clip_content_hash(std::span<const std::uint8_t>());
  const fs::path path = clip_store_path(dir.path, digest).value();
  const std::string a = "first", b = "second";
  ASSERT_TRUE(write_if_absent(path, {reinterpret_cast<const std::uint8_t*>(a.data()), a.size()}));
  // An existing target counts as success, and its content is kept.
  ASSERT_TRUE(write_if_absent(path, {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}));
  EXPECT_EQ(read_whole_file(path).value(), "first");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(path.parent_path())) ++entries;
  // A single entry means that no temporary file was left next to the target.
  EXPECT_EQ(entries, 1u);
  // A target whose directory is gone: the error text and nothing left behind.
  const fs::path lost = dir.path / "gone" / (digest + ".mp3");
  auto r = write_if_absent(lost, {reinterpret_cast<const std::uint8_t*>(a.data()), a.size()});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "写入存储文件失败: No such file or directory");
  // The missing parent directory is not created by the write.
  EXPECT_FALSE(fs::exists(lost.parent_path()));
}

TEST(ClipStore, an_unusable_store_directory_fails_reads_and_saves_with_the_directory_text) {
  testing::TempDir dir;
  auto db = open_audio_db(dir.path).value();
  // The database is opened first, and only then is a regular file put where the downloads
  // directory belongs, so the save is the step that fails.
  ASSERT_TRUE(init_audio_tables(*db));
  { std::ofstream(dir.path / "downloads") << "not a directory"; }
  auto r = save_audio_file(*db, "a.mp3", "YWJj", "g", "e");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("创建存储目录失败: ", 0), 0u) << r.error();
  // No row is filed for a clip whose file could not be stored.
  EXPECT_TRUE(list_audio_files(*db)->empty());
}

}  // namespace
}  // namespace velq

namespace velq {
namespace {

TEST(AudioDbOpen, names_the_failing_step_and_a_poisoned_lock_stops_every_command) {
  testing::TempDir dir;
  { std::ofstream(dir.path / "file") << "x"; }
  auto bad_dir = open_audio_db(dir.path / "file" / "sub");
  ASSERT_FALSE(bad_dir);
  EXPECT_EQ(bad_dir.error().rfind("创建数据目录失败: ", 0), 0u) << bad_dir.error();
  // A directory named audio.db lets the directory step pass and makes the database step fail,
  // which has its own prefix.
  std::filesystem::create_directories(dir.path / "d" / "audio.db");
  auto bad_file = open_audio_db(dir.path / "d");
  ASSERT_FALSE(bad_file);
  EXPECT_EQ(bad_file.error().rfind("打开数据库失败: ", 0), 0u) << bad_file.error();

  auto db = open_audio_db(dir.path / "ok").value();
  ASSERT_TRUE(init_audio_tables(*db));
  // Clip 1 exists before the lock is poisoned, so the errors below cannot come from a missing row.
  ASSERT_TRUE(save_audio_file(*db, "a.mp3", "YWJj", "g", "e"));
  try {
    auto conn = db->lock_conn();
    // Unwinding destroys the guard during an exception, which marks the lock as poisoned.
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(init_audio_tables(*db).error(), kPoisonedLock);
  // The payload is valid base64, so the lock is the only thing left to fail.
  EXPECT_EQ(save_audio_file(*db, "b.mp3", "YWJk", "g", "e").error(), kPoisonedLock);
  EXPECT_EQ(list_audio_files(*db).error(), kPoisonedLock);
  EXPECT_EQ(toggle_audio_file(*db, 1, false).error(), kPoisonedLock);
  EXPECT_EQ(delete_audio_file(*db, 1).error(), kPoisonedLock);
  EXPECT_EQ(play_audio_file(*db, 1).error(), kPoisonedLock);
  EXPECT_EQ(get_random_voice(*db, "g", "e").error(), kPoisonedLock);
}

}  // namespace
}  // namespace velq
