#include "app_hub.hpp"

#include <cmath>
#include <cstdio>

namespace velq {

namespace {
template <class T>
OJson opt(const std::optional<T>& v) {
  return v ? OJson(*v) : OJson(nullptr);
}
OJson tagged(const char* name, OJson value) {
  OJson o = OJson::object();
  o[name] = std::move(value);
  return o;
}
}  // namespace

OJson app_event_json(const AppEvent& e) {
  return std::visit(
      [](const auto& v) -> OJson {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ev::GsiKdaUpdate>) {
          return tagged("GsiKdaUpdate", OJson{{"kills", v.kills},
                                              {"deaths", v.deaths},
                                              {"round_kills", v.round_kills},
                                              {"kill_count", v.kill_count}});
        } else if constexpr (std::is_same_v<T, ev::GsiStatusChanged>) {
          return tagged("GsiStatusChanged", OJson{{"running", v.running}, {"port", v.port}});
        } else if constexpr (std::is_same_v<T, ev::DebugLog>) {
          return tagged("DebugLog", v.message);
        } else if constexpr (std::is_same_v<T, ev::DebugPollMode>) {
          return tagged("DebugPollMode", v.enabled);
        } else if constexpr (std::is_same_v<T, ev::PollDataUpdated>) {
          return "PollDataUpdated";
        } else if constexpr (std::is_same_v<T, ev::AgentCreated>) {
          return tagged("AgentCreated", v.id);
        } else if constexpr (std::is_same_v<T, ev::AgentUpdated>) {
          return tagged("AgentUpdated", v.id);
        } else if constexpr (std::is_same_v<T, ev::AgentDeleted>) {
          return tagged("AgentDeleted", v.id);
        } else if constexpr (std::is_same_v<T, ev::RoomChanged>) {
          return tagged("RoomChanged", v.id);
        } else if constexpr (std::is_same_v<T, ev::ModelDownloadProgress>) {
          OJson pct = (v.percentage && std::isfinite(*v.percentage)) ? OJson(*v.percentage) : OJson(nullptr);
          return tagged("ModelDownloadProgress", OJson{{"name", v.name},
                                                       {"status", v.status},
                                                       {"file", opt(v.file)},
                                                       {"current", opt(v.current)},
                                                       {"total", opt(v.total)},
                                                       {"percentage", pct},
                                                       {"message", opt(v.message)}});
        } else if constexpr (std::is_same_v<T, ev::CloseConfirmRequested>) {
          return "CloseConfirmRequested";
        } else {
          static_assert(std::is_same_v<T, ev::ProfileRequested>);
          return "ProfileRequested";
        }
      },
      e);
}

std::string app_event_text(const AppEvent& e) { return json::dump(app_event_json(e)); }

AppHub::AppHub() : tx_(broadcast_channel<AppEvent>(kSlots).first) {}

void AppHub::emit(AppEvent e) {
  if (!tx_.send(std::move(e)).has_value())
    std::fprintf(stderr, "[event-bus] emit failed (no active receivers): %s\n", "channel closed");
}

BroadcastReceiver<AppEvent> AppHub::subscribe() { return tx_.subscribe(); }

void AppHub::register_provider(std::string name, StateProvider p) {
  auto g = providers_.lock();
  if (g.poisoned()) return;
  (*g)[std::move(name)] = std::move(p);
}

Json AppHub::all_states() {
  auto g = providers_.lock();
  Json out = Json::object();
  for (const auto& [name, provider] : *g) out[name] = provider();
  return out;
}

}  // namespace velq
