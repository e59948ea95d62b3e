#include "shell/gtk/first_show.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "shell/gtk/first_show_js.hpp"

namespace velq::shell::gtk {

namespace {

// The script (js/first_show.js) runs in its own script world, so pages neither see nor trigger it.
constexpr const char* kWorld = "velq-first-show";
constexpr const char* kHandler = "velqFirstContent";

struct Pending {
  bool ready = false;    // the page has drawn text in its own process
  bool painted = false;  // ... and the view drew it here
  bool veiled = false;   // mapped with empty shapes until then
  bool hidden = false;   // ... while no show was asked (render_hidden)
  bool present = false;
  guint bound = 0;       // source of the bound, 0 when none
  guint reveal = 0;      // idle source of a reveal, 0 when none
  bool probing = false;  // drawing the view offscreen
  WebKitWebView* view = nullptr;
};

Pending* pending_of(GtkWidget* window) {
  return static_cast<Pending*>(g_object_get_data(G_OBJECT(window), "velq-first-show"));
}

// A window mapped with a one-pixel shape and no input shape counts as shown for the page (it
// renders; a window shaped to nothing would count as obscured and not render) while the screen
// and the pointer pass through it.
void set_veil(GtkWidget* window, bool on) {
  GdkWindow* gw = gtk_widget_get_window(window);
  if (!gw) return;
  const cairo_rectangle_int_t corner{0, 0, 1, 1};
  cairo_region_t* shape = on ? cairo_region_create_rectangle(&corner) : nullptr;
  cairo_region_t* none = on ? cairo_region_create() : nullptr;
  // No background: the X server paints nothing (no black) where the shape grows before the
  // window's own drawing lands there.
  if (!on && GDK_IS_X11_WINDOW(gw)) XSetWindowBackgroundPixmap(GDK_WINDOW_XDISPLAY(gw), GDK_WINDOW_XID(gw), None);
  gdk_window_shape_combine_region(gw, shape, 0, 0);
  gdk_window_input_shape_combine_region(gw, none, 0, 0);
  if (shape) cairo_region_destroy(shape);
  if (none) cairo_region_destroy(none);
}

void show_now(GtkWidget* window, Pending& p) {
  if (p.bound) g_source_remove(p.bound);
  if (p.reveal) g_source_remove(p.reveal);
  p.bound = p.reveal = 0;
  if (!p.veiled) return;
  p.veiled = false;
  set_veil(window, false);
  if (p.present) gtk_window_present(GTK_WINDOW(window));
}

// Whether the view holds the page's frame: drawn offscreen (the veiled window's own draws are
// clipped to its one pixel) at a quarter of its size, mostly painted pixels of more than one
// colour. The web process hands its frames over later than its page sees them drawn; until the
// first one lands the view paints nothing.
bool holds_page(Pending& p, GtkWidget* view) {
  const int w = gtk_widget_get_allocated_width(view), h = gtk_widget_get_allocated_height(view);
  constexpr int kStep = 4;
  const int sw = w / kStep, sh = h / kStep;
  if (sw < 2 || sh < 2) return false;
  cairo_surface_t* grid = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
  cairo_t* g = cairo_create(grid);
  cairo_scale(g, 1.0 / kStep, 1.0 / kStep);
  p.probing = true;
  gtk_widget_draw(view, g);
  p.probing = false;
  cairo_destroy(g);
  cairo_surface_flush(grid);
  const unsigned char* data = cairo_image_surface_get_data(grid);
  const int stride = cairo_image_surface_get_stride(grid);
  long painted = 0;
  bool varied = false;
  uint32_t first = 0;
  for (int j = 0; j < sh; ++j)
    for (int i = 0; i < sw; ++i) {
      uint32_t px;
      std::memcpy(&px, data + static_cast<long>(j) * stride + i * 4, 4);
      if (px >> 24) ++painted;
      if (i == 0 && j == 0)
        first = px;
      else if (px != first)
        varied = true;
    }
  cairo_surface_destroy(grid);
  return varied && painted * 2 > static_cast<long>(sw) * sh;
}

gboolean on_reveal(gpointer window) {
  auto* p = pending_of(GTK_WIDGET(window));
  if (p) {
    p->reveal = 0;
    show_now(GTK_WIDGET(window), *p);
  }
  return G_SOURCE_REMOVE;
}

gboolean on_view_draw(GtkWidget* view, cairo_t*, gpointer window) {
  auto* p = pending_of(GTK_WIDGET(window));
  if (!p || p->probing || !p->ready || p->painted || !holds_page(*p, view)) return FALSE;
  p->painted = true;
  // The shape changes after this draw ended.
  if (p->veiled && !p->hidden && !p->reveal) p->reveal = g_idle_add(on_reveal, window);
  return FALSE;
}

void on_content(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer window) {
  auto* p = pending_of(GTK_WIDGET(window));
  if (!p || p->ready) return;
  p->ready = true;
  // Draws what the view holds now; later frames from the web process draw again.
  if (p->view) gtk_widget_queue_draw(GTK_WIDGET(p->view));
}

gboolean on_bound(gpointer window) {
  auto* p = pending_of(GTK_WIDGET(window));
  if (p) {
    p->bound = 0;
    p->painted = true;  // never wait again for this page
    show_now(GTK_WIDGET(window), *p);
  }
  return G_SOURCE_REMOVE;
}

void free_pending(gpointer data) {
  auto* p = static_cast<Pending*>(data);
  if (p->bound) g_source_remove(p->bound);
  if (p->reveal) g_source_remove(p->reveal);
  if (p->view) g_object_remove_weak_pointer(G_OBJECT(p->view), reinterpret_cast<gpointer*>(&p->view));
  delete p;
}

// Out of the taskbar, the pager and the focus while mapped only to render.
void set_hidden_hints(GtkWidget* window, bool on) {
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), on);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window), on);
  gtk_window_set_accept_focus(GTK_WINDOW(window), !on);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), !on);
}

// A window hidden meanwhile starts over unveiled.
void forget_hidden_veil(GtkWidget* window, Pending& p) {
  if (!p.veiled || gtk_widget_get_visible(window)) return;
  p.veiled = false;
  set_veil(window, false);
  if (p.hidden) {
    p.hidden = false;
    set_hidden_hints(window, false);
  }
}

}  // namespace

void watch_first_content(GtkWidget* window, WebKitWebView* view, WebKitUserContentManager* ucm) {
  auto* p = new Pending{};
  p->view = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&p->view));
  g_object_set_data_full(G_OBJECT(window), "velq-first-show", p, free_pending);
  g_signal_connect_object(view, "draw", G_CALLBACK(on_view_draw), window, G_CONNECT_AFTER);
  WebKitUserScript* script =
      webkit_user_script_new_for_world(kFirstShowScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_in_world(ucm, kHandler, kWorld);
  g_signal_connect_object(ucm, (std::string("script-message-received::") + kHandler).c_str(), G_CALLBACK(on_content),
                          window, GConnectFlags{});
}

void render_hidden(GtkWidget* window) {
  auto* p = pending_of(window);
  if (!p || p->painted || gtk_widget_get_visible(window)) return;
  set_hidden_hints(window, true);
  gtk_widget_realize(window);
  set_veil(window, true);
  p->veiled = p->hidden = true;
  gtk_widget_show(window);
}

bool rendering_hidden(GtkWidget* window) {
  auto* p = pending_of(window);
  return p && p->hidden && gtk_widget_get_visible(window);
}

bool first_content_drawn(GtkWidget* window) {
  auto* p = pending_of(window);
  return p && p->painted;
}

void show_when_painted(GtkWidget* window, bool present) {
  auto* p = pending_of(window);
  if (p) forget_hidden_veil(window, *p);
  if (p && p->hidden) {
    // Asked to show at last: into the taskbar and the focus, and on screen once painted.
    p->hidden = false;
    set_hidden_hints(window, false);
    if (p->painted) {
      p->present = p->present || present;
      show_now(window, *p);
      return;
    }
  }
  if (!p || p->painted || (gtk_widget_get_visible(window) && !p->veiled)) {
    gtk_widget_show(window);
    if (present) gtk_window_present(GTK_WINDOW(window));
    return;
  }
  p->present = p->present || present;
  if (!p->veiled) {
    gtk_widget_realize(window);
    set_veil(window, true);
    p->veiled = true;
    gtk_widget_show(window);
  }
  if (!p->bound) p->bound = g_timeout_add(static_cast<guint>(kFirstShowBound.count()), on_bound, window);
}

}  // namespace velq::shell::gtk
