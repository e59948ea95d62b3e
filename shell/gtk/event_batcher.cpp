#include "shell/gtk/event_batcher.hpp"

#include <webkit2/webkit2.h>

#include <chrono>

namespace velq::shell::gtk {

namespace {
constexpr guint kFrameMs = 16;
// A batch that follows another one this closely waits out the rest of the gap, so that a
// stream of events goes out in a few large scripts instead of many small ones.
constexpr std::int64_t kGapNs = 2'000'000;

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

EventBatcher::EventBatcher(Targets targets) : targets_(std::move(targets)) {}

EventBatcher::~EventBatcher() {
  std::lock_guard lk(mu_);
  for (GSource* s : {idle_, timer_}) {
    if (!s) continue;
    g_source_destroy(s);
    g_source_unref(s);
  }
}

// The items travel as one JSON text inside a string literal: the engine parses a JSON string far
// faster than it evaluates the same data as an array of object literals. The items are JSON, so
// they hold no raw line breaks; only the quote and the backslash need escaping.
std::string EventBatcher::script_for(std::string_view items) {
  std::string s;
  s.reserve(items.size() + items.size() / 8 + 96);
  s += "(()=>{const I=window.__VELQ_IPC__;if(I&&I.batch)I.batch(JSON.parse('[";
  for (char c : items) {
    if (c == '\\' || c == '\'') s += '\\';
    s += c;
  }
  s += "]'));})();";
  return s;
}

void EventBatcher::to_all(std::string_view key, std::string_view value) { add({}, key, value); }
void EventBatcher::to(std::string_view label, std::string_view key, std::string_view value) { add(label, key, value); }

void EventBatcher::add(std::string_view label, std::string_view key, std::string_view value) {
  std::lock_guard lk(mu_);
  if (segments_.empty() || segments_.back().label != label) segments_.push_back({std::string(label), {}});
  std::string& text = segments_.back().text;
  if (!text.empty()) text += ',';
  text += key;
  text += ',';
  text += value;
  if (idle_) return;
  const std::int64_t since = now_ns() - last_flush_ns_.load(std::memory_order_relaxed);
  idle_ = since >= kGapNs ? g_idle_source_new()
                          : g_timeout_source_new(static_cast<guint>((kGapNs - since) / 1'000'000 + 1));
  g_source_set_priority(idle_, G_PRIORITY_DEFAULT_IDLE);
  g_source_set_callback(idle_, reinterpret_cast<GSourceFunc>(&EventBatcher::on_source), this, nullptr);
  timer_ = g_timeout_source_new(kFrameMs);
  g_source_set_callback(timer_, reinterpret_cast<GSourceFunc>(&EventBatcher::on_source), this, nullptr);
  g_source_attach(idle_, nullptr);
  g_source_attach(timer_, nullptr);
}

int EventBatcher::on_source(void* self) {
  static_cast<EventBatcher*>(self)->flush();
  return G_SOURCE_REMOVE;
}

void EventBatcher::flush() {
  std::vector<Segment> segments;
  {
    std::lock_guard lk(mu_);
    segments.swap(segments_);
    for (GSource** s : {&idle_, &timer_}) {
      if (!*s) continue;
      g_source_destroy(*s);
      g_source_unref(*s);
      *s = nullptr;
    }
  }
  if (segments.empty()) return;
  last_flush_ns_.store(now_ns(), std::memory_order_relaxed);
  std::vector<Target> targets = targets_();
  for (const Target& t : targets) {
    std::string items;
    for (Segment& seg : segments) {
      if (!seg.label.empty() && seg.label != t.label) continue;
      if (items.empty() && segments.size() == 1 && targets.size() == 1) {
        items.swap(seg.text);  // the common case: one window, no copy
        continue;
      }
      if (!items.empty()) items += ',';
      items += seg.text;
    }
    if (items.empty()) continue;
    std::string script = script_for(items);
    webkit_web_view_evaluate_javascript(t.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, &EventBatcher::on_done, nullptr);
  }
}

void EventBatcher::on_done(GObject* src, GAsyncResult* res, void*) {
  GError* err = nullptr;
  if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, &err)) g_object_unref(v);
  if (err) g_error_free(err);
}

}  // namespace velq::shell::gtk
