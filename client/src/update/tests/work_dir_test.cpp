/*
 * Exercises the update work directory, the hand-off files and the check-error log on a real file
 * system. The tests take their folders and file helpers from the UpdateTest fixture, then change
 * the environment or plant files, links and directories before the call. Outcomes are judged by
 * reading back modes, contents and error texts.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "update_fixture.hpp"

using namespace velq::update;
using namespace velq::update::test;

TEST_F(UpdateTest, work_dir_is_private_to_this_user) {
  EXPECT_EQ(work_, runtime_ / "velq_update");
  struct stat st;
  // lstat does not follow links, so a symbolic link at this path would fail the directory check
  // below.
  ASSERT_EQ(::lstat(work_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST_F(UpdateTest, work_dir_falls_back_to_a_per_user_temp_folder) {
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
  auto d = update_work_dir();
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(*d, root_ / "tmp" / ("velq_update-" + std::to_string(::geteuid())));
}

TEST_F(UpdateTest, work_dir_refuses_a_link_or_a_file_in_its_place_and_tightens_loose_modes) {
  fs::remove_all(work_);
  fs::create_directories(root_ / "elsewhere");
  // The link leads to a real directory, so only a check that does not follow links can refuse it.
  fs::create_directory_symlink(root_ / "elsewhere", work_);
  auto linked = update_work_dir();
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().rfind("创建更新目录失败: ", 0), 0u) << linked.error();

  fs::remove(work_);
  plant(work_, "x");
  EXPECT_FALSE(update_work_dir());

  fs::remove(work_);
  // The umask can strip bits from mkdir's mode; the chmod after it makes the folder really 0777.
  ASSERT_EQ(::mkdir(work_.c_str(), 0777), 0);
  ::chmod(work_.c_str(), 0777);
  ASSERT_TRUE(update_work_dir());
  struct stat st;
  ::lstat(work_.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(UpdateTest, handoff_files_hold_the_normalised_address_and_trimmed_version_without_line_breaks) {
  ASSERT_TRUE(write_update_handoff(work_, {" v2.8.0 \n", "notes", "HTTPS://FILES.TEST:443/brelmondix/pkg/App.ZIP"},
                                   "files.test"));
  // The default port goes and scheme and host are lowered, but the path keeps its case.
  EXPECT_EQ(file(kUrlFile), "https://files.test/brelmondix/pkg/App.ZIP");
  EXPECT_EQ(file(kVersionFile), "v2.8.0");
  // Replacing: a second hand-off overwrites both whole.
  ASSERT_TRUE(write_update_handoff(work_, {"3", "", kPkg}, "files.test"));
  EXPECT_EQ(file(kUrlFile), kPkg);
  EXPECT_EQ(file(kVersionFile), "3");
}

TEST_F(UpdateTest, an_untrusted_package_changes_no_file) {
  plant(work_ / kUrlFile, "old");
  // Host and prefix are right; the .msi ending alone breaks the rule.
  auto r = write_update_handoff(work_, {"9.0.0", "", "https://files.test/brelmondix/x.msi"}, "files.test");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "更新地址不受信任");
  EXPECT_EQ(file(kUrlFile), "old");
  EXPECT_FALSE(file(kVersionFile));
  EXPECT_EQ(write_update_handoff(work_, {"9.0.0", "", "::"}, "files.test").error(), "更新地址无效");
}

TEST_F(UpdateTest, a_handoff_write_failure_names_the_cause) {
  fs::create_directory(work_ / kVersionFile);  // the second write cannot replace a directory
  auto r = write_update_handoff(work_, {"9.0.0", "", kPkg}, "files.test");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("写入更新信息失败: ", 0), 0u) << r.error();
  EXPECT_EQ(file(kUrlFile), kPkg);  // the first file stays written
}

TEST_F(UpdateTest, check_error_log_holds_only_the_latest_stamped_message) {
  write_check_error("first");
  write_check_error("检查更新失败: second");
  auto text = file(kCheckErrorFile);
  ASSERT_TRUE(text);
  // regex_match must cover the whole text, so a leftover "first" or a trailing line break would
  // fail here.
  EXPECT_TRUE(std::regex_match(*text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d 检查更新失败: second)"))) << *text;
}

TEST_F(UpdateTest, check_error_log_does_not_follow_a_planted_link) {
  plant(root_ / "victim", "keep");
  fs::create_symlink(root_ / "victim", work_ / kCheckErrorFile);
  write_check_error("boom");
  EXPECT_EQ(slurp(root_ / "victim"), "keep");
}
