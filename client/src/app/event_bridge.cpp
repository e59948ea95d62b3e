/*
 * Carries hub events to the pages: a detached thread blocks on its receiver and emits each event
 * as text until the receiver yields neither an event nor a lag notice.
 */
#include "app/event_bridge.hpp"

#include <cstdio>
#include <thread>
#include <type_traits>

#include "app/log_collector.hpp"

namespace velq::app {

Result<void> emit_app_event(shell::AppHandle& app, const AppEvent& event) {
  std::string payload;
  payload.reserve(128);
  payload += app_event_text(event);
  return app.emit_all(kVelqEvent, std::move(payload));
}

void run_event_bridge(shell::AppHandle& app, BroadcastReceiver<AppEvent> rx) {
  for (;;) {
    auto item = rx.recv();
    if (auto* e = std::get_if<AppEvent>(&item)) {
      (void)emit_app_event(app, *e);
    } else if (auto* lag = std::get_if<RecvLagged>(&item)) {
      std::string text = fmt::format("[event-bridge] Lagged by {} events", lag->missed);
      std::fprintf(stderr, "%s\n", text.c_str());
      // The store is null until create_log_store has run; until then the notice reaches only
      // stderr.
      if (auto* store = log_store()) store->push(kBackendSource, "INFO", std::move(text));
    } else {
      return;
    }
  }
}

void start_event_bridge(shell::AppHandle& app, BroadcastReceiver<AppEvent> rx) {
  // The lambda keeps a reference to app and is never joined, so app must outlive the loop.
  std::thread([&app, rx = std::move(rx)]() mutable { run_event_bridge(app, std::move(rx)); }).detach();
}

}  // namespace velq::app
