// Window-manager behaviour of frameless windows on GTK: a resize band along the edges and corners
// (the pointer shows the resize cursors there and a press starts the window manager's resize
// drag, which honours the size hints), and windows the window manager must not maximize.
#pragma once

typedef struct _GtkWidget GtkWidget;

namespace velq::shell::gtk {

// Width of the band, in logical pixels, along each edge where a press resizes the window.
inline constexpr int kResizeBand = 6;

// Puts `content` under a resize band for the frameless `window` and returns the widget to add to
// the window in its place. The band is off while the window is maximized, fullscreen or tiled.
GtkWidget* add_resize_band(GtkWidget* window, GtkWidget* content);

// Offers the window manager no maximize for this window and takes back a maximize it does anyway.
void forbid_maximize(GtkWidget* window);

}  // namespace velq::shell::gtk
