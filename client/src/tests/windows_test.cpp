/*
 * Tests the commands that create, switch and close the login, main and debug windows, and the
 * small commands next to them for maximizing, the server address, poll data and opening links.
 * Calls go through invoke with the label of the calling window, and the tests compare the reply
 * with what the fake windows and event lists recorded. Some effects are finished by the run loop
 * or arrive later, so those tests pump or wait before they look.
 */
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/lib.hpp"
#include "app/windows.hpp"
#include "fixture.hpp"

using namespace velq;
using namespace velq::app;
using shell::Reply;

namespace {
// Takes JSON text, not a plain string: a string reply needs its own quotes, as in ok("\"\"").
Reply ok(std::string t) { return Reply::json_text(std::move(t)); }
Reply err(std::string t) { return Reply::error(std::move(t)); }
}  // namespace

// The second create of each window succeeds without recording an operation on it. The voice label
// comes from the fixture, since this test never creates that window.
TEST(Windows, create_operations_leave_an_existing_window_alone) {
  test::AppFixture f;
  ASSERT_TRUE(create_login_window(*f.app));
  auto login = f->fake_window("login");
  EXPECT_FALSE(login->visible());
  EXPECT_TRUE(login->spec().centered);
  ASSERT_TRUE(create_login_window(*f.app));
  ASSERT_TRUE(create_main_window(*f.app));
  ASSERT_TRUE(create_main_window(*f.app));
  EXPECT_TRUE(login->ops().empty());
  EXPECT_TRUE(f->fake_window("main")->ops().empty());
  EXPECT_EQ(f->window_labels(), (std::vector<std::string>{"login", "main", "voice"}));
}

TEST(LoginCommands, switch_between_login_and_main_through_the_run_loop) {
  test::AppFixture f;
  ASSERT_TRUE(create_login_window(*f.app));
  EXPECT_EQ(f->invoke("login", "show_login_window"), ok("null"));
  EXPECT_TRUE(f->fake_window("login")->visible());
  EXPECT_EQ(f->invoke("login", "login_success"), ok("null"));
  // The run loop finishes the swap of windows, so the pump must come before the window checks.
  f->pump();
  EXPECT_FALSE(f->fake_window("login"));
  EXPECT_TRUE(f->fake_window("main"));
  // A second login_success has no login window: refused, flag stays true.
  EXPECT_EQ(f->invoke("main", "login_success"), err("登录窗口不存在"));
  EXPECT_TRUE(read_logged_in(*f.app));
  // request_login bypasses the close strategy: main is destroyed, login comes back.
  test::write_file(f.data / "app_config.json", R"({"window_close_strategy":"tray"})");
  EXPECT_EQ(f->invoke("main", "request_login"), ok("null"));
  f->pump();
  EXPECT_FALSE(read_logged_in(*f.app));
  EXPECT_FALSE(f->fake_window("main"));
  EXPECT_TRUE(f->fake_window("login"));
  // request_login without main: flag false, nothing else.
  EXPECT_EQ(f->invoke("login", "request_login"), ok("null"));
  // close_login_window while logged out ends the program.
  EXPECT_EQ(f->invoke("login", "close_login_window"), ok("null"));
  f->pump();
  // The list covers the whole test, so it also shows that the earlier closing of login and main
  // asked for no exit.
  EXPECT_EQ(f->exit_requests(), std::vector<int>{0});
  EXPECT_EQ(f->invoke("login", "show_login_window"), ok("null"));
}

TEST(LoginCommands, a_poisoned_login_flag_is_reported_and_left_alone) {
  test::AppFixture f;
  ASSERT_TRUE(create_login_window(*f.app));
  auto st = f->state<AppState>();
  try {
    // The guard is still held when the exception leaves the block; its destruction during
    // unwinding marks the lock as poisoned.
    auto g = st->logged_in.lock();
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(f->invoke("login", "login_success"), err("poisoned lock: another task failed inside"));
  EXPECT_EQ(f->invoke("login", "request_login"), err("poisoned lock: another task failed inside"));
  EXPECT_TRUE(f->fake_window("login"));
  // Reading the flag does not fail on the poisoned lock; it still gives false.
  EXPECT_FALSE(read_logged_in(*f.app));
}

TEST(WindowCommands, act_on_the_calling_window) {
  test::AppFixture f;
  ASSERT_TRUE(create_login_window(*f.app));
  ASSERT_TRUE(create_main_window(*f.app));
  // The first argument of invoke names the calling window, so maximizing main must not show up in
  // login. toggle_maximize replies with the new state.
  EXPECT_EQ(f->invoke("main", "is_window_maximized"), ok("false"));
  EXPECT_EQ(f->invoke("main", "toggle_maximize"), ok("true"));
  EXPECT_EQ(f->invoke("main", "is_window_maximized"), ok("true"));
  EXPECT_EQ(f->invoke("login", "is_window_maximized"), ok("false"));
  EXPECT_EQ(f->invoke("main", "toggle_maximize"), ok("false"));
  EXPECT_EQ(f->invoke("login", "start_window_drag"), ok("null"));
  EXPECT_EQ(f->fake_window("login")->ops(), std::vector<std::string>{"drag"});
  EXPECT_EQ(f->invoke("gone", "toggle_maximize"), err("window `gone` not found"));
}

TEST(WindowCommands, server_url_is_the_environment_value_unchanged) {
  test::AppFixture f;
  // Unset and empty differ: null against an empty JSON string. Surrounding spaces are kept, and
  // the byte 0xFF, which is not valid UTF-8, gives null.
  unsetenv("VELQ_SERVER_URL");
  EXPECT_EQ(f->invoke("main", "velq_server_url"), ok("null"));
  setenv("VELQ_SERVER_URL", "", 1);
  EXPECT_EQ(f->invoke("main", "velq_server_url"), ok("\"\""));
  setenv("VELQ_SERVER_URL", " http://127.0.0.1:9 ", 1);
  EXPECT_EQ(f->invoke("main", "velq_server_url"), ok("\" http://127.0.0.1:9 \""));
  setenv("VELQ_SERVER_URL", "\xff", 1);
  EXPECT_EQ(f->invoke("main", "velq_server_url"), ok("null"));
}

TEST(Debug, opens_only_with_the_switch_exactly_1) {
  test::AppFixture f;
  for (const char* v : {"0", "true", "1 ", " 1", "01"}) {
    setenv("VELQ_DEV_DEBUG", v, 1);
    EXPECT_EQ(f->invoke("main", "open_debug"), err("调试模式未开启")) << v;
  }
  unsetenv("VELQ_DEV_DEBUG");
  EXPECT_EQ(f->invoke("main", "open_debug"), err("调试模式未开启"));
  EXPECT_EQ(f->invoke("main", "is_debug_open"), ok("false"));
  setenv("VELQ_DEV_DEBUG", "1", 1);
  EXPECT_EQ(f->invoke("main", "open_debug"), ok("null"));
  EXPECT_EQ(f->invoke("main", "open_debug"), ok("null"));
  EXPECT_EQ(f->invoke("main", "is_debug_open"), ok("true"));
  auto debug = f->fake_window("debug");
  EXPECT_TRUE(debug->visible());
  EXPECT_TRUE(debug->spec().decorations);
  // The second open left the window alone, and it is visible from its creation, not through a
  // recorded show.
  EXPECT_TRUE(debug->ops().empty());
  EXPECT_EQ(f->invoke("main", "close_debug"), ok("null"));
  f->pump();
  EXPECT_EQ(f->invoke("main", "is_debug_open"), ok("false"));
  EXPECT_EQ(f->invoke("main", "close_debug"), ok("null"));
}

TEST(Debug, poll_snapshot_and_switch_publish_on_the_hub) {
  test::AppFixture f;
  EXPECT_EQ(f->invoke("main", "get_poll_data"), ok("null"));
  EXPECT_EQ(
      f->invoke(
          "main", "set_poll_data",
          Json{{"game", "lol"}, {"result", "(空)"}, {"pollCount", 3}, {"elapsedMs", 1200}, {"imageBase64", nullptr}}),
      ok("null"));
  // The j delimiter is needed because the text holds )" after 空, which would end a plain raw
  // string.
  EXPECT_EQ(f->invoke("main", "get_poll_data"),
            ok(R"j({"game":"lol","result":"(空)","image_base64":null,"poll_count":3,"elapsed_ms":1200})j"));
  EXPECT_EQ(f->invoke("main", "set_debug_poll_mode", Json{{"enabled", false}}), ok("null"));
  EXPECT_EQ(f->invoke("main", "emit_debug_log", Json{{"message", ""}}), ok("null"));
  // An event without data is a bare string, one with data an object keyed by its name.
  // PollDataUpdated does not carry the data, so a receiver has to fetch it with get_poll_data.
  std::vector<std::string> expected = {R"("PollDataUpdated")", R"({"DebugPollMode":false})", R"({"DebugLog":""})"};
  // Events arrive asynchronously. This waits up to 500 rounds of 2 ms, about one second; if fewer
  // than three arrive, the comparison fails instead of the test hanging.
  for (int i = 0; i < 500 && f.emitted("velq-event").size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(f.emitted("velq-event"), expected);
}

TEST(Debug, open_url_hands_on_only_web_mail_and_phone_addresses) {
  test::AppFixture f;
  for (const char* u : {"https://pay.example/x", "HTTP://a", "mailto:a@b.c", "tel:123"})
    EXPECT_EQ(f->invoke("main", "open_url", Json{{"url", u}}), ok("null")) << u;
  for (const char* u : {"file:///etc/passwd", "smb://host/share", "javascript:alert(1)", "nothing"})
    EXPECT_EQ(f->invoke("main", "open_url", Json{{"url", u}}),
              err("不支持的链接地址: 仅可打开 http、https、mailto 或 tel 链接"))
        << u;
  // Only the accepted addresses were handed on, in call order and unchanged: HTTP keeps its
  // capitals although the scheme check accepts either case.
  EXPECT_EQ(f->opened_urls(),
            (std::vector<std::string>{"https://pay.example/x", "HTTP://a", "mailto:a@b.c", "tel:123"}));
}
