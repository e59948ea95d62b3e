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

}  // namespace velq::shell::gtk
