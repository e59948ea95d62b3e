/*
 * Checks save_tts_audio against real temporary folders. The first test back-dates files to either
 * side of the one-hour limit, then looks at what a store writes, removes and leaves alone. The
 * second covers creating missing parent folders and the error when a folder cannot be made. Ages
 * are set through touch(), so no test has to wait for a file to grow old.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "speech/tts/qwen_tts.hpp"
#include "testing/files.hpp"

using namespace velq;
using namespace velq::tts;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& p, std::chrono::seconds age) {
  std::ofstream(p) << "x";
  const auto t = std::chrono::system_clock::now() - age;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  struct timespec times[2];
  // utimensat takes whole seconds and leftover nanoseconds apart, and sets access time and
  // modification time as a pair.
  times[0].tv_sec = times[1].tv_sec = ns / 1000000000;
  times[0].tv_nsec = times[1].tv_nsec = ns % 1000000000;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

}  // namespace

TEST(TtsCache, a_store_writes_a_uuid_named_file_and_prunes_entries_older_than_an_hour_except_folders) {
  fakes::TempDir app("velq-tts-cache");
  const fs::path cache = app.path() / "tts_cache";
  fs::create_directories(cache / "old_folder");
  touch(cache / "old.mp3", std::chrono::seconds(3601));
  touch(cache / "recent.mp3", std::chrono::seconds(3599));
  touch(cache / "old_folder" / "inner.mp3", std::chrono::seconds(7200));
  // The folder is aged after inner.mp3 is written, because adding an entry renews a folder's
  // modification time. One second past the epoch is far beyond the limit, so age alone cannot
  // explain its survival.
  struct timespec old[2] = {{1, 0}, {1, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (cache / "old_folder").c_str(), old, 0), 0);

  const std::uint8_t bytes[] = {1, 2, 3};
  auto path = save_tts_audio(app.path(), bytes, "opus");
  ASSERT_TRUE(path) << path.error();

  const fs::path written(*path);
  EXPECT_EQ(written.parent_path(), cache);
  EXPECT_EQ(written.extension(), ".opus");
  // A UUID in text form is 32 hex digits and 4 hyphens.
  EXPECT_EQ(written.stem().string().size(), 36u);
  EXPECT_EQ(fs::file_size(written), 3u);
  EXPECT_FALSE(fs::exists(cache / "old.mp3"));
  EXPECT_TRUE(fs::exists(cache / "recent.mp3"));
  EXPECT_TRUE(fs::is_directory(cache / "old_folder"));
  EXPECT_TRUE(fs::exists(cache / "old_folder" / "inner.mp3"));
}

TEST(TtsCache, creates_the_cache_folder_with_its_parents_and_reports_when_it_cannot) {
  fakes::TempDir app("velq-tts-cache");
  auto path = save_tts_audio(app.path() / "a" / "b", std::vector<std::uint8_t>{9}, "mp3");
  ASSERT_TRUE(path) << path.error();
  EXPECT_TRUE(fs::exists(*path));

  // A regular file standing where a parent folder is needed makes creation fail whatever rights
  // the test runs with.
  std::ofstream(app.path() / "file") << "x";
  auto bad = save_tts_audio(app.path() / "file", std::vector<std::uint8_t>{9}, "mp3");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("创建缓存目录失败: ")) << bad.error();
}
