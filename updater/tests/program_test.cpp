// The updater program through its real binary, without a display: the command-line checks and the
// "window cannot be created" path.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fixtures.hpp"

using namespace velq::updater::test_support;

namespace {

const std::map<std::string, std::optional<std::string>> kNoDisplay = {
    {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};

struct UpdaterProgram : ::testing::Test {
  TempDir tmp;
  fs::path work, program_dir, client;
  std::string updater = env_or_die("VELQ_UPDATER_BIN");
  void SetUp() override {
    work = tmp.path / "velq update";
    program_dir = tmp.path / "Program Folder";
    fs::create_directories(program_dir);
    client = program_dir / "tessarine";
    fs::copy_file(env_or_die("VELQ_FAKE_CLIENT_BIN"), client);
  }
  std::string started() const { return read_all(program_dir / "started.log"); }
};

}  // namespace

TEST_F(UpdaterProgram, an_unusable_command_line_exits_1_and_touches_nothing) {
  const std::vector<std::vector<std::string>> lines = {
      {updater, "1", client, "https://localhost:1/a.zip", "1.2.4"},
      {updater, "abc", client, "https://localhost:1/a.zip", "1.2.4", work},
      {updater, "-1", client, "https://localhost:1/a.zip", "1.2.4", work},
      {updater, "4294967296", client, "https://localhost:1/a.zip", "1.2.4", work},
      {updater, "", client, "https://localhost:1/a.zip", "1.2.4", work},
      {updater, "+", client, "https://localhost:1/a.zip", "1.2.4", work},
  };
  for (const auto& argv : lines) {
    EXPECT_EQ(run_with(argv, kNoDisplay), 1) << argv[1];
    EXPECT_FALSE(fs::exists(work)) << argv[1];
  }
  EXPECT_FALSE(fs::exists(program_dir / "started.log"));
}

TEST_F(UpdaterProgram, without_a_display_the_run_fails_the_flag_is_written_and_the_client_starts_again) {
  fs::create_directories(work);
  for (const char* f : {"update_url.txt", "update_version.txt", "update.zip", "update.msi", "updater_error.log"})
    write_file(work / f, "old");
  const auto t0 = std::chrono::system_clock::now();
  EXPECT_EQ(run_with({updater, "+42", client, "https://localhost:1/a.zip", "v1.2.4", work, "sixth"}, kNoDisplay), 0);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(work)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, (std::vector<std::string>{"update_failed.flag"}));  // no log line on this path
  const std::string flag = read_all(work / "update_failed.flag");
  ASSERT_FALSE(flag.empty());
  EXPECT_EQ(flag.find_first_not_of("0123456789"), std::string::npos) << flag;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(t0.time_since_epoch()).count();
  EXPECT_GE(std::stoll(flag), secs);
  EXPECT_LE(std::stoll(flag), secs + 60);
  ASSERT_TRUE(wait_until([&] { return fs::exists(program_dir / "started.log"); }));
  EXPECT_EQ(started(), "argc=0\n");
}

TEST_F(UpdaterProgram, a_client_that_cannot_be_started_again_exits_1_with_a_log_line) {
  EXPECT_EQ(run_with({updater, "42", (program_dir / "gone").string(), "https://localhost:1/a.zip", "1", work}, kNoDisplay), 1);
  EXPECT_EQ(read_all(work / "updater_error.log"), "启动应用失败: No such file or directory (os error 2)\n");
  EXPECT_TRUE(fs::exists(work / "update_failed.flag"));
}

TEST_F(UpdaterProgram, an_empty_client_path_starts_nothing_and_exits_0) {
  EXPECT_EQ(run_with({updater, "42", "", "https://localhost:1/a.zip", "1", work}, kNoDisplay), 0);
  EXPECT_TRUE(fs::exists(work / "update_failed.flag"));
  struct stat st{};
  ASSERT_EQ(::stat(work.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // a work folder the updater creates is private
}
