// The event bridge: takes every AppEvent off the hub and emits it to every page as "velq-event"
// (externally tagged JSON), in order. A receiver that fell behind loses the oldest events; the
// bridge then writes "[event-bridge] Lagged by {n} events" to stderr and to the log store.
//
//   start_event_bridge(app, hub.subscribe());        // setup hook: one detached thread
//   emit_app_event(app, ev::ProfileRequested{});      // direct emission on the main thread
#pragma once

#include "app_hub.hpp"
#include "base/result.hpp"
#include "shell/shell.hpp"

namespace velq::app {

inline constexpr const char* kVelqEvent = "velq-event";

// Serialises the event and emits it as "velq-event" to every page of every window.
Result<void> emit_app_event(shell::AppHandle& app, const AppEvent& event);
// The bridge loop; returns once the hub's channel is closed.
void run_event_bridge(shell::AppHandle& app, BroadcastReceiver<AppEvent> rx);
// Runs the loop on a new detached thread (default stack, no name).
void start_event_bridge(shell::AppHandle& app, BroadcastReceiver<AppEvent> rx);

}  // namespace velq::app
