/*
 * Drives the window-close commands and the system close request against a fake shell, checking
 * replies, window state, emitted events and exit requests. A test writes app_config.json in the
 * fixture's data directory, then invokes a command or closes a window, and the strategy found in
 * that file decides between asking, hiding and exiting. Two flags in AppState cut across this:
 * close_confirm_pending holds back repeated prompts, and quitting lets closes through whatever the
 * file says. The fixture is built anew in each test, but within a test the file, flags and event
 * list carry over, so the order of steps matters.
 */
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/close_strategy.hpp"
#include "app/windows.hpp"
#include "fixture.hpp"

using namespace velq;
using namespace velq::app;
using shell::Reply;

namespace {
// Takes raw JSON, so a string reply needs its own quotes: ok("\"tray\"") but ok("null").
Reply ok(std::string t) { return Reply::json_text(std::move(t)); }
}  // namespace

TEST(CloseStrategy, reads_the_file_afresh_and_falls_back_to_prompt) {
  test::AppFixture f;
  auto cfg = f.data / "app_config.json";
  struct Case {
    const char* content;
    const char* expected;
  };
  // The null case must stay first: it writes nothing, and later cases leave their file behind. The
  // others overwrite one file under one running app, so a cached value would show up, as when
  // "TRAY" after "exit" must give prompt rather than the last good word.
  for (auto c : std::vector<Case>{{nullptr, "prompt"},
                                  {R"({"window_close_strategy":"tray"})", "tray"},
                                  {" {\"window_close_strategy\": \"exit\", \"other\": 1}\n", "exit"},
                                  {R"({"window_close_strategy":"TRAY"})", "prompt"},
                                  {R"({"window_close_strategy":1})", "prompt"},
                                  {R"({"window_close_strategy":null})", "prompt"},
                                  {R"({"window_close_strategy":"tray"} x)", "prompt"},
                                  {"{broken", "prompt"},
                                  {"\xff\xfe", "prompt"}}) {
    if (c.content) test::write_file(cfg, c.content);
    EXPECT_EQ(f->invoke("main", "get_window_close_strategy"), ok(fmt::format("\"{}\"", c.expected)))
        << (c.content ? c.content : "(none)");
  }
}

TEST(CloseStrategy, set_writes_exactly_three_lines_and_refuses_other_words) {
  test::AppFixture f;
  EXPECT_EQ(f->invoke("main", "set_window_close_strategy", Json{{"strategy", "tray"}}), ok("null"));
  EXPECT_EQ(test::read_text(f.data / "app_config.json"), "{\n  \"window_close_strategy\": \"tray\"\n}");
  EXPECT_EQ(f->invoke("main", "set_window_close_strategy", Json{{"strategy", "Exit"}}),
            Reply::error("invalid args `strategy` for command `set_window_close_strategy`: unknown variant `Exit`, "
                         "expected one of `prompt`, `exit`, `tray`"));
  // The refused word must leave the earlier file intact, byte for byte, with no newline at the
  // end.
  EXPECT_EQ(test::read_text(f.data / "app_config.json"), "{\n  \"window_close_strategy\": \"tray\"\n}");

  // The data directory's place taken by a file: the directory cannot be created.
  std::filesystem::remove_all(f.data.path);
  test::write_file(f.data.path, "not a directory");
  auto r = f->invoke("main", "set_window_close_strategy", Json{{"strategy", "exit"}});
  EXPECT_EQ(r.kind, Reply::Kind::Error);
  EXPECT_TRUE(r.text.starts_with("创建配置目录失败: ")) << r.text;
}

TEST(CloseStrategy, system_close_of_main_follows_the_strategy) {
  test::AppFixture f;
  ASSERT_TRUE(create_main_window(*f.app));
  // prompt (no file): one CloseConfirmRequested until the page answers.
  EXPECT_FALSE(f->user_close("main"));
  // The first close left a confirmation pending, so this one is still refused but emits nothing
  // more.
  EXPECT_FALSE(f->user_close("main"));
  EXPECT_EQ(f.emitted("velq-event"), std::vector<std::string>{"\"CloseConfirmRequested\""});
  EXPECT_EQ(f->invoke("main", "reset_close_confirm_state"), ok("null"));
  EXPECT_FALSE(f->user_close("main"));
  // Events accumulate over the test: one from before the reset and one after it make two.
  EXPECT_EQ(f.emitted("velq-event").size(), 2u);
  // tray: hidden, kept.
  test::write_file(f.data / "app_config.json", R"({"window_close_strategy":"tray"})");
  EXPECT_FALSE(f->user_close("main"));
  EXPECT_FALSE(f->fake_window("main")->visible());
  // exit: closes; the run loop then handles the destroyed window (logged out: login opens).
  test::write_file(f.data / "app_config.json", R"({"window_close_strategy":"exit"})");
  EXPECT_TRUE(f->user_close("main"));
  EXPECT_TRUE(f->fake_window("login"));
  // login and debug are never intercepted.
  EXPECT_TRUE(f->user_close("login"));
}

TEST(CloseStrategy, request_window_close_answers_per_strategy) {
  test::AppFixture f;
  ASSERT_TRUE(create_main_window(*f.app));
  EXPECT_EQ(f->invoke("main", "request_window_close"), ok("\"prompt\""));
  EXPECT_EQ(f->invoke("main", "request_window_close"), ok("\"none\""));
  // Unlike the setter, this command accepts the capitalised "Exit" without an error, but it hides
  // the window instead of quitting. It also ends the pending confirmation, which is why the next
  // request answers "prompt" and not "none".
  EXPECT_EQ(f->invoke("main", "confirm_window_close", Json{{"action", "Exit"}}), ok("null"));
  EXPECT_FALSE(f->fake_window("main")->visible());
  EXPECT_TRUE(f->exit_requests().empty());
  EXPECT_EQ(f->invoke("main", "request_window_close"), ok("\"prompt\""));
  test::write_file(f.data / "app_config.json", R"({"window_close_strategy":"tray"})");
  // The window is still hidden from the confirmation above; without showing it, the visibility
  // check after the tray request would prove nothing.
  f->fake_window("main")->show();
  EXPECT_EQ(f->invoke("main", "request_window_close"), ok("\"tray\""));
  EXPECT_FALSE(f->fake_window("main")->visible());
  test::write_file(f.data / "app_config.json", R"({"window_close_strategy":"exit"})");
  EXPECT_EQ(f->invoke("main", "request_window_close"), ok("\"exit\""));
  EXPECT_TRUE(f->state<AppState>()->quitting.load());
  EXPECT_EQ(f->exit_requests(), std::vector<int>{0});
}

TEST(CloseStrategy, after_quitting_nothing_is_intercepted) {
  test::AppFixture f;
  ASSERT_TRUE(create_main_window(*f.app));
  test::write_file(f.data / "app_config.json", R"({"window_close_strategy":"tray"})");
  // Set directly, with the file still saying tray, so the "exit" answer can only come from the
  // flag. No further exit request is recorded.
  f->state<AppState>()->quitting.store(true);
  EXPECT_EQ(f->invoke("main", "request_window_close"), ok("\"exit\""));
  EXPECT_TRUE(f->exit_requests().empty());
  EXPECT_TRUE(f->user_close("main"));
}

TEST(CloseStrategy, confirm_exit_quits) {
  test::AppFixture f;
  ASSERT_TRUE(create_main_window(*f.app));
  // Stands in for an earlier prompt, so the test can see that confirming clears the flag.
  f->state<AppState>()->close_confirm_pending.store(true);
  EXPECT_EQ(f->invoke("main", "confirm_window_close", Json{{"action", "exit"}}), ok("null"));
  EXPECT_FALSE(f->state<AppState>()->close_confirm_pending.load());
  EXPECT_TRUE(f->state<AppState>()->quitting.load());
  EXPECT_EQ(f->exit_requests(), std::vector<int>{0});
}

TEST(CloseStrategy, without_a_tray_host_hiding_to_the_tray_minimises_instead) {
  for (bool host : {true, false}) {
    SCOPED_TRACE(host ? "tray host" : "no tray host");
    // The tray host is fixed when the fixture is built, hence a new one for each pass.
    test::AppFixture f(shell::fake::FakeOptions{.tray_host = host});
    ASSERT_TRUE(create_main_window(*f.app));
    EXPECT_EQ(f->invoke("main", "tray_shown"), ok(host ? "true" : "false"));
    auto w = f->fake_window("main");
    // The strategy, the dialog's choice and a system close request all take the same way.
    test::write_file(f.data / "app_config.json", R"({"window_close_strategy":"tray"})");
    w->show();
    // The answer is "tray" even without a host; only the effect on the window differs.
    EXPECT_EQ(f->invoke("main", "request_window_close"), ok("\"tray\""));
    // The pair is (visible, minimised): with a host (false, false), hidden; without one (true,
    // true), still visible but minimised. An unavailable minimised state counts as false.
    EXPECT_EQ(std::pair(w->visible(), w->is_minimized().value_or(false)), std::pair(!host, !host));
    w->show();
    EXPECT_EQ(f->invoke("main", "confirm_window_close", Json{{"action", "tray"}}), ok("null"));
    EXPECT_EQ(std::pair(w->visible(), w->is_minimized().value_or(false)), std::pair(!host, !host));
    w->show();
    EXPECT_FALSE(f->user_close("main"));
    EXPECT_EQ(std::pair(w->visible(), w->is_minimized().value_or(false)), std::pair(!host, !host));
  }
}
