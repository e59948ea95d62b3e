// The webview application shell: an application with an event loop on the main thread, webview
// windows found by label, a command bridge from pages to the back end, events from the back end
// to pages, a shared-object registry, and desktop facilities (tray, single instance, start at
// login, global shortcuts, URL opener). Product code is written once against these interfaces and
// runs on the GTK backend (shell/gtk) or on the in-memory fake (shell/fake) in unit tests.
//
//   AppBuilder b;
//   b.plugin(Facility::Autostart).single_instance([](AppHandle& app, auto args, auto cwd) { ... });
//   b.manage(std::make_shared<Counter>());
//   b.setup([](AppHandle& app) -> Result<void> { TRY(app.build_window(spec)); return {}; });
//   b.invoke_handler([](AppHandle& app, Invocation& inv) {
//     if (inv.command != "ping") return false;        // not recognised: "Command ping not found"
//     inv.responder.resolve(Json("pong"));
//     return true;
//   });
//   auto app = TRY(std::move(b).build(std::move(context), gtk::backend()));
//   app->run([](AppHandle& app, RunEvent& ev) { ... });   // the GTK backend never returns
//
// Threads: the main thread runs the event loop, the setup hook, window/run/tray events, the
// single-instance callback and every invoke handler call. Work reaches the main thread through one
// FIFO queue (post_main; responders from other threads use it too). Emissions reach each page in
// the order they were made, gathered into batches apart from that queue.
// A task may wait on on_main(); the main thread must never wait on a task (it would deadlock).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/context.hpp"
#include "shell/page_settings.hpp"

namespace velq::shell {

class AppHandle;
class Runtime;

using Bytes = std::vector<std::uint8_t>;

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Position {
  int x = 0;
  int y = 0;
  bool operator==(const Position&) const = default;
};

// How a window is built. `page` is a path of the page bundle ("/index.html"), or a full URL.
struct WindowSpec {
  std::string label;
  std::string page;
  std::string title;
  Size inner{800, 600};
  std::optional<Size> min_inner;
  bool resizable = true;
  bool maximizable = true;
  bool decorations = true;
  bool transparent = false;
  bool visible = true;
  bool centered = false;
};

// One webview window. Methods may be called from any thread (the backend runs them on the main
// thread); once the window is destroyed every method answers an error. The rules of a window
// (its spec's, and those of every window: its top-level page stays ours, what it is sent is
// JSON) are checked here, once for every backend, before the backend's hook runs.
class Window {
 public:
  virtual ~Window() = default;
  const std::string& label() const { return label_; }

  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> set_focus() = 0;
  // Asks the window to close: the window-event handler sees CloseRequested and may prevent it.
  virtual Result<void> close() = 0;
  // Destroys the window without a close request.
  virtual Result<void> destroy() = 0;

  virtual Result<bool> is_maximized() = 0;
  // Refused for a window built with `maximizable = false`.
  Result<void> maximize();
  virtual Result<void> unmaximize() = 0;
  virtual Result<void> minimize() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_focused() = 0;
  // Starts a window move by the pointer (the mouse button is held).
  virtual Result<void> start_dragging() = 0;

  virtual Result<Size> inner_size() = 0;
  virtual Result<Size> outer_size() = 0;
  virtual Result<Position> inner_position() = 0;
  virtual Result<Position> outer_position() = 0;
  virtual Result<void> set_inner_size(Size size) = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Result<std::string> title() = 0;

  // Loads a page path of the bundle ("/voice.html") or a URL ("about:blank"); any other
  // top-level page is refused.
  Result<void> navigate(std::string url);
  // The webview's current URI.
  virtual Result<std::string> url() = 0;

  // Sends one event to this window's page only. `payload_json` is JSON text.
  Result<void> emit(std::string_view event, std::string payload_json);
  // Delivers a message (JSON text) to a callback channel the page opened (global-shortcut handlers).
  Result<void> deliver_channel(std::uint64_t channel, std::string message_json);

 protected:
  explicit Window(const WindowSpec& spec) : label_(spec.label), maximizable_(spec.maximizable) {}

  // Whether the window is destroyed; read from any thread.
  virtual bool gone() const = 0;
  // The backend's side of the checked methods above.
  virtual Result<void> do_maximize() = 0;
  // `target` is `url` with a page path resolved against our page origin.
  virtual Result<void> do_navigate(const std::string& url, const std::string& target) = 0;
  virtual Result<void> do_emit(std::string_view event, std::string payload_json) = 0;
  virtual Result<void> do_deliver_channel(std::uint64_t channel, std::string message_json) = 0;

 private:
  std::string label_;
  bool maximizable_;
};
using WindowPtr = std::shared_ptr<Window>;

// The rule of every event sent to pages, by window or by application: its payload is JSON text.
Result<void> check_event_payload(std::string_view event, std::string_view payload_json);

// Events of the event loop, delivered to the run handler on the main thread.
struct RunEvent {
  enum class Kind {
    Ready,            // after the setup hook succeeded
    ExitRequested,    // request_exit(code); the exit is never refused
    WindowDestroyed,  // `label` is gone (already removed from the registry)
    Exit,             // the loop has ended; the process ends with `code` right after
  };
  Kind kind = Kind::Ready;
  std::string label;
  int code = 0;
};

// Event every backend sends to a window's own page when the window gains or loses the focus,
// with the payload {"focused": true|false}.
inline constexpr const char* kWindowFocusEvent = "velq://window-focus";

// Events of one window, delivered to the window-event handler on the main thread.
struct WindowEvent {
  enum class Kind {
    CloseRequested,  // may be prevented
    Focused,         // `focused` tells gained or lost
  };
  Kind kind = Kind::CloseRequested;
  bool focused = false;

  void prevent_close() { prevented_ = true; }
  bool close_prevented() const { return prevented_; }

 private:
  bool prevented_ = false;
};

// The answer to one invocation.
struct Reply {
  enum class Kind { Json, Bytes, Error };
  Kind kind = Kind::Json;
  std::string text;  // JSON text (Json) or the error text (Error)
  Bytes bytes;       // Bytes

  static Reply json_text(std::string t) { return {Kind::Json, std::move(t), {}}; }
  static Reply binary(Bytes b) { return {Kind::Bytes, {}, std::move(b)}; }
  static Reply error(std::string t) { return {Kind::Error, std::move(t), {}}; }
  bool operator==(const Reply&) const = default;
};

// Text of the rejection sent when a responder is dropped unanswered.
inline constexpr const char* kDroppedAnswer = "command ended without an answer";

// Answers one invocation exactly once, from any thread. Only the first answer counts; a
// responder destroyed without an answer rejects with kDroppedAnswer. Move-only.
class Responder {
 public:
  using Sink = std::move_only_function<void(Reply)>;

  Responder() = default;
  explicit Responder(Sink sink) : s_(std::make_unique<State>(std::move(sink))) {}
  Responder(Responder&& o) noexcept : s_(std::move(o.s_)) {}
  Responder& operator=(Responder&& o) noexcept {
    if (this != &o) {
      finish(Reply::error(kDroppedAnswer));
      s_ = std::move(o.s_);
    }
    return *this;
  }
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder() { finish(Reply::error(kDroppedAnswer)); }

  void resolve(const Json& v) { finish(Reply::json_text(json::dump(v))); }
  void resolve(const OJson& v) { finish(Reply::json_text(json::dump(v))); }
  void resolve_null() { finish(Reply::json_text("null")); }
  void resolve_json_text(std::string text) { finish(Reply::json_text(std::move(text))); }
  void resolve_bytes(Bytes b) { finish(Reply::binary(std::move(b))); }
  void reject(std::string text) { finish(Reply::error(std::move(text))); }
  void answer(Reply r) { finish(std::move(r)); }

  // Whether this responder can still answer.
  bool pending() const { return s_ && !s_->done.load(std::memory_order_acquire); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    std::atomic<bool> done{false};
    Sink sink;
  };
  void finish(Reply r) {
    if (!s_ || s_->done.exchange(true, std::memory_order_acq_rel)) return;
    s_->sink(std::move(r));
    s_->sink = nullptr;
  }
  std::unique_ptr<State> s_;
};

// One call from a page. The body is JSON (normally an object of named arguments) or raw bytes.
struct Invocation {
  std::string command;
  std::variant<Json, Bytes> body;
  // The text a JSON body was parsed from, as the page sent it, for decoders that must see what a
  // parse folds (a key given twice). Empty when the body is bytes or was built in code.
  std::string body_text;
  std::string label;  // the calling window's label
  WindowPtr window;   // the calling window
  Responder responder;

  const Json* json() const { return std::get_if<Json>(&body); }
  const Bytes* bytes() const { return std::get_if<Bytes>(&body); }
};

// Returns whether the command name was recognised. When it returns false it must not have used
// the responder; the shell then rejects with "Command {} not found".
using InvokeHandler = std::function<bool(AppHandle&, Invocation&)>;
using SetupHook = std::function<Result<void>(AppHandle&)>;
using RunHandler = std::function<void(AppHandle&, RunEvent&)>;
using WindowEventHandler = std::function<void(AppHandle&, Window&, WindowEvent&)>;
using SecondInstanceHandler = std::function<void(AppHandle&, std::vector<std::string> args, std::string cwd)>;

// Facilities the application enables, in the order it registers them.
enum class Facility { Autostart, GlobalShortcut, Shell, Opener, SingleInstance };

// Shared objects looked up by type, from any thread. The first object managed for a type stays.
class StateRegistry {
 public:
  template <class T>
  bool manage(std::shared_ptr<T> obj) {
    std::lock_guard lk(mu_);
    return map_.try_emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(obj))).second;
  }
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lk(mu_);
    auto it = map_.find(std::type_index(typeid(T)));
    return it == map_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> map_;
};

// Tray icon and its menu.
struct TrayMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};
struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class State { Up, Down };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  State state = State::Up;
};
struct TraySpec {
  Bytes icon_png;  // PNG bytes of the icon
  std::vector<TrayMenuItem> menu;
  bool menu_on_left_click = false;
  std::string tooltip;
  std::function<void(AppHandle&, const std::string& item_id)> on_menu;
  std::function<void(AppHandle&, const TrayIconEvent&)> on_icon;
};

// "The application": cheap to hold by reference, lives until the process ends, thread-safe.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Windows by label (at most one per label).
  virtual WindowPtr get_window(std::string_view label) = 0;
  virtual std::vector<WindowPtr> windows() = 0;
  // Fails when the label is taken or the backend cannot create the window.
  virtual Result<WindowPtr> build_window(const WindowSpec& spec) = 0;

  // Events to pages, in emission order. `payload_json` is JSON text.
  virtual Result<void> emit_all(std::string_view event, std::string payload_json) = 0;
  virtual Result<void> emit_to(std::string_view label, std::string_view event, std::string payload_json) = 0;

  // Asks the loop to exit with `code`; never refused.
  virtual void request_exit(int code) = 0;
  // Runs `task` on the main thread, after everything posted before it.
  virtual void post_main(std::move_only_function<void()> task) = 0;
  virtual bool is_main_thread() const = 0;

  virtual const AppContext& context() const = 0;
  virtual StateRegistry& registry() = 0;
  virtual Runtime& runtime() = 0;

  // velq://localhost + page path.
  virtual std::string page_url(std::string_view page) const = 0;
  // The identifier under $XDG_DATA_HOME (or ~/.local/share); the error names the cause.
  virtual Result<std::filesystem::path> app_data_dir() = 0;
  // The folder of the program's executable.
  virtual Result<std::filesystem::path> resource_dir() = 0;
  virtual Result<std::filesystem::path> exe_path() = 0;
  // Opens a URL with the system's default handler, within the opener scope (mailto, tel, http, https).
  virtual Result<void> open_url(std::string_view url) = 0;

  virtual Result<void> build_tray(TraySpec spec) = 0;
  // Whether a tray host shows the icon now (a StatusNotifier host, or a system tray embedding the
  // status icon); false before build_tray and on a desktop without either.
  virtual bool tray_shown() = 0;
  // Scale factor of the primary monitor, when there is one.
  virtual std::optional<double> primary_scale_factor() = 0;

  template <class T>
  bool manage(std::shared_ptr<T> obj) {
    return registry().manage<T>(std::move(obj));
  }
  template <class T>
  std::shared_ptr<T> state() {
    return registry().get<T>();
  }

  // Runs `f` on the main thread and returns its result: inline when already there, else posted
  // and waited for. Only tasks may wait; see the header note.
  template <class F>
  auto on_main(F&& f) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (is_main_thread()) return std::forward<F>(f)();
    std::packaged_task<R()> task(std::forward<F>(f));
    auto fut = task.get_future();
    post_main(std::move(task));
    return fut.get();
  }
};

// A responder whose `sink` runs on the main thread: inline when the answer comes there, else
// posted there together with everything the sink holds (objects that must be let go there).
inline Responder main_thread_responder(AppHandle& app, Responder::Sink sink) {
  return Responder([&app, sink = std::move(sink)](Reply r) mutable {
    if (app.is_main_thread()) return sink(std::move(r));
    app.post_main([sink = std::move(sink), r = std::move(r)]() mutable { sink(std::move(r)); });
  });
}

// A built application.
class App {
 public:
  virtual ~App() = default;
  virtual AppHandle& handle() = 0;
  // Runs the event loop: the setup hook once (an error ends the program with
  // "Failed to setup app: {}"), then Ready, then every event until exit. The GTK backend never
  // returns (the process ends with the exit code); the fake returns after Ready.
  virtual int run(RunHandler handler) = 0;
};

class AppBuilder;
using Backend = std::function<Result<std::unique_ptr<App>>(AppBuilder&&, AppContext)>;

// Collects what the application is made of, then builds it on a backend.
class AppBuilder {
 public:
  AppBuilder& plugin(Facility f) {
    facilities.push_back(f);
    return *this;
  }
  // Enables single instance: a second copy hands its arguments and working directory to
  // `handler` (on the main thread of the first copy) and ends with code 0 while being built.
  AppBuilder& single_instance(SecondInstanceHandler handler) {
    facilities.push_back(Facility::SingleInstance);
    on_second_instance = std::move(handler);
    return *this;
  }
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> obj) {
    registry->manage<T>(std::move(obj));
    return *this;
  }
  AppBuilder& setup(SetupHook hook) {
    setup_hook = std::move(hook);
    return *this;
  }
  AppBuilder& on_window_event(WindowEventHandler h) {
    window_event = std::move(h);
    return *this;
  }
  AppBuilder& invoke_handler(InvokeHandler h) {
    invoke = std::move(h);
    return *this;
  }
  // Values every page of ours finds in its page-settings global before its scripts run.
  AppBuilder& with_page_settings(PageSettings s) {
    page_settings = std::move(s);
    return *this;
  }
  Result<std::unique_ptr<App>> build(AppContext context, const Backend& backend) && {
    return backend(std::move(*this), std::move(context));
  }

  std::vector<Facility> facilities;
  SecondInstanceHandler on_second_instance;
  std::shared_ptr<StateRegistry> registry = std::make_shared<StateRegistry>();
  SetupHook setup_hook;
  WindowEventHandler window_event;
  InvokeHandler invoke;
  PageSettings page_settings = PageSettings::object();
};

}  // namespace velq::shell
