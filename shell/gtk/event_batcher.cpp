#include "shell/gtk/event_batcher.hpp"

#include <webkit2/webkit2.h>

#include <set>

namespace velq::shell::gtk {

namespace {
constexpr guint kFrameMs = 16;
// A batch in flight this long no longer holds the next one back.
constexpr auto kStuck = std::chrono::seconds(1);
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

std::string EventBatcher::script_for(std::string_view items) {
  std::string s;
  s.reserve(items.size() + 80);
  s += "(()=>{const I=window.__VELQ_IPC__;if(I&&I.batch)I.batch([";
  s += items;
  s += "]);})();";
  return s;
}

void EventBatcher::to_all(std::string_view key, std::string_view value) { add({}, key, value); }
void EventBatcher::to(std::string_view label, std::string_view key, std::string_view value) {
  add(label, key, value);
}

void EventBatcher::add(std::string_view label, std::string_view key, std::string_view value) {
  std::lock_guard lk(mu_);
  if (segments_.empty() || segments_.back().label != label) segments_.push_back({std::string(label), {}});
  std::string& text = segments_.back().text;
  if (!text.empty()) text += ',';
  text += key;
  text += ',';
  text += value;
  if (idle_) return;
  idle_ = g_idle_source_new();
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
  std::vector<Target> targets = targets_();
  std::set<WebKitWebView*> live;
  for (const Target& t : targets) {
    live.insert(t.view);
    View& v = views_[t.view];
    for (const Segment& seg : segments) {
      if (!seg.label.empty() && seg.label != t.label) continue;
      if (v.pending.empty() && segments.size() == 1 && targets.size() == 1) {
        v.pending.swap(segments.front().text);  // the common case: one window, no copy
        continue;
      }
      if (!v.pending.empty()) v.pending += ',';
      v.pending += seg.text;
    }
    if (v.pending.empty()) continue;
    if (!v.busy || std::chrono::steady_clock::now() - v.sent > kStuck) send(t.view, v);
  }
  std::erase_if(views_, [&](const auto& e) { return !e.second.busy && !live.contains(e.first); });
}

void EventBatcher::send(WebKitWebView* view, View& v) {
  std::string script = script_for(v.pending);
  v.pending.clear();
  v.busy = true;
  v.sent = std::chrono::steady_clock::now();
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, reinterpret_cast<GAsyncReadyCallback>(&EventBatcher::on_done), this);
}

void EventBatcher::on_done(GObject* src, GAsyncResult* res, void* p) {
  auto* self = static_cast<EventBatcher*>(p);
  auto* view = WEBKIT_WEB_VIEW(src);
  GError* err = nullptr;
  if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(view, res, &err)) g_object_unref(v);
  if (err) g_error_free(err);
  auto it = self->views_.find(view);
  if (it == self->views_.end()) return;
  it->second.busy = false;
  if (it->second.pending.empty()) return;
  // Send what gathered meanwhile, if the view still shows one of our pages.
  for (const Target& t : self->targets_())
    if (t.view == view) return self->send(view, it->second);
  self->views_.erase(it);
}

}  // namespace velq::shell::gtk
