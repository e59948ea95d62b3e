// Windows appear with their page: a window asked to show (at creation or later) before its page
// has drawn visible text is mapped with a one-pixel shape, so the page renders while the screen shows
// nothing of the window, and gets its shape once the text reached the screen or a short bound
// passed. The screen never shows a window that is still empty or black.
#pragma once

#include <chrono>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace velq::shell::gtk {

// How long a show waits for the page at most.
inline constexpr std::chrono::milliseconds kFirstShowBound{1500};

// Watches the page of `view` (whose content manager is `ucm`) for its first content. Call before
// the view loads its page.
void watch_first_content(GtkWidget* window, WebKitWebView* view, WebKitUserContentManager* ucm);

// Shows and presents `window` now if its page has content, else when it has or the bound passed.
void show_when_painted(GtkWidget* window, bool present);

// Maps a window that is not yet to be shown veiled, out of the taskbar and the focus, so its page
// renders while it loads and a later show_when_painted has the page on screen at once.
void render_hidden(GtkWidget* window);

// Whether `window` is mapped only to render (render_hidden, and no show asked since).
bool rendering_hidden(GtkWidget* window);

// Whether the view of `window` has drawn its page's first content (or the show bound passed).
bool first_content_drawn(GtkWidget* window);

}  // namespace velq::shell::gtk
