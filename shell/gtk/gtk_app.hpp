// The GTK 3 + WebKitGTK 4.1 backend of the shell. Pages are served from velq://localhost (secure,
// CORS-enabled) out of the context's page bundle; files within the asset scope from
// velq-asset://localhost/<percent-encoded absolute path>; JSON invokes arrive over the message
// bridge (message_bridge.hpp), byte bodies as fetch POST on the page scheme; events reach pages
// in batches, one evaluate_javascript per webview each (event_batcher.hpp).
//
//   auto app = TRY(std::move(builder).build(std::move(context), gtk::backend()));
//   app->run(on_run_event);        // never returns: the process ends with the exit code
//
// Tests and benchmarks may pass Options{.return_from_run = true} to get the exit code back, and
// reach the WebKit objects through web_context() and web_view().
#pragma once

#include <string>
#include <vector>

#include "shell/shell.hpp"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace velq::shell::gtk {

struct Options {
  bool return_from_run = false;   // run() returns the exit code instead of ending the process
  std::vector<std::string> args;  // handed to a running copy; empty: this process's arguments
  bool automation = false;        // a WebDriver may drive every window (test builds only)
};

Backend backend(Options options = {});

// The web context every window shares (for tests and benchmarks); null for another backend.
WebKitWebContext* web_context(AppHandle& app);
// The webview of a window of this backend; null once destroyed or for another backend.
WebKitWebView* web_view(Window& window);
// The key the window's current document signs its page calls with (for tests); empty before
// its first document.
std::string page_key(Window& window);

}  // namespace velq::shell::gtk
