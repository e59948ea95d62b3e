/*
 * Lays input-only boxes over the content of a frameless window to make a resize border, and keeps
 * chosen windows from staying maximized. add_resize_band gives each box a Piece, from which the
 * realize handler picks the cursor and the press handler the edge to drag. band_active tells from
 * the window's present state whether a resize is possible; state changes show or hide the boxes by
 * it, and a press asks it once more. forbid_maximize is independent of the band.
 */
#include "shell/gtk/window_frame.hpp"

#include <gtk/gtk.h>

namespace velq::shell::gtk {

namespace {

// South-east has no case of its own and is what the default returns.
const char* cursor_name(int edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    default: return "se-resize";
  }
}

// One piece of the band: an input-only box above the content.
struct Piece {
  GtkWidget* window;
  GdkWindowEdge edge;
};

bool band_active(GtkWidget* window) {
  if (!gtk_window_get_resizable(GTK_WINDOW(window))) return false;
  GdkWindow* gw = gtk_widget_get_window(window);
  // An unrealized window has no GdkWindow yet, so there is no state to read and nothing to resize.
  if (!gw) return false;
  auto state = gdk_window_get_state(gw);
  return (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED)) == 0;
}

// The X cursor font's shape for an edge, where the cursor theme has no named one.
GdkCursorType cursor_type(int edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return GDK_TOP_LEFT_CORNER;
    case GDK_WINDOW_EDGE_NORTH: return GDK_TOP_SIDE;
    case GDK_WINDOW_EDGE_NORTH_EAST: return GDK_TOP_RIGHT_CORNER;
    case GDK_WINDOW_EDGE_WEST: return GDK_LEFT_SIDE;
    case GDK_WINDOW_EDGE_EAST: return GDK_RIGHT_SIDE;
    case GDK_WINDOW_EDGE_SOUTH_WEST: return GDK_BOTTOM_LEFT_CORNER;
    case GDK_WINDOW_EDGE_SOUTH: return GDK_BOTTOM_SIDE;
    default: return GDK_BOTTOM_RIGHT_CORNER;
  }
}

void on_piece_realize(GtkWidget* box, gpointer p) {
  auto* piece = static_cast<Piece*>(p);
  // An event box without a visible window reports its parent's GdkWindow. GtkOverlay makes one for
  // each overlay child, so the cursor set here covers this piece alone.
  GdkWindow* gw = gtk_widget_get_window(box);
  GdkDisplay* display = gtk_widget_get_display(box);
  GdkCursor* c = gdk_cursor_new_from_name(display, cursor_name(piece->edge));
  if (!c) c = gdk_cursor_new_for_display(display, cursor_type(piece->edge));
  gdk_window_set_cursor(gw, c);
  // The GdkWindow holds its own reference to the cursor, so ours can go.
  if (c) g_object_unref(c);
}

gboolean on_piece_press(GtkWidget*, GdkEventButton* e, gpointer p) {
  auto* piece = static_cast<Piece*>(p);
  // A double click also arrives as GDK_2BUTTON_PRESS, which must not start a second drag. FALSE
  // lets the event travel on.
  if (e->type != GDK_BUTTON_PRESS || e->button != GDK_BUTTON_PRIMARY || !band_active(piece->window)) return FALSE;
  gtk_window_begin_resize_drag(GTK_WINDOW(piece->window), piece->edge, static_cast<gint>(e->button),
                               static_cast<gint>(e->x_root), static_cast<gint>(e->y_root), e->time);
  return TRUE;
}

// The band is there only while a resize can happen.
gboolean on_band_state(GtkWidget* window, GdkEventWindowState*, gpointer overlay) {
  const bool on = band_active(window);
  GList* kids = gtk_container_get_children(GTK_CONTAINER(overlay));
  // The children include the content itself, so content that is a GtkEventBox would be shown and
  // hidden with the band.
  for (GList* k = kids; k; k = k->next)
    if (GTK_IS_EVENT_BOX(k->data)) gtk_widget_set_visible(GTK_WIDGET(k->data), on);
  // Frees only the list; the widgets still belong to the overlay.
  g_list_free(kids);
  return FALSE;
}

gboolean on_state(GtkWidget* window, GdkEventWindowState* e, gpointer) {
  // The state event comes after the window manager has acted, so the maximize is undone rather
  // than prevented.
  if (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) gtk_window_unmaximize(GTK_WINDOW(window));
  return FALSE;
}

// The function hints belong to the GdkWindow, which exists only once the widget is realized, hence
// the run from the realize signal.
void on_realize_unmaximizable(GtkWidget* window, gpointer) {
  GdkWindow* gw = gtk_widget_get_window(window);
  if (!gw) return;
  // GDK_FUNC_ALL together with others means every function except those.
  gdk_window_set_functions(gw, static_cast<GdkWMFunction>(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
}

}  // namespace

GtkWidget* add_resize_band(GtkWidget* window, GtkWidget* content) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);
  struct Place {
    GdkWindowEdge edge;
    GtkAlign h, v;
    int w, h_px;  // -1: stretch
  };
  // Each corner is an L of two boxes. With a band of 6 they are 18 by 6 and 6 by 18, so a press on
  // the top edge 10 pixels from the left resizes diagonally and one at 20 pixels only upwards.
  const int corner = kResizeBand * 3;
  // Edges first, so the corners lie above them.
  const Place places[] = {
      {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, -1, kResizeBand},
      {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, -1, kResizeBand},
      {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, kResizeBand, -1},
      {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, kResizeBand, -1},
      {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, corner, kResizeBand},
      {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, kResizeBand, corner},
      {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, corner, kResizeBand},
      {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, kResizeBand, corner},
      {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, corner, kResizeBand},
      {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, kResizeBand, corner},
      {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, corner, kResizeBand},
      {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, kResizeBand, corner},
  };
  for (const Place& pl : places) {
    GtkWidget* box = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);  // input only: never drawn
    // Puts the input window over the box's children, so presses reach the box first.
    gtk_event_box_set_above_child(GTK_EVENT_BOX(box), TRUE);
    gtk_widget_set_halign(box, pl.h);
    gtk_widget_set_valign(box, pl.v);
    gtk_widget_set_size_request(box, pl.w, pl.h_px);
    gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK);
    auto* piece = new Piece{window, pl.edge};
    // Runs after the default handler, which sets up the GdkWindow the cursor goes on. This
    // connection borrows the piece.
    g_signal_connect_data(box, "realize", G_CALLBACK(on_piece_realize), piece, nullptr, G_CONNECT_AFTER);
    // This connection owns the piece: its destroy notify deletes it when the handler is
    // disconnected, at the latest with the box.
    g_signal_connect_data(
        box, "button-press-event", G_CALLBACK(on_piece_press), piece,
        [](gpointer p, GClosure*) { delete static_cast<Piece*>(p); }, GConnectFlags{});
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), box);
    gtk_widget_show(box);
  }
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_band_state), overlay);
  gtk_widget_show(overlay);
  return overlay;
}

void forbid_maximize(GtkWidget* window) {
  // A window that is already realized will not send the signal for it, so the hints are set at
  // once.
  if (gtk_widget_get_realized(window)) on_realize_unmaximizable(window, nullptr);
  g_signal_connect(window, "realize", G_CALLBACK(on_realize_unmaximizable), nullptr);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), nullptr);
}

}  // namespace velq::shell::gtk
