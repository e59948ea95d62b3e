// Events and channel messages to pages, gathered from any thread and handed to each webview as
// one evaluate_javascript per batch. A batch closes when the main loop has nothing more urgent
// to do (an idle source at low priority; a batch that would follow the previous one within 2 ms
// waits out that gap) or a frame (16 ms) after its first item, whichever comes first. Items keep the order in which
// they were added, across threads and batches; adding never waits for the main thread or a page.
//
//   EventBatcher events([&] { return live_targets(); });     // label + view of our pages
//   events.to_all("\"tick\"", "1");                          // any thread
//   events.to("main", "7", "{\"state\":\"Pressed\"}");
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GSource GSource;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;

namespace velq::shell::gtk {

class EventBatcher {
 public:
  struct Target {
    std::string label;
    WebKitWebView* view = nullptr;
  };
  // Main thread: the windows that may receive items now (alive, showing one of our pages).
  using Targets = std::function<std::vector<Target>()>;

  explicit EventBatcher(Targets targets);
  ~EventBatcher();
  EventBatcher(const EventBatcher&) = delete;
  EventBatcher& operator=(const EventBatcher&) = delete;

  // One entry of a page batch: `key` is the event name as a JSON string (an event) or a channel
  // number (a channel message); `value` the payload or message as JSON text.
  void to_all(std::string_view key, std::string_view value);
  void to(std::string_view label, std::string_view key, std::string_view value);

  // The page script that hands `items` (entries joined by commas) to the page's dispatcher.
  static std::string script_for(std::string_view items);

 private:
  // Consecutive entries for the same target, joined by commas.
  struct Segment {
    std::string label;  // empty: every window
    std::string text;
  };
  void add(std::string_view label, std::string_view key, std::string_view value);
  static int on_source(void* self);
  static void on_done(GObject* src, GAsyncResult* res, void* self);
  void flush();

  Targets targets_;
  std::mutex mu_;
  std::vector<Segment> segments_;
  GSource* idle_ = nullptr;
  GSource* timer_ = nullptr;
  std::atomic<std::int64_t> last_flush_ns_{0};
};

}  // namespace velq::shell::gtk
