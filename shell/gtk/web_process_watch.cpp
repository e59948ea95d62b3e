/*
 * Asks a web view a trivial question on a timer and ends its web process when an answer is
 * overdue. on_tick sends a question or judges the outstanding one, on_answer clears the asking
 * flag, and on_terminated reloads the page within a per-minute limit. The timer and the signal
 * handler share one heap box with a strong reference to the Watch, freed by drop when the view
 * goes; a pending answer holds a weak reference.
 */
#include "shell/gtk/web_process_watch.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>

namespace velq::shell::gtk {

namespace {

using Clock = std::chrono::steady_clock;

struct Watch {
  WebKitWebView* view = nullptr;  // not owned: the watch lives as long as the view
  std::string label;
  WebProcessWatchOptions options;
  guint timer = 0;
  GCancellable* cancel = nullptr;
  bool asking = false;
  Clock::time_point asked{};
  std::deque<Clock::time_point> reloads;
};

using WatchPtr = std::shared_ptr<Watch>;

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes over the pointer on_tick allocated, so it is freed on every path, the cancelled one
  // included.
  std::unique_ptr<std::weak_ptr<Watch>> weak(static_cast<std::weak_ptr<Watch>*>(data));
  GError* error = nullptr;
  if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error))
    g_object_unref(v);
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (cancelled) return;
  // Any answer counts, an error included: the process is there to give it.
  if (auto w = weak->lock()) w->asking = false;
}

gboolean on_tick(gpointer data) {
  auto& w = *static_cast<WatchPtr*>(data);
  if (w->asking) {
    // With the defaults, a question sent at 3 s is 3, 6 and 9 s old at the next ticks and waits
    // on; at 15 s it is 12 s old, past the 10 s grace, and the process is ended.
    if (Clock::now() - w->asked < w->options.grace) return G_SOURCE_CONTINUE;
    std::fprintf(stderr, "[webview] %s: the web process has not answered for %lld ms; ending it\n", w->label.c_str(),
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - w->asked).count()));
    w->asking = false;
    webkit_web_view_terminate_web_process(w->view);
    return G_SOURCE_CONTINUE;
  }
  w->asking = true;
  w->asked = Clock::now();
  webkit_web_view_evaluate_javascript(w->view, "0", -1, "velq-watch", nullptr, w->cancel, on_answer,
                                      new std::weak_ptr<Watch>(w));
  return G_SOURCE_CONTINUE;
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& w = *static_cast<WatchPtr*>(data);
  // Views share web processes: the one a watch ended may be this view's too, so an end by the
  // program (nothing else here ends them) brings the page back like a crash does.
  const bool ours = reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
  // The question went with the old process; left set, its time would count against the new one.
  w->asking = false;
  const char* why = ours                                                 ? "stopped answering"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                         : "crashed";
  const auto now = Clock::now();
  while (!w->reloads.empty() && now - w->reloads.front() > std::chrono::minutes(1)) w->reloads.pop_front();
  // With a limit of 3, reloads at 0, 10 and 20 s leave an end at 30 s without a reload; by 61 s
  // the first entry has expired and makes room.
  if (static_cast<int>(w->reloads.size()) >= w->options.max_reloads_per_minute) {
    std::fprintf(stderr, "[webview] %s: the web process %s again; not loading the page again this minute\n",
                 w->label.c_str(), why);
    return;
  }
  w->reloads.push_back(now);
  std::fprintf(stderr, "[webview] %s: the web process %s; loading the page again\n", w->label.c_str(), why);
  webkit_web_view_reload(view);
}

void drop(gpointer data) {
  auto* w = static_cast<WatchPtr*>(data);
  // The timer goes first because its data is the box deleted below.
  if ((*w)->timer) g_source_remove((*w)->timer);
  g_cancellable_cancel((*w)->cancel);
  g_object_unref((*w)->cancel);
  delete w;
}

}  // namespace

WebProcessWatchOptions web_process_watch_options() {
  WebProcessWatchOptions o;
#ifdef VELQ_AUTOMATION
  if (const char* ms = std::getenv("VELQ_WEB_PROCESS_GRACE_MS")) {
    char* end = nullptr;
    long v = std::strtol(ms, &end, 10);
    // The whole string must be a positive number: "2000" gives a grace of 2000 ms and an interval
    // of 500, "200" an interval of 100, and "5s" changes nothing.
    if (end != ms && *end == '\0' && v > 0) {
      o.grace = std::chrono::milliseconds(v);
      o.interval = std::chrono::milliseconds(std::max(100L, v / 4));
    }
  }
#endif
  return o;
}

void watch_web_process(WebKitWebView* view, std::string label, WebProcessWatchOptions options) {
  auto w = std::make_shared<Watch>();
  w->view = view;
  w->label = std::move(label);
  w->options = options;
  w->cancel = g_cancellable_new();
  auto* box = new WatchPtr(w);
  w->timer = g_timeout_add(static_cast<guint>(options.interval.count()), on_tick, box);
  // The handler's data is the box the view owns; both go with the view.
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), box);
  g_object_set_data_full(G_OBJECT(view), "velq-web-process-watch", box, drop);
}

}  // namespace velq::shell::gtk
