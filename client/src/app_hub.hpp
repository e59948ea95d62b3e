// AppHub: the in-process event hub. Modules publish AppEvent values with AppHub::emit from any
// thread without knowing which windows are open; the event bridge subscribes once and forwards
// each event to the pages as "velq-event". The hub also holds named state providers (JSON
// snapshots) that get_all_states collects.
//
//   hub.emit(ev::GsiStatusChanged{.running = true, .port = 3000});
//   hub.register_provider("gsi", [] { return Json::object(); });
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "base/broadcast.hpp"
#include "base/guarded.hpp"
#include "base/json.hpp"

namespace velq {

namespace ev {
struct GsiKdaUpdate {
  std::int32_t kills = 0, deaths = 0, round_kills = 0, kill_count = 0;
  bool operator==(const GsiKdaUpdate&) const = default;
};
struct GsiStatusChanged {
  bool running = false;
  std::uint16_t port = 0;
  bool operator==(const GsiStatusChanged&) const = default;
};
struct DebugLog {
  std::string message;
  bool operator==(const DebugLog&) const = default;
};
struct DebugPollMode {
  bool enabled = false;
  bool operator==(const DebugPollMode&) const = default;
};
struct PollDataUpdated {
  bool operator==(const PollDataUpdated&) const = default;
};
struct AgentCreated {
  std::string id;
  bool operator==(const AgentCreated&) const = default;
};
struct AgentUpdated {
  std::string id;
  bool operator==(const AgentUpdated&) const = default;
};
struct AgentDeleted {
  std::string id;
  bool operator==(const AgentDeleted&) const = default;
};
struct RoomChanged {
  std::string id;
  bool operator==(const RoomChanged&) const = default;
};
struct ModelDownloadProgress {
  std::string name;
  std::string status;
  std::optional<std::string> file;
  std::optional<std::uint64_t> current;
  std::optional<std::uint64_t> total;
  std::optional<double> percentage;
  std::optional<std::string> message;
  bool operator==(const ModelDownloadProgress&) const = default;
};
struct CloseConfirmRequested {
  bool operator==(const CloseConfirmRequested&) const = default;
};
struct ProfileRequested {
  bool operator==(const ProfileRequested&) const = default;
};
}  // namespace ev

// Variants in declaration order.
using AppEvent = std::variant<ev::GsiKdaUpdate, ev::GsiStatusChanged, ev::DebugLog, ev::DebugPollMode,
                              ev::PollDataUpdated, ev::AgentCreated, ev::AgentUpdated, ev::AgentDeleted,
                              ev::RoomChanged, ev::ModelDownloadProgress, ev::CloseConfirmRequested,
                              ev::ProfileRequested>;

// Externally tagged JSON: a unit variant is its name as a string, any other a one-key object.
OJson app_event_json(const AppEvent& e);
std::string app_event_text(const AppEvent& e);

using StateProvider = std::function<Json()>;

class AppHub {
 public:
  static constexpr std::size_t kSlots = 256;
  AppHub();

  // Publishes; never fails toward the caller. With no receiver the event is dropped and a
  // "[event-bus] emit failed (no active receivers): channel closed" line goes to stderr.
  void emit(AppEvent e);
  BroadcastReceiver<AppEvent> subscribe();
  // Replaces a provider of the same name; discarded when the provider lock is poisoned.
  void register_provider(std::string name, StateProvider p);
  // Every provider's snapshot keyed by name (keys in byte order). A poisoned lock is used anyway.
  Json all_states();

 private:
  BroadcastSender<AppEvent> tx_;
  Guarded<std::unordered_map<std::string, StateProvider>> providers_;
};

}  // namespace velq
