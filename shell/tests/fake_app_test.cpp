/*
 * Checks the shell's window, event, exit, page-command and responder rules against the fake
 * backend. A test usually configures an AppBuilder, passes it to make(), which adds the shared
 * command handler, then builds windows from spec() and acts as the user or the page through calls
 * such as user_close() and invoke(). Results are read from the returned Reply or from what the
 * fake recorded, such as emitted() and ops(). run() returns here instead of blocking, so tests
 * register their event callback with it first and cause the events afterwards. Work that needs the
 * main thread moves on when the test calls pump().
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "shell/fake/fake_app.hpp"
#include "shell/runtime.hpp"
#include "shell/tests/test_context.hpp"
#include "shell/tests/window_rules.hpp"

using namespace velq;
using namespace velq::shell;

namespace {

// Managed object for the lookup-by-type test. The count is atomic because a second thread
// increments it.
struct Counter {
  std::atomic<int> n{0};
};

// A tiny dispatcher: "echo" (sync), "later" (answers from a task), "bytes_len" (raw body).
bool test_handler(AppHandle& app, Invocation& inv) {
  // The match is exact, so "Echo" and "echo " fall through to the final return. A call without a
  // JSON body is answered with null.
  if (inv.command == "echo") {
    inv.responder.resolve(inv.json() ? *inv.json() : Json(nullptr));
    return true;
  }
  if (inv.command == "later") {
    // The responder moves into the task, so the answer outlives this call. The lambda is mutable
    // because resolving needs a non-const responder. Returning true only says the command was
    // known, not that it has been answered.
    app.runtime().spawn([r = std::move(inv.responder)]() mutable { r.resolve(Json("done")); });
    return true;
  }
  if (inv.command == "bytes_len") {
    // bytes() is null when the call carried no raw body; that case is rejected rather than counted
    // as length 0.
    if (!inv.bytes()) {
      inv.responder.reject("expects bytes");
      return true;
    }
    inv.responder.resolve(Json(inv.bytes()->size()));
    return true;
  }
  if (inv.command == "forget") return true;  // drops the responder unanswered
  // False means the command is unknown, which the caller sees as "Command <name> not found".
  return false;
}

// Builds a fake application with test_handler and the shared capability context, so what a window
// may call comes from that context. The builder is taken by value and consumed; tests set plugins,
// hooks and managed objects on it before handing it over.
std::unique_ptr<fake::FakeApp> make(AppBuilder b = {}, fake::FakeOptions o = {}) {
  b.invoke_handler(test_handler);
  auto app = fake::build(std::move(b), test_support::capability_context(), std::move(o));
  EXPECT_TRUE(app);
  return std::move(*app);
}

WindowSpec spec(std::string label, bool visible = true) {
  WindowSpec s;
  s.label = std::move(label);
  s.page = "/" + s.label + ".html";
  s.visible = visible;
  return s;
}

}  // namespace

TEST(FakeApp, keeps_at_most_one_window_per_label) {
  auto app = make();
  ASSERT_TRUE(app->build_window(spec("main")));
  // The repeated label must fail without replacing or disturbing the first window, so the label
  // list and the URL are checked after the refusal.
  auto again = app->build_window(spec("main"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "a window labelled `main` already exists");
  EXPECT_EQ(app->window_labels(), std::vector<std::string>{"main"});
  EXPECT_EQ(app->fake_window("main")->current_url(), "velq://localhost/main.html");
}

TEST(FakeApp, prevented_close_keeps_the_window_and_sends_no_destroy_event) {
  AppBuilder b;
  b.on_window_event([](AppHandle&, Window& w, WindowEvent& ev) {
    if (ev.kind == WindowEvent::Kind::CloseRequested && w.label() == "voice") {
      // The veto applies to "voice" alone. Hiding the window in the same handler shows that a
      // window may be operated on while its close request is still being decided.
      ev.prevent_close();
      (void)w.hide();
    }
  });
  auto app = make(std::move(b));
  std::vector<std::string> destroyed;
  // The callback stays registered after run() returns, which is how it sees the closes made
  // further down.
  app->run([&](AppHandle&, RunEvent& ev) {
    if (ev.kind == RunEvent::Kind::WindowDestroyed) destroyed.push_back(ev.label);
  });
  ASSERT_TRUE(app->build_window(spec("voice")));
  ASSERT_TRUE(app->build_window(spec("main")));
  // user_close() returns whether the window really closed: false for the vetoed "voice", true for
  // "main". Only the latter may appear in the destroyed list.
  EXPECT_FALSE(app->user_close("voice"));
  EXPECT_FALSE(app->fake_window("voice")->visible());
  EXPECT_TRUE(app->user_close("main"));
  EXPECT_EQ(app->get_window("main"), nullptr);
  EXPECT_EQ(destroyed, std::vector<std::string>{"main"});
}

TEST(FakeApp, focus_changes_reach_the_page_and_the_window_event_handler) {
  AppBuilder b;
  std::vector<bool> seen;
  b.on_window_event([&](AppHandle&, Window&, WindowEvent& ev) {
    if (ev.kind == WindowEvent::Kind::Focused) seen.push_back(ev.focused);
  });
  auto app = make(std::move(b));
  ASSERT_TRUE(app->build_window(spec("main")));
  app->user_focus("main", true);
  app->user_focus("main", false);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  // One focus change has two effects: the window-event handler is called and an event is sent to
  // that window's page. The payload is compared as exact JSON text, so spacing counts.
  EXPECT_EQ(app->emitted(), (std::vector<fake::Emitted>{{"main", kWindowFocusEvent, R"({"focused":true})"},
                                                        {"main", kWindowFocusEvent, R"({"focused":false})"}}));
}

TEST(FakeApp, exit_request_delivers_exit_requested_then_exit_and_no_later_window_events) {
  auto app = make();
  std::vector<RunEvent::Kind> kinds;
  app->run([&](AppHandle& h, RunEvent& ev) {
    kinds.push_back(ev.kind);
    // Destroying the window from inside the exit request would normally produce a WindowDestroyed
    // event. The expected list has none, so the exit sequence must suppress it.
    if (ev.kind == RunEvent::Kind::ExitRequested) (void)h.get_window("main")->destroy();
  });
  ASSERT_TRUE(app->build_window(spec("main")));
  app->request_exit(0);
  // The request is pumped through before the exit code and the event list are read.
  app->pump();
  EXPECT_EQ(app->exit_requests(), std::vector<int>{0});
  EXPECT_EQ(app->exit_code(), 0);
  using K = RunEvent::Kind;
  EXPECT_EQ(kinds, (std::vector<K>{K::Ready, K::ExitRequested, K::Exit}));
}

TEST(FakeApp, setup_failure_is_reported_with_the_fatal_text) {
  AppBuilder b;
  b.setup([](AppHandle&) -> Result<void> { return Err("获取数据目录失败: HOME is not set"); });
  auto app = make(std::move(b));
  // A failing setup makes run() return 1 and keeps the error with a fixed prefix. The event list
  // stays empty, so not even Ready is delivered.
  EXPECT_EQ(app->run([](AppHandle&, RunEvent&) {}), 1);
  EXPECT_EQ(app->setup_error(), "Failed to setup app: 获取数据目录失败: HOME is not set");
  EXPECT_TRUE(app->run_events().empty());
}

TEST(FakeApp, invocations_are_routed_like_the_bridge) {
  auto app = make();
  ASSERT_TRUE(app->build_window(spec("main")));
  ASSERT_TRUE(app->build_window(spec("voice")));
  EXPECT_EQ(app->invoke("main", "echo", Json{{"text", "你好"}}), Reply::json_text(R"({"text":"你好"})"));
  // The handler returns before its task answers, so invoke() has to wait for the task's reply
  // rather than report the command as unanswered.
  EXPECT_EQ(app->invoke("main", "later"), Reply::json_text(R"("done")"));
  EXPECT_EQ(app->invoke("main", "bytes_len", Bytes(300000, 7)), Reply::json_text("300000"));
  EXPECT_EQ(app->invoke("main", "Echo"), Reply::error("Command Echo not found"));
  // The name is not trimmed: its trailing space shows up as two spaces before "not found".
  EXPECT_EQ(app->invoke("main", "echo "), Reply::error("Command echo  not found"));
  // The handler claimed the command but dropped the responder, so the page gets the dropped-answer
  // error instead of waiting forever.
  EXPECT_EQ(app->invoke("main", "forget"), Reply::error(kDroppedAnswer));
  EXPECT_EQ(app->invoke("main", "plugin:app|version"), Reply::json_text(R"("2.7.1")"));
  EXPECT_EQ(app->invoke("voice", "plugin:app|version"), Reply::json_text(R"("2.7.1")"));
  // "voice" may ask for the version but not the name, so permission is decided per command and not
  // for the whole app facility.
  EXPECT_EQ(app->invoke("voice", "plugin:app|name").kind, Reply::Kind::Error);
  EXPECT_EQ(app->invoke("voice", "echo", Json(1)), Reply::json_text("1"));
  // The origin is checked as well as the name: "echo" exists and works from this window, yet a
  // page that is not local is refused.
  EXPECT_EQ(app->invoke("main", "echo", Json(1), /*local_page=*/false), Reply::error("forbidden origin"));
}

TEST(FakeApp, page_emits_and_window_commands_go_through_the_facilities) {
  AppBuilder b;
  b.plugin(Facility::Shell);
  auto app = make(std::move(b));
  ASSERT_TRUE(app->build_window(spec("main")));
  ASSERT_TRUE(app->build_window(spec("voice")));
  EXPECT_EQ(app->invoke("voice", "plugin:event|emit", Json{{"event", "ping"}, {"payload", {{"a", 1}}}}),
            Reply::json_text("null"));
  EXPECT_EQ(app->invoke("main", "plugin:event|emit_to", Json{{"target", "voice"}, {"event", "p"}, {"payload", 2}}),
            Reply::json_text("null"));
  // A plain emit is recorded with the target "*", an emit_to with the label it names. Refused
  // calls must leave no entry here.
  EXPECT_EQ(app->emitted(), (std::vector<fake::Emitted>{{"*", "ping", R"({"a":1})"}, {"voice", "p", "2"}}));
  EXPECT_EQ(app->invoke("main", "plugin:window|toggle_maximize"), Reply::json_text("null"));
  EXPECT_TRUE(app->fake_window("main")->maximized());
  EXPECT_EQ(app->invoke("main", "plugin:window|is_maximized"), Reply::json_text("true"));
  EXPECT_EQ(app->invoke("main", "plugin:window|set_position").kind, Reply::Kind::Error);
  EXPECT_EQ(app->invoke("main", "plugin:shell|execute", Json{{"program", "sh"}}),
            Reply::error("plugin:shell|execute not allowed: it has no scope"));
}

// The table is the one the GTK backend's e2e scenario runs too.
TEST(FakeApp, windows_refuse_what_every_backend_refuses_and_nothing_reaches_the_window) {
  for (const auto& r : test_support::window_refusals("w")) {
    SCOPED_TRACE(r.what);
    // A fresh application for each rule means that any operation, event or URL change seen below
    // can come only from the action under test.
    auto app = make();
    WindowSpec s = spec("w");
    s.maximizable = false;
    ASSERT_TRUE(app->build_window(s));
    auto w = app->fake_window("w");
    auto got = r.act(*w);
    // An action that wrongly went through yields "done", which then fails the comparison with the
    // expected error text.
    EXPECT_EQ(got ? "done" : got.error(), r.error);
    EXPECT_TRUE(w->ops().empty());
    EXPECT_FALSE(w->maximized());
    EXPECT_EQ(w->current_url(), "velq://localhost/w.html");
    EXPECT_TRUE(app->emitted().empty());
    EXPECT_TRUE(w->channel_messages().empty());
  }
}

TEST(FakeApp, window_rules_let_the_rest_through_and_a_gone_window_says_so_first) {
  // One action on a window, either live or already destroyed. ops is the window's whole operation
  // log afterwards, so a gone window must show "destroy" and nothing from the refused action.
  struct Case {
    const char* what;
    bool destroyed;
    std::function<Result<void>(Window&)> act;
    std::string error;  // empty: done
    std::vector<std::string> ops;
  };
  const std::vector<Case> cases = {
      {"maximize", false, [](Window& w) { return w.maximize(); }, "", {"maximize"}},
      {"navigate page path", false, [](Window& w) { return w.navigate("/voice.html"); }, "", {"navigate /voice.html"}},
      {"navigate blank", false, [](Window& w) { return w.navigate("about:blank"); }, "", {"navigate about:blank"}},
      {"maximize gone", true, [](Window& w) { return w.maximize(); }, "window `w` is gone", {"destroy"}},
      {"navigate gone",
       true,
       [](Window& w) { return w.navigate("https://example.com/"); },
       "window `w` is gone",
       {"destroy"}},
      {"channel gone", true, [](Window& w) { return w.deliver_channel(7, "{"); }, "window `w` is gone", {"destroy"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto app = make();
    WindowSpec s = spec("w");
    // Comparing with a std::string compares the text, not the pointers. Only the "maximize" case
    // gets a maximizable window; "maximize gone" breaks two rules at once, and the error must be
    // the one about the gone window.
    s.maximizable = c.what == std::string("maximize");  // a gone window says so before any other rule
    ASSERT_TRUE(app->build_window(s));
    auto w = app->fake_window("w");
    if (c.destroyed) {
      // The window was looked up before this point, and the action below goes through that same
      // handle after the window is destroyed and the pump has run.
      ASSERT_TRUE(w->destroy());
      app->pump();
    }
    auto got = c.act(*w);
    EXPECT_EQ(got ? "" : got.error(), c.error);
    EXPECT_EQ(w->ops(), c.ops);
  }
  auto app = make();
  ASSERT_TRUE(app->build_window(spec("w")));
  ASSERT_TRUE(app->fake_window("w")->navigate("/voice.html"));
  EXPECT_EQ(app->fake_window("w")->current_url(), "velq://localhost/voice.html");
  ASSERT_TRUE(app->fake_window("w")->emit("e", "[1]"));
  // Valid JSON passes on a live window. The "channel gone" case above sends the broken text "{"
  // and still expects the gone-window error, so that check comes before the payload check.
  ASSERT_TRUE(app->fake_window("w")->deliver_channel(7, "2"));
  EXPECT_EQ(app->emitted(), (std::vector<fake::Emitted>{{"w", "e", "[1]"}}));
  EXPECT_EQ(app->fake_window("w")->channel_messages(), (std::vector<std::pair<std::uint64_t, std::string>>{{7, "2"}}));
}

// Page commands and application-wide emits go through the same rules.
TEST(FakeApp, page_window_commands_and_app_emits_keep_the_rules) {
  auto app = make();
  WindowSpec s = spec("main");
  s.maximizable = false;
  ASSERT_TRUE(app->build_window(s));
  EXPECT_EQ(app->invoke("main", "plugin:window|maximize"), Reply::error("window `main` cannot be maximized"));
  EXPECT_EQ(app->invoke("main", "plugin:window|toggle_maximize"), Reply::error("window `main` cannot be maximized"));
  EXPECT_FALSE(app->fake_window("main")->maximized());
  EXPECT_EQ(app->emit_all("e", "{a").error(), "event payload for e is not JSON");
  // No window is labelled "nobody", yet the error is about the payload: the JSON is checked before
  // the target matters.
  EXPECT_EQ(app->emit_to("nobody", "e", "{a").error(), "event payload for e is not JSON");
  EXPECT_TRUE(app->emitted().empty());
}

TEST(FakeApp, opener_is_scoped_and_records_what_it_opened) {
  AppBuilder b;
  b.plugin(Facility::Opener);
  auto app = make(std::move(b));
  ASSERT_TRUE(app->build_window(spec("main")));
  EXPECT_EQ(app->invoke("main", "plugin:opener|open_url", Json{{"url", "https://example.com/pay"}}),
            Reply::json_text("null"));
  EXPECT_EQ(app->invoke("main", "plugin:opener|open_url", Json{{"url", "file:///etc/passwd"}}).kind,
            Reply::Kind::Error);
  // The refused file URL must not be recorded, so the list holds the https address alone.
  EXPECT_EQ(app->opened_urls(), std::vector<std::string>{"https://example.com/pay"});
}

TEST(FakeApp, shared_objects_are_found_by_type_from_any_thread) {
  AppBuilder b;
  auto counter = std::make_shared<Counter>();
  b.manage(counter);
  auto app = make(std::move(b));
  // Objects are keyed by type, so a second Counter is turned away. The increment below must
  // therefore show up in the object this test still holds.
  EXPECT_FALSE(app->manage(std::make_shared<Counter>()));  // the first one stays
  std::thread t([&] { app->state<Counter>()->n += 1; });
  t.join();
  EXPECT_EQ(counter->n.load(), 1);
  EXPECT_EQ(app->state<std::string>(), nullptr);
}

TEST(FakeApp, on_main_from_a_task_runs_on_the_main_thread_when_pumped) {
  auto app = make();
  auto main_id = std::this_thread::get_id();
  std::atomic<bool> ran_on_main{false};
  std::atomic<bool> done{false};
  app->runtime().spawn([&] {
    // on_main() hands the function to the main thread and waits for its result, so the main thread
    // has to keep pumping; simply waiting for the task would deadlock. The result is stored before
    // done is set, so it is ready once the loop ends.
    ran_on_main = app->on_main([&] { return std::this_thread::get_id() == main_id; });
    done = true;
  });
  while (!done) {
    app->pump();
    std::this_thread::yield();
  }
  EXPECT_TRUE(ran_on_main);
}

TEST(Responder, answers_once_and_rejects_when_dropped) {
  std::vector<Reply> got;
  {
    Responder r([&](Reply x) { got.push_back(std::move(x)); });
    r.resolve(Json(1));
    r.reject("late");
  }
  {
    Responder r([&](Reply x) { got.push_back(std::move(x)); });
    // Both objects die at the end of this scope, but only the one that received the callback may
    // send the dropped answer. With the single answer from the first scope that makes two replies,
    // not three.
    Responder moved = std::move(r);
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], Reply::json_text("1"));
  EXPECT_EQ(got[1], Reply::error(kDroppedAnswer));
}

TEST(FakeApp, shell_spawn_runs_only_the_scoped_sidecar_beside_the_program) {
  char tmpl[] = "/tmp/velq-spawn-XXXXXX";
  std::filesystem::path dir = mkdtemp(tmpl);
  const auto script = dir / "ocr-server";
  // The script writes its first argument to a file beside itself, which proves both that it ran
  // and that the argument arrived. The temporary stream closes at the end of this statement, so
  // the script is complete and no longer open for writing when it is started.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/spawned.txt\"\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  AppBuilder b;
  b.plugin(Facility::Shell);
  // The requested "binaries/ocr-server" is found as "ocr-server" directly in this directory, so
  // the fake's resource directory stands for the program's own.
  auto app = make(std::move(b), fake::FakeOptions{.resource_dir = dir});
  ASSERT_TRUE(app->build_window(spec("main")));
  Reply r = app->invoke("main", "plugin:shell|spawn", Json{{"program", "binaries/ocr-server"}, {"args", {"你好"}}});
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.text;
  // The child is reaped by the shell: once gone, even signal 0 finds no process (a zombie would).
  const auto pid = static_cast<pid_t>(Json::parse(r.text)["pid"].get<int>());
  // Polls for at most about 5 seconds, 500 rounds of 10 ms, so a child that is never reaped fails
  // the test instead of hanging it.
  for (int i = 0; i < 500 && !(::kill(pid, 0) < 0 && errno == ESRCH); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(::kill(pid, 0) < 0 && errno == ESRCH) << "child not reaped";
  // Read only after the child is gone, so the output file is complete.
  std::ifstream in(dir / "spawned.txt");
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, "你好");
  EXPECT_EQ(app->invoke("main", "plugin:shell|spawn", Json{{"program", "/bin/sh"}}),
            Reply::error("program not allowed by the spawn scope: /bin/sh"));
  EXPECT_EQ(app->invoke("main", "plugin:shell|open", Json{{"path", "https://example.com"}}),
            Reply::error("plugin:shell|open not allowed: it has no scope"));
  EXPECT_EQ(app->invoke("voice", "plugin:shell|spawn", Json{{"program", "binaries/ocr-server"}}).kind,
            Reply::Kind::Error);
  std::filesystem::remove_all(dir);
}

TEST(FakeApp, facilities_not_enabled_by_the_builder_are_refused) {
  auto app = make();
  ASSERT_TRUE(app->build_window(spec("main")));
  // The builder enabled no plugins. The refusal names the facility, unlike the "has no scope"
  // error that an enabled facility gives.
  EXPECT_EQ(app->invoke("main", "plugin:autostart|is_enabled"), Reply::error("facility `autostart` is not enabled"));
  EXPECT_EQ(app->invoke("main", "plugin:opener|open_url", Json{{"url", "https://x.y"}}),
            Reply::error("facility `opener` is not enabled"));
}

TEST(FakeApp, the_builders_page_settings_become_the_pages_document_start_script) {
  EXPECT_EQ(make()->page_settings_script(), "");
  AppBuilder b;
  b.with_page_settings({{"apiOrigin", "http://127.0.0.1:5123"}});
  // The settings are searched for as compact JSON inside the script, because the script may hold
  // more than the object. Without settings the script is empty.
  EXPECT_NE(make(std::move(b))->page_settings_script().find(R"({"apiOrigin":"http://127.0.0.1:5123"})"),
            std::string::npos);
}
