// AppHub: the in-process event hub. Modules publish AppEvent values with AppHub::emit from any
// thread without knowing which windows are open; the event bridge subscribes once and forwards
// each event to the pages as "velq-event". The hub also holds named state providers (JSON
// snapshots) that get_all_states collects. Each event's data is described by a record field list
// (base/record.hpp): the list gives its JSON form and the pages' event map (generated/events.ts).
// An event without fields goes out as its name, one marked kBare as its only field's value, any
// other as its record.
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
#include "base/record.hpp"

namespace velq {

namespace ev {
using record::field;

struct GsiKdaUpdate {
  std::int32_t kills = 0, deaths = 0, round_kills = 0, kill_count = 0;
  bool operator==(const GsiKdaUpdate&) const = default;
};
constexpr auto describe(const GsiKdaUpdate*) {
  using E = GsiKdaUpdate;
  return record::fields<E>("GsiKdaUpdate", field("kills", &E::kills), field("deaths", &E::deaths),
                           field("round_kills", &E::round_kills), field("kill_count", &E::kill_count));
}
struct GsiStatusChanged {
  bool running = false;
  std::uint16_t port = 0;
  bool operator==(const GsiStatusChanged&) const = default;
};
constexpr auto describe(const GsiStatusChanged*) {
  using E = GsiStatusChanged;
  return record::fields<E>("GsiStatusChanged", field("running", &E::running), field("port", &E::port));
}
struct DebugLog {
  static constexpr bool kBare = true;
  std::string message;
  bool operator==(const DebugLog&) const = default;
};
constexpr auto describe(const DebugLog*) {
  return record::fields<DebugLog>("DebugLog", field("message", &DebugLog::message));
}
struct DebugPollMode {
  static constexpr bool kBare = true;
  bool enabled = false;
  bool operator==(const DebugPollMode&) const = default;
};
constexpr auto describe(const DebugPollMode*) {
  return record::fields<DebugPollMode>("DebugPollMode", field("enabled", &DebugPollMode::enabled));
}
struct PollDataUpdated {
  bool operator==(const PollDataUpdated&) const = default;
};
constexpr auto describe(const PollDataUpdated*) { return record::fields<PollDataUpdated>("PollDataUpdated"); }
struct AgentCreated {
  static constexpr bool kBare = true;
  std::string id;
  bool operator==(const AgentCreated&) const = default;
};
constexpr auto describe(const AgentCreated*) {
  return record::fields<AgentCreated>("AgentCreated", field("id", &AgentCreated::id));
}
struct AgentUpdated {
  static constexpr bool kBare = true;
  std::string id;
  bool operator==(const AgentUpdated&) const = default;
};
constexpr auto describe(const AgentUpdated*) {
  return record::fields<AgentUpdated>("AgentUpdated", field("id", &AgentUpdated::id));
}
struct AgentDeleted {
  static constexpr bool kBare = true;
  std::string id;
  bool operator==(const AgentDeleted&) const = default;
};
constexpr auto describe(const AgentDeleted*) {
  return record::fields<AgentDeleted>("AgentDeleted", field("id", &AgentDeleted::id));
}
struct RoomChanged {
  static constexpr bool kBare = true;
  std::string id;
  bool operator==(const RoomChanged&) const = default;
};
constexpr auto describe(const RoomChanged*) {
  return record::fields<RoomChanged>("RoomChanged", field("id", &RoomChanged::id));
}
struct ModelDownloadProgress {
  std::string name;
  std::string status;
  std::optional<std::string> file;
  std::optional<std::uint64_t> current;
  std::optional<std::uint64_t> total;
  std::optional<double> percentage;  // written as null when not finite
  std::optional<std::string> message;
  bool operator==(const ModelDownloadProgress&) const = default;
};
constexpr auto describe(const ModelDownloadProgress*) {
  using E = ModelDownloadProgress;
  return record::fields<E>("ModelDownloadProgress", field("name", &E::name), field("status", &E::status),
                           field("file", &E::file), field("current", &E::current), field("total", &E::total),
                           field("percentage", &E::percentage), field("message", &E::message));
}
struct CloseConfirmRequested {
  bool operator==(const CloseConfirmRequested&) const = default;
};
constexpr auto describe(const CloseConfirmRequested*) {
  return record::fields<CloseConfirmRequested>("CloseConfirmRequested");
}
struct ProfileRequested {
  bool operator==(const ProfileRequested&) const = default;
};
constexpr auto describe(const ProfileRequested*) { return record::fields<ProfileRequested>("ProfileRequested"); }
}  // namespace ev

// Variants in declaration order.
using AppEvent =
    std::variant<ev::GsiKdaUpdate, ev::GsiStatusChanged, ev::DebugLog, ev::DebugPollMode, ev::PollDataUpdated,
                 ev::AgentCreated, ev::AgentUpdated, ev::AgentDeleted, ev::RoomChanged, ev::ModelDownloadProgress,
                 ev::CloseConfirmRequested, ev::ProfileRequested>;

// Externally tagged JSON: a unit variant is its name as a string, any other a one-key object.
OJson app_event_json(const AppEvent& e);
std::string app_event_text(const AppEvent& e);
// The pages' event map (client/web/src/generated/events.ts): each event's name and data type.
std::string app_events_typescript();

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
