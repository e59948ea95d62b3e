// The GTK backend's application and window types, shared by its parts: gtk_app.cpp (the
// application's life: build, main queue, run, exit), windows.cpp (windows and their webviews)
// and schemes.cpp (the page and asset schemes, byte-bodied invokes). Internal to shell/gtk.
#pragma once

#include <glib-object.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "shell/gtk/event_batcher.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/page_settings_script.hpp"
#include "shell/router.hpp"

// Declared by hand so that including this header does not pull in the full GTK headers for these
// names; repeating an identical typedef is legal in C++.
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitUserScript WebKitUserScript;

namespace velq::shell {
class SingleInstance;
}

namespace velq::shell::gtk {

// Declarations are enough for the unique_ptr members below, but the destructor of GtkAppImpl needs
// the complete types and so must be defined where they are included.
class KeybinderShortcuts;
class MessageBridge;
class TrayHandle;

// Holds one reference of a GObject; the last release must happen on the main thread.
template <class T>
struct GRef {
  T* p = nullptr;
  GRef() = default;
  // With take, the reference the caller already owns is adopted; without it, one is added. For an
  // object with a count of 1, take leaves it at 1 and the destructor frees it, while the default
  // raises it to 2 and the caller must still release its own.
  explicit GRef(T* x, bool take = false) : p(x) {
    if (p && !take) g_object_ref(p);
  }
  // The source is left null, so its destructor releases nothing.
  GRef(GRef&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
  // Swapping hands the old reference to o, so it is released when o is destroyed and not at the
  // assignment. Moving an object onto itself changes nothing.
  GRef& operator=(GRef&& o) noexcept {
    std::swap(p, o.p);
    return *this;
  }
  GRef(const GRef&) = delete;
  ~GRef() {
    if (p) g_object_unref(p);
  }
};

// Whether a top-level document may show `uri` (null: nothing loaded yet).
bool allowed_top_level(const char* uri);

class GtkAppImpl;

class GtkWindowImpl : public Window {
 public:
  // Creates no widget: win_ and view_ stay null until they are set later. The app is held by
  // reference and must outlive the window.
  GtkWindowImpl(GtkAppImpl& app, const WindowSpec& spec) : Window(spec), app_(app) {}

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

  // Main thread only.
  template <class F>
  auto on_main_alive(F&& f) -> decltype(f());
  bool local_page() const;

  GtkAppImpl& app_;
  GtkWidget* win_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Atomic so that gone() can read it from another thread without a lock.
  std::atomic<bool> destroyed_{false};
  bool minimized_ = false;
  // The app's map sorts by label, so windows created as "b" then "a" come out as "a", "b"; this
  // number keeps the real order.
  std::uint64_t seq_ = 0;  // creation order

 protected:
  bool gone() const override { return destroyed_; }
  Result<void> do_maximize() override;
  Result<void> do_navigate(const std::string& url, const std::string& target) override;
  Result<void> do_emit(std::string_view event, std::string payload_json) override;
  Result<void> do_deliver_channel(std::uint64_t channel, std::string message_json) override;
};

// The application and its handle are one object, so the reference from handle() is valid just as
// long as the app.
class GtkAppImpl : public App, public AppHandle {
 public:
  GtkAppImpl(AppBuilder&& b, AppContext ctx, Options opt);
  ~GtkAppImpl() override;

  // Kept apart from the constructor, which has no return value to report a failure with.
  Result<void> init();

  // App
  AppHandle& handle() override { return *this; }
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
  std::optional<double> primary_scale_factor() override;

  // Life (gtk_app.cpp).
  static gboolean drain(gpointer self);
  void unload_pages_then_quit();
  // Windows (windows.cpp).
  Result<WindowPtr> create_window(const WindowSpec& spec);
  void on_window_destroyed(GtkWindowImpl* w);
  std::shared_ptr<GtkWindowImpl> window_of_view(WebKitWebView* view);
  std::vector<EventBatcher::Target> event_targets();
  // Schemes (schemes.cpp).
  void register_schemes();
  void handle_page_request(WebKitURISchemeRequest* req);
  void handle_asset_request(WebKitURISchemeRequest* req);
  // The command comes as a Result, so a failure to obtain it can be passed in and dealt with here.
  void handle_invoke(WebKitURISchemeRequest* req, Result<std::string> command);
  void handle_byte_reply(WebKitURISchemeRequest* req, std::string_view token);
  bool caller_ok(WebKitURISchemeRequest* req, std::shared_ptr<GtkWindowImpl>* window = nullptr);

  // An event name as a JSON string; plain names (the usual case) skip the JSON writer.
  static std::string event_name(std::string_view event);

  // Set during construction, so the app must be built on the thread that is to count as its main
  // thread.
  std::thread::id main_ = std::this_thread::get_id();
  AppContext context_;
  Options options_;
  std::shared_ptr<StateRegistry> registry_;
  SetupHook setup_;
  WindowEventHandler window_event_;
  SecondInstanceHandler second_instance_;
  PageSettingsScript page_settings_;
  Router router_;
  RunHandler run_handler_;

  // These three are plain pointers: destroying the members drops no reference on them.
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserScript* bridge_script_ = nullptr;
  WebKitUserScript* media_script_ = nullptr;
  // Members are destroyed in reverse order, so bridge_ goes first and single_ last of these five.
  std::unique_ptr<SingleInstance> single_;
  std::unique_ptr<KeybinderShortcuts> shortcuts_;
  std::unique_ptr<TrayHandle> tray_;
  std::unique_ptr<EventBatcher> events_;
  std::unique_ptr<MessageBridge> bridge_;

  std::mutex mu_;
  // std::less<> allows lookup by string_view without building a string. Shared ownership lets a
  // window outlive its entry while someone still holds it.
  std::map<std::string, std::shared_ptr<GtkWindowImpl>, std::less<>> windows_;
  std::mutex qmu_;
  // Tasks may capture move-only values such as a unique_ptr, so they must be moved out of the
  // queue, not copied.
  std::deque<std::move_only_function<void()>> queue_;
  bool scheduled_ = false;
  std::uint64_t created_ = 0;
  bool exiting_ = false;
  int exit_code_ = 0;
  // Atomic, so it can be read from another thread without a lock, unlike exiting_ and exit_code_.
  std::atomic<bool> loop_done_{false};
};

}  // namespace velq::shell::gtk
