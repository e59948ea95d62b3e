// FakeApp: an in-memory backend of the shell for unit tests, with no display. Windows live in a
// map by label and record what was done to them; emitted events, exit requests, opened URLs and
// run events are recorded; posted main-thread work runs when the test calls pump(). The thread
// that built the app is its main thread.
//
//   auto app = TRY(fake::build(std::move(builder), context));     // std::unique_ptr<FakeApp>
//   app->run(on_run_event);              // setup hook, then Ready; returns
//   Reply r = app->invoke("main", "get_room", Json{{"id", "r1"}});
//   app->user_close("main");             // as if the user clicked the close button
//   app->pump();                         // delivers posted work and run events
//   EXPECT_EQ(app->exit_requests(), std::vector<int>{0});
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/router.hpp"
#include "shell/shell.hpp"

namespace velq::shell::fake {

struct Emitted {
  std::string target;  // window label, or "*" for every window
  std::string event;
  std::string payload;  // JSON text
  bool operator==(const Emitted&) const = default;
};

struct FakeOptions {
  std::filesystem::path app_data_dir;       // empty: the data dir "cannot be resolved"
  std::filesystem::path resource_dir;       // empty: the resource dir "cannot be resolved"
  std::optional<double> scale_factor;       // primary monitor
  std::optional<std::string> tray_error;    // build_tray fails with this text
  bool tray_host = true;                    // a tray host shows the built icon
  std::optional<std::string> window_error;  // build_window fails with this text
};

class FakeApp;

// A window of the fake. Records its operations as "show", "hide", "focus", "close", "destroy",
// "maximize", "unmaximize", "minimize", "drag", "navigate <url>", "size WxH".
class FakeWindow : public Window {
 public:
  FakeWindow(FakeApp& app, WindowSpec spec);

  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<void> close() override;
  Result<void> destroy() override;
  Result<bool> is_maximized() override;
  Result<void> unmaximize() override;
  Result<void> minimize() override;
  Result<bool> is_minimized() override;
  Result<bool> is_visible() override;
  Result<bool> is_focused() override;
  Result<void> start_dragging() override;
  Result<Size> inner_size() override;
  Result<Size> outer_size() override;
  Result<Position> inner_position() override;
  Result<Position> outer_position() override;
  Result<void> set_inner_size(Size size) override;
  Result<double> scale_factor() override;
  Result<std::string> title() override;
  Result<std::string> url() override;

  // Inspection.
  const WindowSpec& spec() const { return spec_; }
  std::vector<std::string> ops() const;
  bool visible() const;
  bool maximized() const;
  bool focused() const;
  bool destroyed() const;
  std::string current_url() const;
  std::vector<std::pair<std::uint64_t, std::string>> channel_messages() const;

 protected:
  bool gone() const override { return destroyed(); }
  Result<void> do_maximize() override;
  Result<void> do_navigate(const std::string& url, const std::string& target) override;
  Result<void> do_emit(std::string_view event, std::string payload_json) override;
  Result<void> do_deliver_channel(std::uint64_t channel, std::string message_json) override;

 private:
  friend class FakeApp;
  Result<void> alive() const;
  void record(std::string op);

  FakeApp& app_;
  WindowSpec spec_;
  mutable std::mutex mu_;
  std::vector<std::string> ops_;
  bool visible_, maximized_ = false, minimized_ = false, focused_ = false, destroyed_ = false;
  std::string url_;
  std::vector<std::pair<std::uint64_t, std::string>> channel_;
};

class FakeApp : public App, public AppHandle {
 public:
  FakeApp(AppBuilder&& builder, AppContext context, FakeOptions options);

  // App
  AppHandle& handle() override { return *this; }
  // Runs the setup hook and delivers Ready; returns 0, or 1 when setup failed (setup_error()).
  int run(RunHandler handler) override;

  // AppHandle
  WindowPtr get_window(std::string_view label) override;
  std::vector<WindowPtr> windows() override;
  Result<WindowPtr> build_window(const WindowSpec& spec) override;
  Result<void> emit_all(std::string_view event, std::string payload_json) override;
  Result<void> emit_to(std::string_view label, std::string_view event, std::string payload_json) override;
  void request_exit(int code) override;
  void post_main(std::move_only_function<void()> task) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == main_; }
  const AppContext& context() const override { return context_; }
  StateRegistry& registry() override { return *registry_; }
  Runtime& runtime() override;
  std::string page_url(std::string_view page) const override;
  Result<std::filesystem::path> app_data_dir() override;
  Result<std::filesystem::path> resource_dir() override;
  Result<std::filesystem::path> exe_path() override;
  Result<void> open_url(std::string_view url) override;
  Result<void> build_tray(TraySpec spec) override;
  bool tray_shown() override;
  std::optional<double> primary_scale_factor() override { return options_.scale_factor; }

  // Driving the fake (main thread).
  // Runs posted work, window destructions and run events until nothing is left.
  void pump();
  // Calls a command as the page of `label` would, routes it like the real bridge, pumps and waits
  // for the answer (up to 10 s for commands that answer from a task).
  Reply invoke(std::string_view label, std::string command, std::variant<Json, Bytes> body = Json::object(),
               bool local_page = true);
  // As invoke, with the JSON body as the page's text (parsed as the real shell parses it, and kept
  // as the invocation's body_text).
  Reply invoke_text(std::string_view label, std::string command, std::string body_text, bool local_page = true);
  // The user asks to close the window (close button): the window-event handler may prevent it.
  // Returns whether the window was destroyed.
  bool user_close(std::string_view label);
  // Focus change as the window system reports it: the page gets kWindowFocusEvent, then the
  // window-event handler sees Focused.
  void user_focus(std::string_view label, bool focused);
  // Delivers a run event to the run handler.
  void deliver(RunEvent ev);
  void tray_menu(const std::string& item_id);
  void tray_icon(const TrayIconEvent& ev);
  void second_instance(std::vector<std::string> args, std::string cwd);

  // Inspection.
  std::vector<Emitted> emitted() const;
  void clear_emitted();
  std::vector<int> exit_requests() const;
  bool exited() const;
  std::optional<int> exit_code() const;
  std::vector<RunEvent> run_events() const;
  std::vector<std::string> opened_urls() const;
  const std::optional<TraySpec>& tray() const { return tray_; }
  const std::vector<Facility>& facilities() const { return router_.facilities; }
  const std::optional<std::string>& setup_error() const { return setup_error_; }
  // The document-start script the pages would get (page_settings_script of the builder's record).
  const std::string& page_settings_script() const { return page_settings_script_; }
  std::shared_ptr<FakeWindow> fake_window(std::string_view label);
  std::vector<std::string> window_labels() const;

 private:
  friend class FakeWindow;
  Reply invoke_with_text(std::string_view label, std::string command, std::variant<Json, Bytes> body,
                         std::string body_text, bool local_page);
  void close_window(FakeWindow& w, bool with_request);
  void run_event(RunEvent ev);

  std::thread::id main_ = std::this_thread::get_id();
  AppContext context_;
  FakeOptions options_;
  std::shared_ptr<StateRegistry> registry_;
  SetupHook setup_;
  WindowEventHandler window_event_;
  SecondInstanceHandler second_instance_;
  Router router_;
  RunHandler run_handler_;
  std::optional<TraySpec> tray_;
  std::optional<std::string> setup_error_;
  std::string page_settings_script_;

  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
  std::deque<std::move_only_function<void()>> queue_;
  std::vector<Emitted> emitted_;
  std::vector<int> exit_requests_;
  std::optional<int> exit_code_;
  std::vector<RunEvent> run_events_;
  std::vector<std::string> opened_;
  bool exiting_ = false;
};

// Builds a FakeApp (the single-instance facility never finds another copy).
Result<std::unique_ptr<FakeApp>> build(AppBuilder&& builder, AppContext context, FakeOptions options = {});
// The fake as a Backend for AppBuilder::build; the App it returns is a FakeApp.
Backend backend(FakeOptions options = {});

}  // namespace velq::shell::fake
