/*
 * Exercises both ends of an update hand-off: exit_for_update, which fetches a manifest and stores
 * the accepted address and version, and install_on_exit, which reads them back and launches the
 * updater. The two share no memory here, just the files in the work directory, so a test can plant
 * those files itself or let the first call write them. A launched updater is a separate process,
 * so its arguments and descriptors come back through a record file that wait_for_record polls.
 * Refusals are checked through the error log or the returned error, plus the absence of a record
 * or of hand-off files.
 */
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "base/time.hpp"

#include "update/handoff.hpp"
#include "update_fixture.hpp"

using namespace std::chrono_literals;
using namespace velq::update;
using namespace velq::update::test;

namespace {

// Serves as the installed version throughout: 2.8.0 and 9.0.0 count as updates, while 2.7.1 itself
// and v2.6.0 do not.
constexpr const char* kApp = "2.7.1";

// This test binary; the fake updater is built beside it.
fs::path self() { return current_exe_path().value(); }

// Holds the updater's arguments in command-line order, without the program name, and the numbers
// of the descriptors it found open.
struct Record {
  std::vector<std::string> args;
  std::vector<int> fds;
};

// Waits (bounded) for the fake updater's record in the work directory.
std::optional<Record> wait_for_record(const fs::path& work) {
  // The sleeps add up to about 10 seconds (1000 times 10 ms). The updater renames a finished
  // temporary file into place, so the first successful read sees the whole record and needs no
  // retry for partial content.
  for (int i = 0; i < 1000; ++i) {
    if (auto text = slurp(work / "fake_updater.record")) {
      Record r;
      std::istringstream in(*text);
      for (std::string line; std::getline(in, line);) {
        // The offsets are the prefix lengths: "arg=4242" yields "4242" and "fd=2" yields 2.
        if (line.starts_with("arg=")) r.args.push_back(line.substr(4));
        if (line.starts_with("fd=")) r.fds.push_back(std::stoi(line.substr(3)));
      }
      return r;
    }
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

}  // namespace

class HandoffTest : public UpdateTest {};

TEST_F(HandoffTest, install_on_exit_starts_the_updater_with_its_five_arguments_and_no_extra_descriptor) {
  // The blank, the line break and the capitals are deliberate. The arguments checked below must
  // arrive as "2.8.0" and with scheme and host in lower case, while the path keeps its capital A.
  ASSERT_TRUE(write_update_handoff(work_, {" 2.8.0\n", "", "HTTPS://Files.Test/brelmondix/App.zip"}, "files.test"));
  const int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  // Descriptors 0 to 2 are the standard streams, which the updater may inherit. The leaked one
  // must lie above them, or the check at the end of this test could not notice it.
  ASSERT_GE(leaky, 3);
  install_on_exit(kApp, self(), 4242, env_);
  ::close(leaky);
  auto rec = wait_for_record(work_);
  ASSERT_TRUE(rec) << "the updater did not run; check_error.log: " << file(kCheckErrorFile).value_or("none");
  ASSERT_EQ(rec->args.size(), 5u);
  EXPECT_EQ(rec->args[0], "4242");
  EXPECT_EQ(rec->args[1], self().string());
  EXPECT_EQ(rec->args[2], "https://files.test/brelmondix/App.zip");
  EXPECT_EQ(rec->args[3], "2.8.0");
  EXPECT_EQ(rec->args[4], work_.string());
  // The blanks come from the fixture's runtime directory name. Joining the arguments into one
  // unquoted command line would split this path and also break the count of five.
  EXPECT_NE(rec->args[4].find(' '), std::string::npos) << "the work dir has blanks and still arrives as one argument";
  for (int fd : rec->fds) EXPECT_LE(fd, 2) << "descriptor " << fd << " leaked into the updater";
  EXPECT_FALSE(file(kCheckErrorFile));
  EXPECT_TRUE(file(kUrlFile)) << "the hand-off files stay for the updater";
}

TEST_F(HandoffTest, a_missing_version_file_passes_the_app_version) {
  // No version file is written, and the address ends in a line break that must not reach the
  // updater.
  plant(work_ / kUrlFile, std::string(kPkg) + "\n");
  install_on_exit(kApp, self(), 7, env_);
  auto rec = wait_for_record(work_);
  ASSERT_TRUE(rec) << file(kCheckErrorFile).value_or("none");
  ASSERT_EQ(rec->args.size(), 5u);
  EXPECT_EQ(rec->args[2], kPkg);
  EXPECT_EQ(rec->args[3], kApp);
}

TEST_F(HandoffTest, starts_nothing_and_logs_nothing_without_a_pending_address) {
  // A null pointer means no address file at all; the other two cases are an empty file and one
  // holding just whitespace. The removal at the top of the loop keeps one case's file out of the
  // next.
  for (const char* content : {(const char*)nullptr, "", "  \n\t\r\n"}) {
    fs::remove(work_ / kUrlFile);
    if (content) plant(work_ / kUrlFile, content);
    install_on_exit(kApp, self(), 1, env_);
  }
  // An updater started by mistake would write its record a little later, so the test waits before
  // it checks that none exists. One wait after the loop covers the three cases.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(file("fake_updater.record"));
  EXPECT_FALSE(file(kCheckErrorFile));
}

TEST_F(HandoffTest, refuses_a_planted_address_or_a_stale_version_and_keeps_the_files) {
  struct C {
    const char* url;
    const char* version;
    // Just the end of the log is compared, so the test does not depend on what precedes the
    // message or on entries left by earlier cases.
    const char* log_end;
  } cases[] = {
      {"https://evil.test/brelmondix/App.zip", "9.0.0", "install-on-exit: 更新地址不受信任"},
      {"https://files.test/brelmondix/App.zip?x", "9.0.0", "install-on-exit: 更新地址不受信任"},
      {kPkg, "2.7.1", "不高于当前版本 2.7.1，跳过更新"},
      {kPkg, "v2.6.0", "不高于当前版本 2.7.1，跳过更新"},
  };
  // The first two addresses fail on host and on query despite a high version. The last two use a
  // good address but a version that is not higher: 2.7.1 is equal, and v2.6.0 loses at the second
  // number, 6 against 7.
  for (const auto& c : cases) {
    plant(work_ / kUrlFile, c.url);
    plant(work_ / kVersionFile, c.version);
    install_on_exit(kApp, self(), 1, env_);
    auto log = file(kCheckErrorFile);
    ASSERT_TRUE(log) << c.url;
    EXPECT_TRUE(log->ends_with(c.log_end)) << *log;
    EXPECT_EQ(file(kUrlFile), c.url);
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(file("fake_updater.record"));
}

TEST_F(HandoffTest, a_missing_updater_or_exe_path_is_logged_and_the_handoff_stays) {
  plant(work_ / kUrlFile, kPkg);
  plant(work_ / kVersionFile, "2.8.0");
  // The updater is looked up beside the given program path. That program need not exist; what
  // counts here is that its directory holds no updater.
  install_on_exit(kApp, root_ / "no-updater-here" / "tessarine", 1, env_);
  EXPECT_TRUE(file(kCheckErrorFile)->ends_with(" install-on-exit: updater.exe 不存在，跳过更新"));
  // A failed lookup of the program path is passed in as an error value, and its text must reappear
  // in the log after the prefix.
  install_on_exit(kApp, velq::Result<fs::path>(std::unexpected<std::string>("No such file (os error 2)")), 1, env_);
  EXPECT_TRUE(file(kCheckErrorFile)->ends_with(" install-on-exit: 获取主程序路径失败: No such file (os error 2)"));
  EXPECT_EQ(file(kUrlFile), kPkg);
  EXPECT_EQ(file(kVersionFile), "2.8.0");
}

TEST_F(HandoffTest, a_failed_start_is_logged) {
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  // The file exists, so the presence check passes, but plant sets no execute permission and the
  // start itself has to fail.
  plant(bin / kUpdaterName, "not a program");  // not executable
  plant(work_ / kUrlFile, kPkg);
  install_on_exit(kApp, bin / "tessarine", 1, env_);
  auto log = file(kCheckErrorFile);
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("install-on-exit: 启动 updater 失败: "), std::string::npos) << *log;
}

TEST_F(HandoffTest, exit_for_update_checks_the_updater_before_any_request) {
  // The served version is newer and its address acceptable, so the absent updater is the one thing
  // that can stop the call.
  serve_manifest(manifest("9.0.0", kPkg));
  int exits = 0;
  auto r = exit_for_update(
      kApp, root_ / "tessarine", [&] { ++exits; }, env_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "updater.exe 不存在，无法安装更新");
  // Zero requests prove the order: the updater is looked for before the network is touched.
  EXPECT_EQ(requests(), 0u);
  EXPECT_EQ(exits, 0);
  EXPECT_EQ(exit_for_update(
                kApp, velq::Result<fs::path>(std::unexpected<std::string>("gone")), [&] { ++exits; }, env_)
                .error(),
            "gone");
}

TEST_F(HandoffTest, exit_for_update_writes_the_handoff_and_asks_to_exit_despite_a_fresh_flag) {
  serve_manifest(manifest("2.8.0", "HTTPS://FILES.TEST/brelmondix/App.zip"));
  // This fixture keeps the real clock, so the flag is stamped with the current time to count as
  // fresh.
  plant(work_ / kFlagFile, std::to_string(velq::time::unix_secs()));
  int exits = 0;
  auto r = exit_for_update(
      kApp, self(), [&] { ++exits; }, env_);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(file(kUrlFile), "https://files.test/brelmondix/App.zip");
  EXPECT_EQ(file(kVersionFile), "2.8.0");
  EXPECT_TRUE(file(kFlagFile)) << "a forced check leaves the flag";
  EXPECT_FALSE(file(kCheckErrorFile));

  // The exit that follows starts the updater with what was written.
  install_on_exit(kApp, self(), 99, env_);
  auto rec = wait_for_record(work_);
  ASSERT_TRUE(rec);
  ASSERT_EQ(rec->args.size(), 5u);
  EXPECT_EQ(rec->args[2], "https://files.test/brelmondix/App.zip");
  EXPECT_EQ(rec->args[3], "2.8.0");
}

TEST_F(HandoffTest, exit_for_update_rejects_without_writing_or_exiting) {
  // The first two manifests offer nothing to install: an equal version, then an empty address. The
  // last two are newer but break the package rule, one by folder and one by extension.
  struct C {
    std::string body;
    const char* error;
  } cases[] = {
      {manifest("2.7.1", kPkg), "当前已是最新版本"},
      {manifest("9.0.0", ""), "当前已是最新版本"},
      {manifest("9.0.0", "https://files.test/other/App.zip"), "更新地址不受信任"},
      {manifest("9.0.0", "https://files.test/brelmondix/App.msi"), "更新地址不受信任"},
  };
  for (const auto& c : cases) {
    // The server stays the same across cases; a repeated call replaces the answer for the manifest
    // path.
    serve_manifest(c.body);
    int exits = 0;
    auto r = exit_for_update(
        kApp, self(), [&] { ++exits; }, env_);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error(), c.error) << c.body;
    EXPECT_EQ(exits, 0);
    EXPECT_FALSE(file(kUrlFile));
    EXPECT_FALSE(file(kVersionFile));
  }
  serve_manifest("", 404);
  auto nf = exit_for_update(
      kApp, self(), [] {}, env_);
  ASSERT_FALSE(nf);
  // rfind with position 0 tests for a prefix, so the detail after it may vary.
  EXPECT_EQ(nf.error().rfind("检查更新失败: ", 0), 0u);
  EXPECT_FALSE(file(kCheckErrorFile)) << "exit_for_update logs nothing";
}
