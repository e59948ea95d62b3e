/*
 * Tests the reading of installer progress text, the handler that turns it into a percentage, and a
 * whole install_package run. ScriptedMsi replays a list of messages and returns a chosen code, the
 * percentage lands in a ProgressState, and repaint requests reach the UI object given to
 * publish(). Both objects must outlive their publication, so the install tests keep them together
 * in one Published.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <vector>

#include "installer.hpp"
#include "scripted_msi.hpp"

using namespace velq::updater;
using namespace std::chrono_literals;

namespace {

// Records the percentage and stage at every repaint request.
struct RecordingUi : UiPort {
  ProgressState* st = nullptr;
  std::mutex m;
  std::vector<int> percents;
  std::vector<int> stages;
  std::vector<ResultCode> finished;
  void post_repaint() override {
    std::lock_guard l(m);
    percents.push_back(st->percent.load());
    stages.push_back(st->stage.load());
  }
  void post_finished(ResultCode r) override {
    std::lock_guard l(m);
    finished.push_back(r);
  }
};

// ui.st is set before publish(), because a repaint request may come from then on and reads through
// it. The destructor body runs before the members are destroyed, so the pointers are withdrawn
// while both objects still exist.
struct Published {
  ProgressState st{"1.2.4"};
  RecordingUi ui;
  Published() {
    ui.st = &st;
    publish(&st, &ui);
  }
  ~Published() { unpublish(); }
};

int handle(ProgressState& st, std::uint32_t type, const char16_t* text) {
  return msi_progress_handler(&st, type, text);
}

}  // namespace

TEST(UpdaterProgressFields, reads_keys_with_inline_or_following_values) {
  auto f = parse_progress_fields("1: 2 2: 500 3: 0");
  EXPECT_EQ(f[1], 2u);
  EXPECT_EQ(f[2], 500u);
  EXPECT_EQ(f[3], 0u);
  EXPECT_FALSE(f[0]);
  // A leading plus is accepted, the 9 and x entries disturb nothing, and a key at the end of the
  // text without a value leaves its field empty.
  f = parse_progress_fields("1:0 2:+1000 9:5 x:1 4:");
  EXPECT_EQ(f[1], 0u);
  EXPECT_EQ(f[2], 1000u);
  EXPECT_FALSE(f[4]);
  f = parse_progress_fields("1: 2 2: abc 3: 7");  // the bad value drops the pending key
  EXPECT_FALSE(f[2]);
  EXPECT_EQ(f[3], 7u);
  f = parse_progress_fields("1: 2 2: 5 2: 9");  // a field given again takes the later value
  EXPECT_EQ(f[2], 9u);
  f = parse_progress_fields(
      "1:\xE3\x80\x80"
      "3 2:\xC2\xA0"
      "8");  // Unicode white space separates
  EXPECT_EQ(f[1], 3u);
  EXPECT_EQ(f[2], 8u);
  f = parse_progress_fields("1: 2: 5");  // a key token drops the pending key
  EXPECT_FALSE(f[1]);
  EXPECT_EQ(f[2], 5u);
  // 2^64 is one more than 64 bits can hold; the field stays empty instead of wrapping to 0.
  EXPECT_FALSE(parse_progress_fields("2: 18446744073709551616")[2]);
}

TEST(UpdaterProgressHandler, reset_report_and_addition_move_the_bar_from_75) {
  ProgressState st("1");
  struct Step {
    std::uint32_t type;
    const char16_t* text;
    int percent;
  };
  // The steps share one state, so their order matters. The installer owns the last 25 points: 500
  // of 1000 ticks give 75 + 12 = 87. Adding 1000 to the total makes it 500 of 2000, so the bar
  // goes back to 75 + 6 = 81, and 1420 more ticks make 1920 of 2000.
  const Step steps[] = {
      {INSTALLMESSAGE_PROGRESS, u"1: 2 2: 500 3: 0", 0},  // before any reset: ignored
      {INSTALLMESSAGE_PROGRESS, u"1: 0 2: 1000 3: 0 4: 0", 75},
      {INSTALLMESSAGE_PROGRESS, u"1: 2 2: 500 3: 0", 87},
      {INSTALLMESSAGE_PROGRESS, u"1: 3 2: 1000 3: 0", 81},              // 500 of 2000
      {INSTALLMESSAGE_PROGRESS, u"1: 1 2: 1 3: 0", 81},                 // action information
      {INSTALLMESSAGE_PROGRESS, u"1: 2 2: x 3: 0", 81},                 // unreadable ticks
      {INSTALLMESSAGE_ERROR, u"1: 2 2: 1500 3: 0", 81},                 // not a progress message
      {INSTALLMESSAGE_PROGRESS | 0x1234, u"1: 2 2: 1420", 99},          // low bits ignored; 96 % -> 99
      {INSTALLMESSAGE_PROGRESS, u"1: 2 2: 18446744073709551615", 100},  // saturates, at most 100
      {INSTALLMESSAGE_PROGRESS, u"1: 0 2: 0", 100},                     // total 0: no percentage computed
      {INSTALLMESSAGE_PROGRESS, u"1: 0 2: 10", 75},                     // a new phase starts again at 75
  };
  for (const auto& s : steps) {
    EXPECT_EQ(handle(st, s.type, s.text), 0);
    EXPECT_EQ(st.percent.load(), s.percent);
  }
  EXPECT_EQ(msi_progress_handler(nullptr, INSTALLMESSAGE_PROGRESS, u"1: 0 2: 1"), 0);
  EXPECT_EQ(handle(st, INSTALLMESSAGE_PROGRESS, nullptr), 0);
  // 0xD800 without its second half is not valid UTF-16. The percentage is set to 1 first, so a
  // reset that was taken after all would show as 75.
  const char16_t lone_surrogate[] = {u'1', u':', u'0', u' ', u'2', u':', 0xD800, u'5', 0};
  st.set_percent(1);
  handle(st, INSTALLMESSAGE_PROGRESS, lone_surrogate);
  EXPECT_EQ(st.percent.load(), 1);
}

TEST(UpdaterInstallPackage, success_and_restart_needed_end_completed_at_100) {
  for (ResultCode code : {0u, 3010u}) {
    Published p;
    ScriptedMsi msi({{INSTALLMESSAGE_PROGRESS, u"1: 0 2: 1000 3: 0 4: 0"},
                     {INSTALLMESSAGE_PROGRESS, u"1: 2 2: 500 3: 0"}},
                    code);
    p.st.set_percent(75);
    // The pid lies above the highest one Linux hands out, so there is no process to wait for.
    EXPECT_EQ(install_package(999999999, "/nonexistent/update.msi", p.st, msi, 0ms), code);
    EXPECT_EQ(p.st.current_stage(), UpdateStage::Completed);
    EXPECT_EQ(p.st.percent.load(), 100);
    EXPECT_EQ(msi.percents_after_each(), (std::vector<int>{75, 87}));
    EXPECT_EQ(msi.calls(), (std::vector<std::string>{"internal_ui 2", "external_ui mask=1031",
                                                     "install REBOOT=ReallySuppress", "external_ui mask=0 none"}));
    ASSERT_FALSE(p.ui.stages.empty());
    EXPECT_EQ(p.ui.stages.front(), int(UpdateStage::Installing));
  }
}

TEST(UpdaterInstallPackage, failure_keeps_the_last_percentage) {
  Published p;
  ScriptedMsi msi({{INSTALLMESSAGE_PROGRESS, u"1: 0 2: 100"}, {INSTALLMESSAGE_PROGRESS, u"1: 2 2: 40"}}, 1603);
  EXPECT_EQ(install_package(999999999, "/x", p.st, msi, 0ms), 1603u);
  EXPECT_EQ(p.st.current_stage(), UpdateStage::Failed);
  EXPECT_EQ(p.st.percent.load(), 85);
}

TEST(UpdaterInstallPackage, waits_for_the_main_program_to_end_first) {
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  const pid_t child = ::fork();
  // The child has to close its own copy of the write end, or its read would never see the end of
  // the pipe.
  if (child == 0) {
    ::close(gate[1]);
    char c;
    (void)::read(gate[0], &c, 1);  // ends when the test closes the pipe
    ::_exit(0);
  }
  ::close(gate[0]);
  Published p;
  ScriptedMsi msi({}, 0);
  std::atomic<bool> installed{false};
  std::thread t([&] {
    install_package(std::uint32_t(child), "/x", p.st, msi, 0ms);
    installed = true;
  });
  // While the child runs the installer is not called; the child is reaped only after it has ended.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(installed.load());
  EXPECT_TRUE(msi.calls().empty());
  ::close(gate[1]);
  // An ended child keeps its pid until it is reaped, so waitpid() comes before the join; the other
  // way round, the thread could still be waiting for that pid.
  int status = 0;
  ::waitpid(child, &status, 0);
  t.join();
  EXPECT_TRUE(installed.load());
}
