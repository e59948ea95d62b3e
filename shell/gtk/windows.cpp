// Windows of the GTK backend: the window operations, the signals of a window and its webview,
// and building and losing windows.
#include "shell/gtk/app_impl.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "shell/gtk/automation.hpp"
#include "shell/gtk/first_show.hpp"
#include "shell/gtk/message_bridge.hpp"
#include "shell/gtk/web_process_watch.hpp"
#include "shell/gtk/window_frame.hpp"
#include "shell/ipc.hpp"

namespace velq::shell::gtk {

// A null address passes: a view that has loaded nothing has none. Callers that need a page of ours
// use is_local_page_uri instead.
bool allowed_top_level(const char* uri) { return !uri || top_level_allowed(uri); }

// False as well once the window is destroyed, since on_window_destroyed clears view_.
bool GtkWindowImpl::local_page() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri && is_local_page_uri(uri);
}

// Runs f through app_.on_main and turns a call on a lost window into an error. destroyed_ is
// tested inside the closure, not before handing it over, because the window may go in between.
// Once the test passes, f may use win_ and view_ unchecked: on_window_destroyed sets the flag and
// clears both together. f must return a Result, and it is captured by reference, so it has to run
// before on_main returns.
template <class F>
auto GtkWindowImpl::on_main_alive(F&& f) -> decltype(f()) {
  return app_.on_main([&]() -> decltype(f()) {
    if (destroyed_) return std::unexpected(fmt::format("window `{}` is gone", label()));
    return f();
  });
}

Result<void> GtkWindowImpl::show() {
  return on_main_alive([&]() -> Result<void> {
    show_when_painted(win_, true);
    return {};
  });
}
Result<void> GtkWindowImpl::hide() {
  return on_main_alive([&]() -> Result<void> {
    gtk_widget_hide(win_);
    return {};
  });
}
Result<void> GtkWindowImpl::set_focus() {
  return on_main_alive([&]() -> Result<void> {
    gtk_window_present(GTK_WINDOW(win_));
    // Presenting raises the window; the page gets the keyboard only when the view itself has the
    // focus.
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return {};
  });
}
// Asks for a close the way the user's close button does: GTK sends a delete event later, and
// on_delete may refuse it. Success therefore means requested, not closed.
Result<void> GtkWindowImpl::close() {
  return on_main_alive([&]() -> Result<void> {
    gtk_window_close(GTK_WINDOW(win_));
    return {};
  });
}
// Skips the delete event, so the program's handler cannot prevent it. The destroy signal leads to
// on_window_destroyed, and later operations on this object return the "is gone" error.
Result<void> GtkWindowImpl::destroy() {
  return on_main_alive([&]() -> Result<void> {
    gtk_widget_destroy(win_);
    return {};
  });
}
Result<bool> GtkWindowImpl::is_maximized() {
  return on_main_alive([&]() -> Result<bool> { return gtk_window_is_maximized(GTK_WINDOW(win_)) != FALSE; });
}
Result<void> GtkWindowImpl::do_maximize() {
  return on_main_alive([&]() -> Result<void> {
    gtk_window_maximize(GTK_WINDOW(win_));
    return {};
  });
}
Result<void> GtkWindowImpl::unmaximize() {
  return on_main_alive([&]() -> Result<void> {
    gtk_window_unmaximize(GTK_WINDOW(win_));
    return {};
  });
}
Result<void> GtkWindowImpl::minimize() {
  return on_main_alive([&]() -> Result<void> {
    gtk_window_iconify(GTK_WINDOW(win_));
    return {};
  });
}
Result<bool> GtkWindowImpl::is_minimized() {
  // This is what on_state last stored, so it follows the window manager's report and may lag
  // behind a minimize call.
  return on_main_alive([&]() -> Result<bool> { return minimized_; });
}
Result<bool> GtkWindowImpl::is_visible() {
  // A window that render_hidden keeps drawing can be visible to GTK while nobody is meant to see
  // it; it counts as not visible.
  return on_main_alive([&]() -> Result<bool> { return gtk_widget_get_visible(win_) && !rendering_hidden(win_); });
}
Result<bool> GtkWindowImpl::is_focused() {
  return on_main_alive([&]() -> Result<bool> { return gtk_window_is_active(GTK_WINDOW(win_)) != FALSE; });
}
Result<void> GtkWindowImpl::start_dragging() {
  return on_main_alive([&]() -> Result<void> {
    GdkDisplay* d = gtk_widget_get_display(win_);
    GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
    GdkDevice* ptr = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!ptr) return Err("no pointer to drag the window with");
    int x = 0, y = 0;
    GdkModifierType held{};
    // Asked of the root window because the move below needs root coordinates; the same call tells
    // which buttons are down now.
    gdk_window_get_device_position(gdk_get_default_root_window(), ptr, &x, &y, &held);
    // A request that arrives after the press ended has nothing to drag; a move begun then would
    // take the next click away from the window.
    if ((held & GDK_BUTTON1_MASK) == 0) return {};
    gtk_window_begin_move_drag(GTK_WINDOW(win_), 1, x, y, gtk_get_current_event_time());
    return {};
  });
}
Result<Size> GtkWindowImpl::inner_size() {
  return on_main_alive([&]() -> Result<Size> {
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(win_), &w, &h);
    return Size{w, h};
  });
}
Result<Size> GtkWindowImpl::outer_size() {
  return on_main_alive([&]() -> Result<Size> {
    GdkWindow* gw = gtk_widget_get_window(win_);
    // Without a GdkWindow there is no frame to measure, so the inner size stands in. inner_size
    // enters on_main again from inside on_main, which must therefore allow nested calls.
    if (!gw) return inner_size();
    GdkRectangle r{};
    gdk_window_get_frame_extents(gw, &r);
    return Size{r.width, r.height};
  });
}
Result<Position> GtkWindowImpl::inner_position() {
  return on_main_alive([&]() -> Result<Position> {
    GdkWindow* gw = gtk_widget_get_window(win_);
    int x = 0, y = 0;
    // A window that is not realized reports 0, 0.
    if (gw) gdk_window_get_origin(gw, &x, &y);
    return Position{x, y};
  });
}
Result<Position> GtkWindowImpl::outer_position() {
  return on_main_alive([&]() -> Result<Position> {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(win_), &x, &y);
    return Position{x, y};
  });
}
Result<void> GtkWindowImpl::set_inner_size(Size s) {
  return on_main_alive([&]() -> Result<void> {
    // GTK requires sizes above zero, so a request for 0 by -5 becomes 1 by 1.
    gtk_window_resize(GTK_WINDOW(win_), std::max(1, s.width), std::max(1, s.height));
    return {};
  });
}
Result<double> GtkWindowImpl::scale_factor() {
  return on_main_alive([&]() -> Result<double> { return static_cast<double>(gtk_widget_get_scale_factor(win_)); });
}
Result<std::string> GtkWindowImpl::title() {
  return on_main_alive([&]() -> Result<std::string> {
    const char* t = gtk_window_get_title(GTK_WINDOW(win_));
    // A title never set is null in GTK and comes back as an empty string.
    return std::string(t ? t : "");
  });
}
// Only the second argument is loaded. on_load_changed still judges the address once the load
// starts, so success here does not mean the page was accepted.
Result<void> GtkWindowImpl::do_navigate(const std::string&, const std::string& target) {
  return on_main_alive([&]() -> Result<void> {
    webkit_web_view_load_uri(view_, target.c_str());
    return {};
  });
}
Result<std::string> GtkWindowImpl::url() {
  return on_main_alive([&]() -> Result<std::string> {
    const char* u = webkit_web_view_get_uri(view_);
    return std::string(u ? u : "");
  });
}
// Skips on_main_alive, so it reports success even when the window is already gone.
Result<void> GtkWindowImpl::do_emit(std::string_view event, std::string payload_json) {
  app_.events_->to(label(), GtkAppImpl::event_name(event), payload_json);
  return {};
}
Result<void> GtkWindowImpl::do_deliver_channel(std::uint64_t channel, std::string message_json) {
  // The channel number in decimal takes the place of the event name: channel 42 goes out as "42".
  app_.events_->to(label(), std::to_string(channel), message_json);
  return {};
}

// Signals.
static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer p) {
  auto* w = static_cast<GtkWindowImpl*>(p);
  if (!w->app_.window_event_) return FALSE;
  auto keep = w->app_.get_window(w->label());  // alive during the handler
  WindowEvent ev;
  ev.kind = WindowEvent::Kind::CloseRequested;
  w->app_.window_event_(w->app_, *w, ev);
  return ev.close_prevented() ? TRUE : FALSE;
}
// Serves both focus signals and tells them apart by e->in. The page hears of the change before the
// program's handler does, and FALSE leaves GTK's own focus handling in place.
static gboolean on_focus(GtkWidget*, GdkEventFocus* e, gpointer p) {
  auto* w = static_cast<GtkWindowImpl*>(p);
  (void)w->app_.emit_to(w->label(), kWindowFocusEvent, e->in ? R"({"focused":true})" : R"({"focused":false})");
  if (w->app_.window_event_) {
    WindowEvent ev;
    ev.kind = WindowEvent::Kind::Focused;
    ev.focused = e->in != 0;
    w->app_.window_event_(w->app_, *w, ev);
  }
  return FALSE;
}
// Any state change lands here, so the flag is computed afresh each time and also clears when the
// window is restored.
static gboolean on_state(GtkWidget*, GdkEventWindowState* e, gpointer p) {
  static_cast<GtkWindowImpl*>(p)->minimized_ = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}
// The handler holds a bare pointer; on_window_destroyed takes a strong reference before it drops
// the one in the map.
static void on_destroy(GtkWidget*, gpointer p) {
  auto* w = static_cast<GtkWindowImpl*>(p);
  w->app_.on_window_destroyed(w);
}
static void on_load_changed(WebKitWebView* view, WebKitLoadEvent ev, gpointer) {
  // Top-level navigation stays on our pages (or about:blank).
  if (ev == WEBKIT_LOAD_STARTED || ev == WEBKIT_LOAD_REDIRECTED) {
    // Before the commit the old page is still in place, so stopping the load is enough to keep it.
    if (!allowed_top_level(webkit_web_view_get_uri(view))) webkit_web_view_stop_loading(view);
  } else if (ev == WEBKIT_LOAD_COMMITTED) {
    // After the commit the foreign page has replaced the old one, so a blank page is loaded over
    // it. about:blank is itself allowed, so this does not repeat.
    if (!allowed_top_level(webkit_web_view_get_uri(view))) webkit_web_view_load_uri(view, "about:blank");
  }
}
// TRUE means the decision was made here; FALSE leaves it to WebKit's default. Requests for a new
// window are dropped whatever their address.
static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // A top-level document from outside our origin is never loaded (frames may be remote).
    auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(d);
    // With no request the address is null, which allowed_top_level accepts, so the decision falls
    // to the default.
    WebKitURIRequest* req = webkit_response_policy_decision_get_request(rd);
    if (webkit_response_policy_decision_is_main_frame_main_resource(rd) &&
        !allowed_top_level(req ? webkit_uri_request_get_uri(req) : nullptr)) {
      webkit_policy_decision_ignore(d);
      return TRUE;
    }
  }
  return FALSE;
}
// Returning null tells WebKit that no view was made, so a script that opens a window gets none.
static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

static void apply_view_settings(WebKitSettings* settings) {
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // No inspector in any window (a remote one is kept out by the process's start-up).
  webkit_settings_set_enable_developer_extras(settings, FALSE);
}
// Our own top-level pages may capture audio (and the screen, for screen sharing); a camera,
// device listings, notifications, locations and every request of any other page are refused.
// Frames of other origins inside our pages never reach here: WebKit's permissions policy keeps
// capture to the page's own origin.
static bool capture_allowed(WebKitPermissionRequest* req, const char* view_uri) {
  // Here a null address is refused, unlike in allowed_top_level. The type test must come before
  // the cast below.
  if (!view_uri || !is_local_page_uri(view_uri) || !WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(req)) return false;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(req);
  // Tested first, so a request for camera and microphone together is refused as a whole instead of
  // being granted in part.
  if (webkit_user_media_permission_is_for_video_device(media)) return false;
  return webkit_user_media_permission_is_for_audio_device(media) ||
         webkit_user_media_permission_is_for_display_device(media);
}

static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* req, gpointer) {
  if (capture_allowed(req, webkit_web_view_get_uri(view)))
    webkit_permission_request_allow(req);
  else
    webkit_permission_request_deny(req);
  // Each request has been answered by now; TRUE keeps WebKit from applying its default.
  return TRUE;
}

// Builds the window and its view, connects the signals, enters it in windows_ and starts the first
// load. The label test and the insertion take mu_ separately, so labels stay unique only if calls
// do not overlap; build_window sees to that by going through on_main.
Result<WindowPtr> GtkAppImpl::create_window(const WindowSpec& spec) {
  if (spec.label.empty()) return Err("a window needs a label");
  if (get_window(spec.label)) return Errf("a window labelled `{}` already exists", spec.label);
  auto w = std::make_shared<GtkWindowImpl>(*this, spec);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), spec.title.c_str());
  // GTK does not take 0 as a default size, so each side is at least 1.
  gtk_window_set_default_size(GTK_WINDOW(win), std::max(1, spec.inner.width), std::max(1, spec.inner.height));
  if (spec.min_inner) {
    GdkGeometry g{};
    g.min_width = spec.min_inner->width;
    g.min_height = spec.min_inner->height;
    gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(GTK_WINDOW(win), spec.resizable);
  gtk_window_set_decorated(GTK_WINDOW(win), spec.decorations);
  if (spec.centered) gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
  if (spec.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(win);
    // The visual has to be set before the window is realized. Where the screen has no visual with
    // alpha the default one stays.
    if (GdkVisual* v = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, v);
    // Stops GTK from painting its own background behind the clear page.
    gtk_widget_set_app_paintable(win, TRUE);
  }

  // Filled before the view exists, so the scripts are in place for the first page. The reference
  // made here is ours and is dropped below, once the view holds its own.
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  page_settings_.add_to(ucm);
  webkit_user_content_manager_add_script(ucm, bridge_script_);
  webkit_user_content_manager_add_script(ucm, media_script_);
  // Every window shows our one origin, so later views join a live view's web process; the
  // related view is only read while constructing, its window may close later.
  WebKitWebView* related = nullptr;
  {
    // The lock covers the walk over the map, as get_window may be called from other threads. The
    // last live view found is the one used.
    std::lock_guard lk(mu_);
    for (auto& [_, other] : windows_)
      if (other->view_ && !other->destroyed_) related = other->view_;
  }
  const gboolean automated = options_.automation;
  // Our windows are an application's own pages: their sounds may start without a gesture.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // A related view takes its automation setting from the view it relates to.
  auto* view = related
                   ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                                  ucm, "website-policies", policies, nullptr))
                   : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                                  "user-content-manager", ucm, "is-controlled-by-automation", automated,
                                                  "website-policies", policies, nullptr));
  // The view took its own reference during construction.
  g_object_unref(policies);
  watch_first_content(win, view, ucm);
  watch_web_process(view, spec.label, web_process_watch_options());
  g_object_unref(ucm);
  if (automated) prepare_automated_view(view);
  apply_view_settings(webkit_web_view_get_settings(view));
  if (spec.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    // The window's visual alone is not enough: the view paints an opaque background unless given a
    // clear one.
    webkit_web_view_set_background_color(view, &clear);
  }
  // Only a frameless window needs the band, since a decorated one is resized by its frame. The
  // overlay then takes the view's place as the window's child.
  if (!spec.decorations && spec.resizable)
    gtk_container_add(GTK_CONTAINER(win), add_resize_band(win, GTK_WIDGET(view)));
  else
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  // Set before the signals are connected and before the window is in windows_, because the
  // handlers and the lookups there read both pointers.
  w->win_ = win;
  w->view_ = view;
  w->seq_ = ++created_;
  if (!spec.maximizable) forbid_maximize(win);
  bridge_->attach(webkit_web_view_get_user_content_manager(view), view, spec.label);

  // The handlers get a bare pointer. The reference in windows_ keeps the object alive until the
  // destroy signal takes it out, so the insertion below must follow without the main loop running
  // in between.
  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), w.get());
  g_signal_connect(win, "focus-in-event", G_CALLBACK(on_focus), w.get());
  g_signal_connect(win, "focus-out-event", G_CALLBACK(on_focus), w.get());
  g_signal_connect(win, "window-state-event", G_CALLBACK(on_state), w.get());
  g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), w.get());
  // The view's handlers judge by address alone and need no window.
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), nullptr);

  {
    std::lock_guard lk(mu_);
    windows_.emplace(spec.label, w);
  }
  // A page such as "/index.html" is turned into an address by page_url; anything else is taken as
  // a full address.
  std::string target = spec.page.starts_with("/") ? page_url(spec.page) : spec.page;
  // An address that is not allowed is skipped without an error: the window is still made, with
  // nothing loaded.
  if (allowed_top_level(target.c_str())) webkit_web_view_load_uri(view, target.c_str());
  gtk_widget_show(GTK_WIDGET(view));
  // Realizing makes the GdkWindow and fires the realize handlers even for a window that is not to
  // be shown yet.
  gtk_widget_realize(win);
  // A hidden window with a page of ours renders unseen, so showing it later shows the page at once.
  if (spec.visible)
    show_when_painted(win, false);
  else if (is_local_page_uri(target.c_str()))
    render_hidden(win);
  return WindowPtr(w);
}

// Called from the destroy signal, while GTK is taking the widgets apart. The flag and pointers
// change first, so that operations through references held elsewhere fail cleanly from here on.
void GtkAppImpl::on_window_destroyed(GtkWindowImpl* w) {
  w->destroyed_ = true;
  w->view_ = nullptr;
  w->win_ = nullptr;
  std::shared_ptr<GtkWindowImpl> keep;
  {
    std::lock_guard lk(mu_);
    auto it = windows_.find(w->label());
    // Compares the object as well as the label, so an entry that belongs to another window is left
    // alone.
    if (it != windows_.end() && it->second.get() == w) {
      // The map may hold the last reference; without this copy, erasing the entry would delete w
      // while the signal handler still uses it.
      keep = it->second;
      windows_.erase(it);
    }
  }
  // No event is sent while the program is exiting, nor for a window that was not in the map.
  if (exiting_ || !keep) return;
  // Posted so the program's handler runs after GTK has finished the destroy and without mu_ held.
  // The captured reference keeps the object alive until then.
  post_main([this, label = w->label(), keep] {
    RunEvent ev{RunEvent::Kind::WindowDestroyed, label, 0};
    if (run_handler_) run_handler_(*this, ev);
  });
}

// Null for an unknown label. The pointer keeps the object alive but not its window, which may be
// destroyed at once; on_main_alive reports that.
WindowPtr GtkAppImpl::get_window(std::string_view label) {
  std::lock_guard lk(mu_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

// Copies the list under the lock, so callers can walk it and call into windows without holding
// mu_.
std::vector<WindowPtr> GtkAppImpl::windows() {
  std::lock_guard lk(mu_);
  std::vector<WindowPtr> out;
  for (auto& [_, w] : windows_) out.push_back(w);
  return out;
}

Result<WindowPtr> GtkAppImpl::build_window(const WindowSpec& spec) {
  return on_main([&]() -> Result<WindowPtr> { return create_window(spec); });
}

// Null for a null view and for one whose window is gone. The null test matters because destroyed
// windows carry a null view_.
std::shared_ptr<GtkWindowImpl> GtkAppImpl::window_of_view(WebKitWebView* view) {
  if (!view) return nullptr;
  std::lock_guard lk(mu_);
  for (auto& [_, w] : windows_)
    if (w->view_ == view && !w->destroyed_) return w;
  return nullptr;
}

std::vector<EventBatcher::Target> GtkAppImpl::event_targets() {
  std::vector<EventBatcher::Target> out;
  // Walks the copy, so mu_ is free while WebKit is asked for addresses. The cast holds because
  // create_window puts only GtkWindowImpl objects in the map.
  for (auto& w : windows()) {
    auto* gw = static_cast<GtkWindowImpl*>(w.get());
    if (!gw->destroyed_ && gw->local_page()) out.push_back({gw->label(), gw->view_});  // foreign pages get nothing
  }
  return out;
}

}  // namespace velq::shell::gtk
