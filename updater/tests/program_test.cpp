// The updater program through its real binary, without a display: the command-line checks and the
// "window cannot be created" path.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <random>

#include "fixtures.hpp"
#include "install_journal.hpp"

using namespace velq::updater::test_support;

namespace {

// Both display variables are taken out of the environment, so the result does not depend on the
// machine that runs the tests.
const std::map<std::string, std::optional<std::string>> kNoDisplay = {{"DISPLAY", std::nullopt},
                                                                      {"WAYLAND_DISPLAY", std::nullopt}};

// The program folder and the work folder sit side by side in a temporary folder, and both names
// contain a space, so the paths must survive being passed as arguments. The work folder is only
// named here, not created: its absence or its permissions later show what the updater itself did.
// The client is a copy of the fake client, which records its start in started.log beside it.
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
};

}  // namespace

TEST_F(UpdaterProgram, an_unusable_command_line_exits_1_and_touches_nothing) {
  // The first line is one argument short; the others have five but a process id that cannot be
  // read.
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
    // The folder is still missing, so the arguments were refused before anything was written.
    EXPECT_FALSE(fs::exists(work)) << argv[1];
  }
  EXPECT_FALSE(fs::exists(program_dir / "started.log"));
}

TEST_F(UpdaterProgram, without_a_display_the_run_fails_the_flag_is_written_and_the_client_starts_again) {
  // Files left by an earlier run; the only one in the folder afterwards must be the new flag.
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
  // Cut down to whole seconds like the flag, so a flag written within the same second still passes
  // the lower bound.
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(t0.time_since_epoch()).count();
  EXPECT_GE(std::stoll(flag), secs);
  EXPECT_LE(std::stoll(flag), secs + 60);
  // The client is a process of its own and may write its line after the updater has ended, hence
  // the wait.
  EXPECT_EQ(wait_for_start_line(program_dir / "started.log"), "argc=0\n");
}

TEST_F(UpdaterProgram, a_client_that_cannot_be_started_again_exits_1_with_a_log_line) {
  EXPECT_EQ(run_with({updater, "42", (program_dir / "gone").string(), "https://localhost:1/a.zip", "1", work},
                     kNoDisplay),
            1);
  // The failed start is the only line in the log. The flag is there as well, so it does not depend
  // on the client starting.
  EXPECT_EQ(read_all(work / "updater_error.log"), "启动应用失败: No such file or directory (os error 2)\n");
  EXPECT_TRUE(fs::exists(work / "update_failed.flag"));
}

TEST_F(UpdaterProgram, an_empty_client_path_starts_nothing_and_exits_0) {
  EXPECT_EQ(run_with({updater, "42", "", "https://localhost:1/a.zip", "1", work}, kNoDisplay), 0);
  EXPECT_TRUE(fs::exists(work / "update_failed.flag"));
  struct stat st {};
  ASSERT_EQ(::stat(work.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // a work folder the updater creates is private
}

TEST_F(UpdaterProgram, an_installer_killed_at_any_rename_leaves_a_folder_the_next_start_makes_whole) {
  const std::string probe = env_or_die("VELQ_INSTALL_PROBE_BIN");
  fs::create_directories(program_dir / "lib");
  write_file(program_dir / "lib" / "core.so", "old core");
  write_file(program_dir / "keep.txt", "kept");
  // Taken once the folder is complete, as this is what a rollback has to give back. Folders appear
  // in the map as keys ending in a slash with empty content.
  const auto old_tree = tree_of(program_dir);
  const fs::path pkg = tmp.path / "pkg";
  fs::create_directories(pkg);
  // The packaged program is the fake client itself, so it can be started from the old folder and
  // from the new one.
  std::map<std::string, fs::path> files = {{"tessarine", client}};
  for (const char* f : {"lib/core.so", "lib/extra.so", "plugins/a.so", "plugins/b.so"}) {
    files[f] = pkg / fs::path(f).filename();
    write_file(files[f], std::string("new ") + f);
  }
  ASSERT_TRUE(make_msi(pkg / "update.msi", files));
  auto new_tree = old_tree;
  for (const auto& [f, src] : files) new_tree[f] = read_all(src);
  new_tree["plugins/"] = "";
  constexpr unsigned kRenames = 2 * 2 + 3;  // two files replaced, three added

  // A fixed seed gives the same series of kill points each time, so a failing run can be repeated.
  std::mt19937 rng(20261226);
  std::uniform_int_distribution<unsigned> point(0, kRenames);  // kRenames: after the commit
  for (int run = 0; run < 20; ++run) {
    const unsigned kill_at = point(rng);
    // 128 plus the signal number shows that the probe died from SIGKILL and did not end with a
    // result of its own.
    ASSERT_EQ(run_with({probe, program_dir.string(), (pkg / "update.msi").string(), std::to_string(kill_at)}),
              128 + SIGKILL)
        << kill_at;
    if (run % 2 == 0) {
      // The main program's start.
      auto r = velq::updater::recover_interrupted_install(program_dir);
      ASSERT_TRUE(r) << r.error();
      // A kill at 0 to 6 comes before some rename and must be undone. At 7 every rename is done
      // and the commit is written, so recovery finishes the installation instead.
      EXPECT_EQ(*r, kill_at < kRenames ? velq::updater::Recovery::RolledBack : velq::updater::Recovery::Completed);
    } else {
      // The next updater run (no display: it fails at once, after the recovery, and starts the client).
      fs::remove(program_dir / "started.log");
      EXPECT_EQ(run_with({updater, "42", client, "https://localhost:1/a.zip", "1", work}, kNoDisplay), 0);
      ASSERT_TRUE(wait_until([&] { return fs::exists(program_dir / "started.log"); })) << kill_at;
      // Removed again, because the log lies in the program folder and would show up as a
      // difference in the comparison below.
      fs::remove(program_dir / "started.log");
      EXPECT_FALSE(fs::exists(work / "updater_error.log")) << read_all(work / "updater_error.log");
    }
    EXPECT_EQ(tree_of(program_dir), kill_at < kRenames ? old_tree : new_tree)
        << "run " << run << " killed at " << kill_at;
    std::vector<std::string> beside;  // the work folder aside
    for (const auto& e : fs::directory_iterator(tmp.path))
      if (e.path() != work) beside.push_back(e.path().filename().string());
    // Directory iteration has no fixed order.
    std::sort(beside.begin(), beside.end());
    // Staging happens beside the program folder, so a leftover would show up here.
    EXPECT_EQ(beside, (std::vector<std::string>{"Program Folder", "pkg"})) << "run " << run;
    // Back to the old folder for the next run.
    fs::remove_all(program_dir);
    // Folder keys are skipped when the files are written back, so lib, the only folder in the old
    // tree, is made by hand.
    fs::create_directories(program_dir / "lib");
    for (const auto& [rel, content] : old_tree)
      if (!rel.ends_with("/")) write_file(program_dir / rel, content);
    ::chmod(client.c_str(), 0755);
  }
}
