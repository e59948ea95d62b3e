/*
 * Builds the application on GTK's main loop and carries it from start to exit. backend() yields a
 * factory that constructs the app and runs init(), which may hand over to a running copy, then
 * opens the display, the web context, the schemes and the bridge, in that order. run() calls the
 * setup hook, posts the ready event and enters the loop. Work from other threads reaches the loop
 * through one locked queue that post_main fills and drain empties. An exit asked for while the
 * loop runs takes the same queue, unloads the pages and then quits the loop.
 */
#include "shell/gtk/gtk_app.hpp"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "shell/gtk/app_impl.hpp"
#include "shell/gtk/automation.hpp"
#include "shell/gtk/bridge_js.hpp"
#include "shell/gtk/facilities.hpp"
#include "shell/gtk/inspector.hpp"
#include "shell/gtk/media_js.hpp"
#include "shell/gtk/message_bridge.hpp"
#include "shell/ipc.hpp"
#include "shell/paths.hpp"
#include "shell/runtime.hpp"
#include "shell/single_instance.hpp"

namespace velq::shell::gtk {

namespace fs = std::filesystem;

namespace {

// The kernel ends each argument with a NUL, so app NUL --x NUL splits into app and --x with no
// empty tail, and an argument that is itself empty is kept. The program name comes first; an
// unreadable file gives an empty list.
std::vector<std::string> own_args() {
  std::vector<std::string> out;
  auto text = read_file_cloexec("/proc/self/cmdline");
  if (!text) return out;
  std::istringstream in(*text);
  std::string a;
  while (std::getline(in, a, '\0')) out.push_back(a);
  return out;
}

}  // namespace

GtkAppImpl::GtkAppImpl(AppBuilder&& b, AppContext ctx, Options opt)
    : context_(std::move(ctx)),
      options_(std::move(opt)),
      registry_(std::move(b.registry)),
      setup_(std::move(b.setup_hook)),
      window_event_(std::move(b.window_event)),
      second_instance_(std::move(b.on_second_instance)),
      page_settings_(b.page_settings) {
  router_.handler = std::move(b.invoke);
  router_.facilities = std::move(b.facilities);
  if (!registry_) registry_ = std::make_shared<StateRegistry>();
}

GtkAppImpl::~GtkAppImpl() = default;

// ---- the application's handle ----

Result<void> GtkAppImpl::emit_all(std::string_view event, std::string payload_json) {
  // A payload that fails the check returns its error here and reaches no page.
  TRY(check_event_payload(event, payload_json));
  events_->to_all(event_name(event), payload_json);
  return {};
}

Result<void> GtkAppImpl::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
  TRY(check_event_payload(event, payload_json));
  events_->to(label, event_name(event), payload_json);
  return {};
}

// Gives the name as a JSON string. Printable ASCII without a quote or backslash needs no escaping,
// so tick only gains its two quotes, 4 + 2 characters; other names go through the JSON writer.
// Bytes of a multi-byte UTF-8 character fail the range test whether char is signed or not.
std::string GtkAppImpl::event_name(std::string_view event) {
  bool plain =
      std::all_of(event.begin(), event.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
  if (!plain) return json::dump(Json(std::string(event)));
  std::string out;
  out.reserve(event.size() + 2);
  out += '"';
  out += event;
  out += '"';
  return out;
}

void GtkAppImpl::request_exit(int code) {
  // Once the loop has ended no posted task would run, so a late call ends the process here with
  // its own code.
  if (loop_done_.load() && !options_.return_from_run) {
    std::fflush(stderr);
    _exit(code);
  }
  post_main([this, code] {
    // The first request wins: a later one changes neither the exit code nor the unloading under
    // way.
    if (exiting_) return;
    exiting_ = true;
    exit_code_ = code;
    RunEvent ev{RunEvent::Kind::ExitRequested, {}, code};
    if (run_handler_) run_handler_(*this, ev);
    unload_pages_then_quit();
  });
}

void GtkAppImpl::post_main(std::move_only_function<void()> task) {
  bool schedule = false;
  {
    std::lock_guard lk(qmu_);
    queue_.push_back(std::move(task));
    // scheduled_ means that an idle source is waiting or draining, so a burst of three posts adds
    // one source. The caller that set the flag adds it, after the lock is released.
    if (!scheduled_) scheduled_ = schedule = true;
  }
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &GtkAppImpl::drain, this, nullptr);
}

Runtime& GtkAppImpl::runtime() { return Runtime::shared(); }
std::string GtkAppImpl::page_url(std::string_view page) const { return fmt::format("{}{}", kPageOrigin, page); }
Result<fs::path> GtkAppImpl::app_data_dir() { return app_data_dir_for(context_.identifier); }
Result<fs::path> GtkAppImpl::resource_dir() { return TRY(current_exe()).parent_path(); }
Result<fs::path> GtkAppImpl::exe_path() { return current_exe(); }

Result<void> GtkAppImpl::open_url(std::string_view url) {
  if (!context_.permissions.url_allowed(url)) return Errf("URL not allowed: {}", url);
  std::string u(url);
  return on_main([&]() -> Result<void> {
    GError* err = nullptr;
    if (!g_app_info_launch_default_for_uri(u.c_str(), nullptr, &err)) {
      std::string msg = err ? err->message : "unknown error";
      if (err) g_error_free(err);
      return Errf("cannot open {}: {}", u, msg);
    }
    return {};
  });
}

Result<void> GtkAppImpl::build_tray(TraySpec spec) {
  return on_main([&]() -> Result<void> {
    // tray_ changes only when make_tray succeeds; on an error an earlier tray stays.
    tray_ = TRY(make_tray(*this, std::move(spec), context_.identifier));
    return {};
  });
}

bool GtkAppImpl::tray_shown() {
  return on_main([&] { return tray_ && tray_->shown(); });
}

std::optional<double> GtkAppImpl::primary_scale_factor() {
  return on_main([]() -> std::optional<double> {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return std::nullopt;
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
    if (!m) return std::nullopt;
    return static_cast<double>(gdk_monitor_get_scale_factor(m));
  });
}

// ---- main queue ----

gboolean GtkAppImpl::drain(gpointer p) {
  // Takes the queue in batches and runs them without the lock, so a task may post more work, which
  // a later round of this loop picks up.
  auto* self = static_cast<GtkAppImpl*>(p);
  for (;;) {
    std::deque<std::move_only_function<void()>> batch;
    {
      std::lock_guard lk(self->qmu_);
      if (self->queue_.empty()) {
        // Cleared under the lock that saw the queue empty: a concurrent post either lands before
        // this check and is run here, or finds the flag down and schedules a new source. Clearing
        // it outside the lock could strand a task.
        self->scheduled_ = false;
        break;
      }
      batch.swap(self->queue_);
    }
    for (auto& t : batch) {
      // A task that throws a std::exception is logged and the rest of the batch still runs; the
      // exception must not unwind through GLib's C frames.
      try {
        t();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "[shell] main-thread task failed: %s\n", e.what());
      }
    }
  }
  return G_SOURCE_REMOVE;
}

// ---- quitting ----

// The windows hide at once; their pages go away as on a navigation (pagehide and unload run,
// keep-alive requests leave) by loading about:blank, and the loop ends when every page has gone
// or after a short deadline.
void GtkAppImpl::unload_pages_then_quit() {
  struct Unload {
    std::vector<std::pair<GRef<WebKitWebView>, gulong>> views;
    int pending = 0;
    guint timer = 0;
    bool done = false;
    void finish() {
      // The last page to finish and the deadline both lead here; only the first call acts.
      if (done) return;
      done = true;
      if (timer) g_source_remove(timer);
      for (auto& [v, id] : views) g_signal_handler_disconnect(v.p, id);
      gtk_main_quit();
      // Freed on a later turn: finish() may run inside one of the disconnected handlers.
      g_idle_add(
          +[](gpointer p) -> gboolean {
            delete static_cast<Unload*>(p);
            return G_SOURCE_REMOVE;
          },
          this);
    }
  };
  auto* u = new Unload;
  for (auto& w : windows()) {
    auto* gw = static_cast<GtkWindowImpl*>(w.get());
    if (gw->destroyed_ || !gw->view_) continue;
    gtk_widget_hide(gw->win_);
    // A view showing a page that is not ours is hidden but not waited for.
    if (!gw->local_page()) continue;
    gulong id =
        g_signal_connect(gw->view_, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer p) {
                           auto* u = static_cast<Unload*>(p);
                           const char* uri = webkit_web_view_get_uri(v);
                           // The address test skips the end of an earlier load, and the count
                           // drops only when it passes. With two pages pending, the first to
                           // finish takes it to 1 and the second to 0, which ends the wait.
                           if (e == WEBKIT_LOAD_FINISHED && uri && std::strcmp(uri, "about:blank") == 0 &&
                               --u->pending == 0)
                             u->finish();
                         }),
                         u);
    u->views.emplace_back(GRef<WebKitWebView>(gw->view_), id);
    ++u->pending;
    webkit_web_view_load_uri(gw->view_, "about:blank");
  }
  if (u->pending == 0) return u->finish();
  u->timer = g_timeout_add(
      1500,
      +[](gpointer p) -> gboolean {
        auto* u = static_cast<Unload*>(p);
        // Returning G_SOURCE_REMOVE drops this source, so finish() must not remove it as well.
        u->timer = 0;
        u->finish();
        return G_SOURCE_REMOVE;
      },
      u);
}

// ---- build and run ----

Result<void> GtkAppImpl::init() {
  auto has = [&](Facility f) { return router_.enabled(f); };
  // The handover comes before the display opens, so a second copy passes on its arguments and
  // leaves without creating a window or web context.
  if (has(Facility::SingleInstance)) {
    auto dir = TRY(private_runtime_dir(context_.identifier));
    char cwd[4096];
    std::string here = getcwd(cwd, sizeof cwd) ? cwd : "";
    auto args = options_.args.empty() ? own_args() : options_.args;
    auto got = TRY(SingleInstance::acquire(dir, context_.identifier, args, here));
    // No primary means that another copy holds the role. This process then ends with code 0, even
    // when the handover failed, which is only logged.
    if (!got.primary) {
      if (!got.handover_error.empty()) std::fprintf(stderr, "[single-instance] %s\n", got.handover_error.c_str());
      std::fflush(stderr);
      _exit(0);
    }
    single_ = std::move(got.primary);
  }
  close_inspector(options_.automation);  // before the first web context (main() did, before any thread)
  if (!gtk_init_check(nullptr, nullptr)) return Err("cannot open a display");
  main_ = std::this_thread::get_id();

  // Without a data directory the views keep nothing; the setup hook reports the failure.
  auto data = app_data_dir();
  WebKitWebsiteDataManager* mgr = nullptr;
  if (data) {
    const std::string base = (*data / "webview").string();
    const std::string cache = (*data / "webview-cache").string();
    mgr = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(),
                                          nullptr);
  } else {
    mgr = webkit_website_data_manager_new_ephemeral();
  }
  web_context_ = webkit_web_context_new_with_website_data_manager(mgr);
  g_object_unref(mgr);
  if (options_.automation) {
    if (!automation_supported()) return Err("this build does not allow automation");
    // Picks the live window with the lowest seq_: of 3 and 1, that is 1. Null when no live window
    // has a view.
    allow_automation(web_context_, [this]() -> WebKitWebView* {
      GtkWindowImpl* first = nullptr;
      std::lock_guard lk(mu_);
      for (auto& [_, w] : windows_)
        if (w->view_ && !w->destroyed_ && (!first || w->seq_ < first->seq_)) first = w.get();
      return first ? first->view_ : nullptr;
    });
  }
  register_schemes();
  const char* allow[] = {"velq://localhost/*", nullptr};
  // Both scripts run in our pages only. The bridge goes into the top frame alone, the media script
  // into frames as well.
  bridge_script_ = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  media_script_ = webkit_user_script_new(kMediaScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  bridge_ =
      std::make_unique<MessageBridge>(*this, [this](Invocation inv) { router_.route(*this, std::move(inv), true); });
  events_ = std::make_unique<EventBatcher>([this] { return event_targets(); });

  if (has(Facility::GlobalShortcut)) {
    shortcuts_ = std::make_unique<KeybinderShortcuts>(*this);
    router_.shortcuts = shortcuts_.get();
  }
  if (single_) {
    // Serving starts last, when the members set up above exist. The message is posted so that the
    // handler runs on the main loop, whichever thread delivers it.
    single_->serve([this](SecondInstance m) {
      post_main([this, m = std::move(m)]() mutable {
        if (second_instance_) second_instance_(*this, std::move(m.args), std::move(m.cwd));
      });
    });
  }
  return {};
}

int GtkAppImpl::run(RunHandler handler) {
  run_handler_ = std::move(handler);
  if (setup_) {
    auto r = setup_(*this);
    if (!r) {
      std::fprintf(stderr, "Failed to setup app: %s\n", r.error().c_str());
      std::fflush(stderr);
      if (options_.return_from_run) return 1;
      _exit(1);
    }
  }
  // Posted rather than called, so Ready arrives from within the running loop, after the tasks the
  // setup hook queued.
  post_main([this] {
    RunEvent ev{RunEvent::Kind::Ready, {}, 0};
    if (run_handler_) run_handler_(*this, ev);
  });
  gtk_main();
  // Set before the Exit event, so that a request_exit from its handler ends the process at once,
  // unless run() is to return.
  loop_done_ = true;
  RunEvent ev{RunEvent::Kind::Exit, {}, exit_code_};
  if (run_handler_) run_handler_(*this, ev);
  std::fflush(stderr);
  if (options_.return_from_run) return exit_code_;
  _exit(exit_code_);
}

Backend backend(Options options) {
  return [options = std::move(options)](AppBuilder&& b, AppContext ctx) -> Result<std::unique_ptr<App>> {
    auto app = std::make_unique<GtkAppImpl>(std::move(b), std::move(ctx), options);
    TRY(app->init());
    return std::unique_ptr<App>(std::move(app));
  };
}

WebKitWebContext* web_context(AppHandle& app) {
  auto* g = dynamic_cast<GtkAppImpl*>(&app);
  return g ? g->web_context_ : nullptr;
}

std::string page_key(Window& window) {
  auto* g = dynamic_cast<GtkWindowImpl*>(&window);
  if (!g || g->destroyed_) return {};
  // The bridge keeps its channels without a lock, so the key is read on the main thread.
  return g->app_.on_main([&] { return g->app_.bridge_->key_of(g->view_); });
}

WebKitWebView* web_view(Window& window) {
  auto* g = dynamic_cast<GtkWindowImpl*>(&window);
  return g && !g->destroyed_ ? g->view_ : nullptr;
}

}  // namespace velq::shell::gtk
