// Keeps a window's page alive through a stuck or lost web process. The engine can deadlock its
// web process for good (a media pipeline torn down while its own thread waits on the main thread,
// as when a page goes while a sound is starting), which freezes the window until the program is
// started again. Each view is asked a trivial question in a script world of its own every few
// seconds; a process that leaves it unanswered past the grace period is ended, and a view whose
// process ended (that, a crash, or the memory limit) loads its page again, a few times a minute
// at most so that a page that crashes on every load does not spin.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

namespace velq::shell::gtk {

struct WebProcessWatchOptions {
  std::chrono::milliseconds interval{3000};
  std::chrono::milliseconds grace{10000};
  int max_reloads_per_minute = 3;
};

/** The options in use: the defaults, or in test builds VELQ_WEB_PROCESS_GRACE_MS for the grace. */
WebProcessWatchOptions web_process_watch_options();

/** Watches `view` for as long as it lives; `label` names the window in the log lines. */
void watch_web_process(WebKitWebView* view, std::string label, WebProcessWatchOptions options);

}  // namespace velq::shell::gtk
