/*
 * Imitates the window system in memory: calls on a window set plain flags and append to its log,
 * while events, exits and opened URLs go to lists on the app. A window's close() and destroy(),
 * exit requests and second-instance calls are posted to a queue, so their effects show only once
 * pump() has drained it. Commands enter through invoke, pass the router and come back through a
 * responder that may answer from another thread. The app and each window have their own mutex, and
 * the code here never holds both at once.
 */
#include "shell/fake/fake_app.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>

#include "shell/ipc.hpp"
#include "shell/runtime.hpp"

namespace velq::shell::fake {

// ---- FakeWindow ----

FakeWindow::FakeWindow(FakeApp& app, WindowSpec spec)
    : Window(spec), app_(app), spec_(std::move(spec)), visible_(spec_.visible) {
  url_ = spec_.page.starts_with("/") ? app_.page_url(spec_.page) : spec_.page;
}

// Reads destroyed_ without locking: the caller must already hold mu_, which is not recursive and
// would deadlock if taken again here.
Result<void> FakeWindow::alive() const {
  if (destroyed_) return Errf("window `{}` is gone", spec_.label);
  return {};
}

void FakeWindow::record(std::string op) { ops_.push_back(std::move(op)); }

// TRY returns before the body runs, so a destroyed window logs nothing and keeps its state. Bodies
// with several steps stand in parentheses to keep their commas from splitting the macro arguments.
#define FAKE_OP(name, body)         \
  Result<void> FakeWindow::name() { \
    std::lock_guard lk(mu_);        \
    TRY(alive());                   \
    body;                           \
    return {};                      \
  }
FAKE_OP(show, (record("show"), visible_ = true, minimized_ = false))
FAKE_OP(hide, (record("hide"), visible_ = false, focused_ = false))
FAKE_OP(set_focus, (record("focus"), focused_ = true))
FAKE_OP(do_maximize, (record("maximize"), maximized_ = true))
FAKE_OP(unmaximize, (record("unmaximize"), maximized_ = false))
FAKE_OP(minimize, (record("minimize"), minimized_ = true))
FAKE_OP(start_dragging, record("drag"))
#undef FAKE_OP

Result<void> FakeWindow::close() {
  {
    std::lock_guard lk(mu_);
    TRY(alive());
    record("close");
  }
  // Comparing pointers catches a label that is no longer mapped or already names another window.
  // The captured shared_ptr keeps this window alive until the task runs. Two closes before a pump
  // post two tasks, and the second finds the window destroyed and does nothing.
  auto self = app_.fake_window(spec_.label);
  if (self.get() != this) return {};
  app_.post_main([self] { self->app_.close_window(*self, true); });
  return {};
}

Result<void> FakeWindow::destroy() {
  {
    std::lock_guard lk(mu_);
    TRY(alive());
    record("destroy");
  }
  auto self = app_.fake_window(spec_.label);
  if (self.get() != this) return {};
  // Passing false skips the CloseRequested handler, so unlike close() this cannot be prevented.
  app_.post_main([self] { self->app_.close_window(*self, false); });
  return {};
}

#define FAKE_GET(type, name, expr)  \
  Result<type> FakeWindow::name() { \
    std::lock_guard lk(mu_);        \
    TRY(alive());                   \
    return expr;                    \
  }
FAKE_GET(bool, is_maximized, maximized_)
FAKE_GET(bool, is_minimized, minimized_)
FAKE_GET(bool, is_visible, visible_)
FAKE_GET(bool, is_focused, focused_)
FAKE_GET(Size, inner_size, spec_.inner)
FAKE_GET(Size, outer_size, spec_.inner)
FAKE_GET(Position, inner_position, Position{})
FAKE_GET(Position, outer_position, Position{})
FAKE_GET(double, scale_factor, app_.options_.scale_factor.value_or(1.0))
FAKE_GET(std::string, title, spec_.title)
FAKE_GET(std::string, url, url_)
#undef FAKE_GET

Result<void> FakeWindow::set_inner_size(Size size) {
  std::lock_guard lk(mu_);
  TRY(alive());
  spec_.inner = size;
  record(fmt::format("size {}x{}", size.width, size.height));
  return {};
}

Result<void> FakeWindow::do_navigate(const std::string& url, const std::string& target) {
  std::lock_guard lk(mu_);
  TRY(alive());
  url_ = target;
  // The log keeps url as passed while current_url() reports target, so the two can differ.
  record("navigate " + url);
  return {};
}

Result<void> FakeWindow::do_emit(std::string_view event, std::string payload_json) {
  {
    std::lock_guard lk(mu_);
    TRY(alive());
  }
  // One-window events share the app's list with emit_all, which keeps the order across windows.
  // The window's lock is dropped first so that the two mutexes never nest.
  std::lock_guard lk(app_.mu_);
  app_.emitted_.push_back({spec_.label, std::string(event), std::move(payload_json)});
  return {};
}

Result<void> FakeWindow::do_deliver_channel(std::uint64_t channel, std::string message_json) {
  std::lock_guard lk(mu_);
  TRY(alive());
  channel_.emplace_back(channel, std::move(message_json));
  return {};
}

std::vector<std::string> FakeWindow::ops() const {
  std::lock_guard lk(mu_);
  return ops_;
}
bool FakeWindow::visible() const {
  std::lock_guard lk(mu_);
  return visible_;
}
bool FakeWindow::maximized() const {
  std::lock_guard lk(mu_);
  return maximized_;
}
bool FakeWindow::focused() const {
  std::lock_guard lk(mu_);
  return focused_;
}
bool FakeWindow::destroyed() const {
  std::lock_guard lk(mu_);
  return destroyed_;
}
std::string FakeWindow::current_url() const {
  std::lock_guard lk(mu_);
  return url_;
}
std::vector<std::pair<std::uint64_t, std::string>> FakeWindow::channel_messages() const {
  std::lock_guard lk(mu_);
  return channel_;
}

// ---- FakeApp ----

FakeApp::FakeApp(AppBuilder&& b, AppContext context, FakeOptions options)
    : context_(std::move(context)),
      options_(std::move(options)),
      registry_(std::move(b.registry)),
      setup_(std::move(b.setup_hook)),
      window_event_(std::move(b.window_event)),
      second_instance_(std::move(b.on_second_instance)),
      page_settings_script_(shell::page_settings_script(b.page_settings)) {
  router_.handler = std::move(b.invoke);
  router_.facilities = std::move(b.facilities);
  // registry() dereferences this pointer, so a builder without a registry gets a fresh one.
  if (!registry_) registry_ = std::make_shared<StateRegistry>();
}

int FakeApp::run(RunHandler handler) {
  run_handler_ = std::move(handler);
  // Work the setup hook posts waits until after Ready, unless the hook pumps by itself. When setup
  // fails, Ready is not sent and the posted work stays queued.
  if (setup_) {
    auto r = setup_(*this);
    if (!r) {
      setup_error_ = fmt::format("Failed to setup app: {}", r.error());
      std::fprintf(stderr, "%s\n", setup_error_->c_str());
      return 1;
    }
  }
  run_event({RunEvent::Kind::Ready, {}, 0});
  pump();
  return 0;
}

WindowPtr FakeApp::get_window(std::string_view label) { return fake_window(label); }

std::shared_ptr<FakeWindow> FakeApp::fake_window(std::string_view label) {
  std::lock_guard lk(mu_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<WindowPtr> FakeApp::windows() {
  std::lock_guard lk(mu_);
  std::vector<WindowPtr> out;
  for (auto& [_, w] : windows_) out.push_back(w);
  return out;
}

std::vector<std::string> FakeApp::window_labels() const {
  std::lock_guard lk(mu_);
  std::vector<std::string> out;
  for (auto& [l, _] : windows_) out.push_back(l);
  return out;
}

Result<WindowPtr> FakeApp::build_window(const WindowSpec& spec) {
  if (options_.window_error) return Err(*options_.window_error);
  if (spec.label.empty()) return Err("a window needs a label");
  std::lock_guard lk(mu_);
  // The check and the insert share one lock, so two threads cannot both take a label. The window's
  // constructor runs under that lock too, and must not call anything that takes mu_; page_url does
  // not.
  if (windows_.contains(spec.label)) return Errf("a window labelled `{}` already exists", spec.label);
  auto w = std::make_shared<FakeWindow>(*this, spec);
  windows_.emplace(spec.label, w);
  return WindowPtr(w);
}

Result<void> FakeApp::emit_all(std::string_view event, std::string payload_json) {
  TRY(check_event_payload(event, payload_json));
  std::lock_guard lk(mu_);
  emitted_.push_back({"*", std::string(event), std::move(payload_json)});
  return {};
}

Result<void> FakeApp::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
  TRY(check_event_payload(event, payload_json));
  auto w = fake_window(label);
  if (!w) return {};  // no such window: nobody receives it
  return w->emit(event, std::move(payload_json));
}

void FakeApp::request_exit(int code) {
  {
    std::lock_guard lk(mu_);
    exit_requests_.push_back(code);
  }
  // Calling request_exit(0) and then request_exit(3) before a pump leaves {0, 3} in
  // exit_requests(), but the first task sets exiting_, so ExitRequested and Exit are sent once,
  // with code 0. The code is stored last: exited() is still false while the run handler sees these
  // events.
  post_main([this, code] {
    if (exiting_) return;
    exiting_ = true;
    run_event({RunEvent::Kind::ExitRequested, {}, code});
    run_event({RunEvent::Kind::Exit, {}, code});
    std::lock_guard lk(mu_);
    exit_code_ = code;
  });
}

void FakeApp::post_main(std::move_only_function<void()> task) {
  std::lock_guard lk(mu_);
  queue_.push_back(std::move(task));
}

Runtime& FakeApp::runtime() { return Runtime::shared(); }

std::string FakeApp::page_url(std::string_view page) const { return fmt::format("velq://localhost{}", page); }

Result<std::filesystem::path> FakeApp::app_data_dir() {
  if (options_.app_data_dir.empty()) return Err("HOME is not set");
  return options_.app_data_dir;
}

Result<std::filesystem::path> FakeApp::resource_dir() {
  if (options_.resource_dir.empty()) return Err("cannot read /proc/self/exe");
  return options_.resource_dir;
}

Result<std::filesystem::path> FakeApp::exe_path() { return TRY(resource_dir()) / "app"; }

Result<void> FakeApp::open_url(std::string_view url) {
  if (!context_.permissions.url_allowed(url)) return Errf("URL not allowed: {}", url);
  std::lock_guard lk(mu_);
  opened_.emplace_back(url);
  return {};
}

Result<void> FakeApp::build_tray(TraySpec spec) {
  if (options_.tray_error) return Err(*options_.tray_error);
  tray_ = std::move(spec);
  return {};
}

bool FakeApp::tray_shown() { return tray_.has_value() && options_.tray_host; }

void FakeApp::pump() {
  for (;;) {
    std::move_only_function<void()> task;
    {
      std::lock_guard lk(mu_);
      if (queue_.empty()) return;
      // The task is moved out and run unlocked, because it may call post_main, which takes the
      // same mutex. Whatever it posts runs in this same pump.
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

Reply FakeApp::invoke_text(std::string_view label, std::string command, std::string body_text, bool local_page) {
  auto body = decode_invoke_body("application/json", body_text);
  if (!body) return Reply::error(body.error());
  return invoke_with_text(label, std::move(command), std::move(*body), std::move(body_text), local_page);
}

Reply FakeApp::invoke(std::string_view label, std::string command, std::variant<Json, Bytes> body, bool local_page) {
  return invoke_with_text(label, std::move(command), std::move(body), {}, local_page);
}

Reply FakeApp::invoke_with_text(std::string_view label, std::string command, std::variant<Json, Bytes> body,
                                std::string body_text, bool local_page) {
  struct Slot {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Reply> reply;
  };
  // Shared with the responder, so an answer that comes after the timeout still writes to live
  // memory.
  auto slot = std::make_shared<Slot>();
  Invocation inv;
  inv.command = std::move(command);
  inv.body = std::move(body);
  inv.body_text = std::move(body_text);
  inv.label = std::string(label);
  inv.window = get_window(label);
  inv.responder = Responder([slot](Reply r) {
    std::lock_guard lk(slot->mu);
    slot->reply = std::move(r);
    slot->cv.notify_all();
  });
  router_.route(*this, std::move(inv), local_page);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    // Pumped without the slot's lock, since a task may answer on this very thread. The reply is
    // looked at before the deadline, so one that arrived in time is not lost.
    pump();
    std::unique_lock lk(slot->mu);
    if (slot->reply) return std::move(*slot->reply);
    if (std::chrono::steady_clock::now() > deadline) return Reply::error("fake: no answer within 10 s");
    // Posting to the main queue does not signal cv, so the wait is cut into 5 ms slices to pump
    // work that other threads post.
    slot->cv.wait_for(lk, std::chrono::milliseconds(5));
  }
}

bool FakeApp::user_close(std::string_view label) {
  auto w = fake_window(label);
  if (!w) return false;
  // Goes straight to close_window, so ops() gets no "close" entry. The local pointer keeps the
  // window readable after the map has dropped it.
  close_window(*w, true);
  pump();
  return w->destroyed();
}

void FakeApp::user_focus(std::string_view label, bool focused) {
  auto w = fake_window(label);
  if (!w) return;
  {
    // The lock ends before emit, because do_emit takes the same mutex.
    std::lock_guard lk(w->mu_);
    w->focused_ = focused;
  }
  (void)w->emit(kWindowFocusEvent, focused ? R"({"focused":true})" : R"({"focused":false})");
  if (window_event_) {
    WindowEvent ev;
    ev.kind = WindowEvent::Kind::Focused;
    ev.focused = focused;
    window_event_(*this, *w, ev);
  }
}

// The caller must hold a shared_ptr to w: the erase below may drop the last other reference.
void FakeApp::close_window(FakeWindow& w, bool with_request) {
  if (w.destroyed()) return;
  if (with_request && window_event_) {
    WindowEvent ev;
    ev.kind = WindowEvent::Kind::CloseRequested;
    // Called with no lock held and the window still alive, so the handler may use both the window
    // and the app.
    window_event_(*this, w, ev);
    if (ev.close_prevented()) return;
  }
  {
    std::lock_guard lk(w.mu_);
    w.destroyed_ = true;
    w.visible_ = false;
  }
  {
    std::lock_guard lk(mu_);
    auto it = windows_.find(w.label());
    // The label may already name a newer window, so only this window's own entry is erased; that
    // frees the label for build_window.
    if (it != windows_.end() && it->second.get() == &w) windows_.erase(it);
  }
  if (exiting_) return;  // no window events once the exit has begun
  std::string label = w.label();
  // Posted with a copy of the label, since the window may be freed before the event is delivered.
  post_main([this, label] { run_event({RunEvent::Kind::WindowDestroyed, label, 0}); });
}

void FakeApp::run_event(RunEvent ev) {
  {
    std::lock_guard lk(mu_);
    // Recorded even without a handler, and before it is called, so a handler finds its own event
    // in run_events(). The lock is released first to let it call back into the app.
    run_events_.push_back(ev);
  }
  if (run_handler_) run_handler_(*this, ev);
}

void FakeApp::deliver(RunEvent ev) { run_event(std::move(ev)); }

void FakeApp::tray_menu(const std::string& item_id) {
  if (tray_ && tray_->on_menu) tray_->on_menu(*this, item_id);
}

void FakeApp::tray_icon(const TrayIconEvent& ev) {
  if (tray_ && tray_->on_icon) tray_->on_icon(*this, ev);
}

void FakeApp::second_instance(std::vector<std::string> args, std::string cwd) {
  if (!second_instance_) return;
  post_main([this, args = std::move(args), cwd = std::move(cwd)]() mutable {
    second_instance_(*this, std::move(args), std::move(cwd));
  });
}

std::vector<Emitted> FakeApp::emitted() const {
  std::lock_guard lk(mu_);
  return emitted_;
}
void FakeApp::clear_emitted() {
  std::lock_guard lk(mu_);
  emitted_.clear();
}
std::vector<int> FakeApp::exit_requests() const {
  std::lock_guard lk(mu_);
  return exit_requests_;
}
bool FakeApp::exited() const {
  std::lock_guard lk(mu_);
  return exit_code_.has_value();
}
std::optional<int> FakeApp::exit_code() const {
  std::lock_guard lk(mu_);
  return exit_code_;
}
std::vector<RunEvent> FakeApp::run_events() const {
  std::lock_guard lk(mu_);
  return run_events_;
}
std::vector<std::string> FakeApp::opened_urls() const {
  std::lock_guard lk(mu_);
  return opened_;
}

Result<std::unique_ptr<FakeApp>> build(AppBuilder&& builder, AppContext context, FakeOptions options) {
  return std::make_unique<FakeApp>(std::move(builder), std::move(context), std::move(options));
}

Backend backend(FakeOptions options) {
  // The options are copied for each app, not moved, so one backend can build several.
  return [options = std::move(options)](AppBuilder&& b, AppContext ctx) -> Result<std::unique_ptr<App>> {
    return std::unique_ptr<App>(std::make_unique<FakeApp>(std::move(b), std::move(ctx), options));
  };
}

}  // namespace velq::shell::fake
