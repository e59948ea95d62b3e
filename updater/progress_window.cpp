/*
 * Shows the update progress in a GTK 3 popup whose widget calls are meant for the main thread.
 * Other threads post idle callbacks, which queue a redraw or start the closing timer. Each draw
 * reads the published progress record, turns it into a PaintPlan and paints that with cairo and
 * Pango. Destroying the window clears the pointer in Impl and quits the main loop, which lets run
 * return.
 */
#include "progress_window.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include <cmath>

#include "paint_plan.hpp"

namespace velq::updater {

namespace {

// The function-local static is built on first use, so an action can be stored before a window or
// display exists.
std::function<void()>& display_lost_action() {
  static std::function<void()> action;
  return action;
}

// Xlib calls this when the connection breaks; returning would let it exit the process.
int on_x_io_error(Display*) {
  if (auto& action = display_lost_action()) action();
  // Reached when no action is set or the action returns. _Exit skips static destructors and atexit
  // handlers, which might otherwise touch the broken connection.
  std::_Exit(1);
}

constexpr const char* kFontFamilies =
    "Microsoft YaHei UI, Noto Sans CJK SC, WenQuanYi Micro Hei, Droid Sans Fallback, sans-serif";

void set_rgb(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

void fill_rect(cairo_t* cr, Rect r, Rgb c) {
  set_rgb(cr, c);
  cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  cairo_fill(cr);
}

// One line, centred horizontally and vertically in its rectangle.
void draw_text(cairo_t* cr, const TextItem& t) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string(kFontFamilies);
  // An absolute size is taken in device units, so Pango does not apply the font DPI on top of the
  // scale already contained in font_size.
  pango_font_description_set_absolute_size(font, double(t.font_size) * PANGO_SCALE);
  pango_font_description_set_weight(font, PangoWeight(t.weight));
  pango_layout_set_font_description(layout, font);
  // A line break inside the text is then shown as a character and does not start a second line.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_text(layout, t.text.c_str(), -1);
  int w = 0, h = 0;
  // The measured size depends on the font and text set above. In the 400 pixel wide title
  // rectangle at scale 1, a text 200 pixels wide starts at 20 + 100 = 120; a wider text than the
  // rectangle spills out equally on both sides.
  pango_layout_get_pixel_size(layout, &w, &h);
  set_rgb(cr, t.colour);
  cairo_move_to(cr, t.rect.left + ((t.rect.right - t.rect.left) - w) / 2.0,
                t.rect.top + ((t.rect.bottom - t.rect.top) - h) / 2.0);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}

void rounded_rect(cairo_t* cr, Rect r, double radius) {
  const double x = r.left, y = r.top, w = r.right - r.left, h = r.bottom - r.top;
  // Drops the current point left by the text drawn before; otherwise the first arc would be joined
  // to it by a line.
  cairo_new_sub_path(cr);
  // The four quarter arcs run clockwise from the top right corner, and cairo joins them with the
  // straight edges.
  cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void paint(cairo_t* cr, const PaintPlan& p, int client_w, int client_h) {
  fill_rect(cr, {0, 0, client_w, client_h}, p.background);
  draw_text(cr, p.title);
  draw_text(cr, p.status);
  const BarPlan& b = p.bar;
  // The rounded clip shapes both the track and the fill. It has to be undone by the restore below,
  // or the footer would be clipped away.
  cairo_save(cr);
  rounded_rect(cr, b.track, b.height / 2.0);
  cairo_clip(cr);
  fill_rect(cr, b.track, b.track_colour);
  if (b.fill_end) {
    if (b.solid) {
      fill_rect(cr, {b.track.left, b.track.top, *b.fill_end, b.track.bottom}, b.fill_from);
    } else {
      // The gradient spans the filled part and not the whole track, so the right edge of the fill
      // has the colour fill_to at any percentage.
      cairo_pattern_t* g = cairo_pattern_create_linear(b.track.left, 0, *b.fill_end, 0);
      cairo_pattern_add_color_stop_rgb(g, 0, b.fill_from.r / 255.0, b.fill_from.g / 255.0, b.fill_from.b / 255.0);
      cairo_pattern_add_color_stop_rgb(g, 1, b.fill_to.r / 255.0, b.fill_to.g / 255.0, b.fill_to.b / 255.0);
      cairo_set_source(cr, g);
      cairo_rectangle(cr, b.track.left, b.track.top, *b.fill_end - b.track.left, b.track.bottom - b.track.top);
      cairo_fill(cr);
      cairo_pattern_destroy(g);
    }
  }
  cairo_restore(cr);
  draw_text(cr, p.footer);
}

}  // namespace

struct ProgressWindow::Impl {
  // Null once the window is destroyed; the posted callbacks test it before touching the widget.
  GtkWidget* window = nullptr;
  bool destroyed = false;

  static gboolean on_draw(GtkWidget* w, cairo_t* cr, gpointer) {
    // Read afresh for each frame. Without a published record an empty Preparing frame at scale 1
    // is painted. Stage and percent are separate loads, so one frame may pair a new value with an
    // old one.
    ProgressState* st = published_state();
    const PaintPlan plan =
        st ? paint_plan(st->current_stage(), st->percent.load(std::memory_order_relaxed), st->version, st->scale)
           : paint_plan(UpdateStage::Preparing, 0, "", 1.0f);
    paint(cr, plan, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w));
    // TRUE ends the draw signal here, so GTK's own drawing does not run afterwards.
    return TRUE;
  }
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }  // close requests are ignored
  static void on_destroy(GtkWidget*, gpointer user) {
    static_cast<Impl*>(user)->destroyed = true;
    static_cast<Impl*>(user)->window = nullptr;
    gtk_main_quit();
  }
};

namespace {

// Packs two values into the single pointer an idle callback receives. post_finished allocates it
// and do_finished frees it.
struct Posted {
  ProgressWindow::Impl* impl;
  ResultCode result;
};

gboolean do_repaint(gpointer user) {
  auto* impl = static_cast<ProgressWindow::Impl*>(user);
  if (impl->window) gtk_widget_queue_draw(impl->window);
  return G_SOURCE_REMOVE;
}

gboolean do_close(gpointer user) {
  auto* impl = static_cast<ProgressWindow::Impl*>(user);
  if (impl->window) gtk_widget_destroy(impl->window);
  return G_SOURCE_REMOVE;
}

gboolean do_finished(gpointer user) {
  auto* p = static_cast<Posted*>(user);
  ProgressWindow::Impl* impl = p->impl;
  const guint delay = install_succeeded(p->result) ? 1500 : 2500;
  delete p;
  // A timer id of 0 would mean that nothing closes the window later, leaving run waiting, so the
  // window is closed at once.
  if (g_timeout_add(delay, &do_close, impl) == 0) {
    do_close(impl);
    return G_SOURCE_REMOVE;
  }
  // Shows the final stage while the timer runs; the returned value also removes this idle source.
  return do_repaint(impl);
}

}  // namespace

ProgressWindow::~ProgressWindow() {
  // The window goes before impl_, because its destroy signal writes into impl_.
  if (impl_ && impl_->window) gtk_widget_destroy(impl_->window);
  delete impl_;
}

bool ProgressWindow::create(ProgressState&) {
  // Both names are set before GTK starts, so the window gets them as its X11 class.
  g_set_prgname(kWindowClass);
  gdk_set_program_class(kWindowClass);
  if (!gtk_init_check(nullptr, nullptr)) return false;
  // In place of the toolkit's handler, which ends the process on a lost display.
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(&on_x_io_error);
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return false;
  const double dpi = gdk_screen_get_resolution(screen);
  // GDK reports -1 when no resolution is set, which falls back to 1.0; 144 DPI gives 1.5.
  scale_ = dpi > 0 ? float(dpi / 96.0) : 1.0f;

  impl_ = new Impl;
  // A popup window bypasses the window manager, so its position is not left to the manager's
  // placement rules.
  GtkWidget* w = gtk_window_new(GTK_WINDOW_POPUP);
  if (!w) return false;
  impl_->window = w;
  gtk_window_set_title(GTK_WINDOW(w), kWindowClass);
  gtk_window_set_decorated(GTK_WINDOW(w), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(w), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(w), TRUE);
  gtk_window_set_default_size(GTK_WINDOW(w), 440, 320);
  gtk_widget_set_app_paintable(w, TRUE);
  g_signal_connect(w, "draw", G_CALLBACK(&Impl::on_draw), impl_);
  g_signal_connect(w, "delete-event", G_CALLBACK(&Impl::on_delete), impl_);
  g_signal_connect(w, "destroy", G_CALLBACK(&Impl::on_destroy), impl_);
  return true;
}

void ProgressWindow::show() {
  if (!impl_ || !impl_->window) return;
  // These logical sizes must match the width and height in paint_plan, which uses the scale in
  // ProgressState; the caller copies scale() there so that both agree.
  const int width = scaled(440, scale_), height = scaled(320, scale_);
  GtkWindow* win = GTK_WINDOW(impl_->window);
  // A window that is not resizable takes its size from its size request, so the resize alone would
  // not be enough.
  gtk_widget_set_size_request(impl_->window, width, height);
  gtk_window_resize(win, width, height);
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  // Some displays name no primary monitor; the first one is used then. With no monitor at all the
  // window is shown without being moved.
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) {
    GdkRectangle geo{};
    gdk_monitor_get_geometry(monitor, &geo);
    gtk_window_move(win, geo.x + (geo.width - width) / 2, geo.y + (geo.height - height) / 2);
  }
  gtk_widget_show(impl_->window);
}

void ProgressWindow::on_display_lost(std::function<void()> then) { display_lost_action() = std::move(then); }

void ProgressWindow::run() {
  if (impl_ && impl_->window) gtk_main();
}

void ProgressWindow::post_repaint() {
  // g_idle_add may be called from any thread, and the callback then runs in the main loop.
  if (impl_) g_idle_add(&do_repaint, impl_);
}

void ProgressWindow::post_finished(ResultCode result) {
  if (impl_) g_idle_add(&do_finished, new Posted{impl_, result});
}

}  // namespace velq::updater
