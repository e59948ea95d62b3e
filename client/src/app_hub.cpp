#include "app_hub.hpp"

#include <cstdio>
#include <tuple>
#include <vector>

namespace velq {

namespace {

template <class T>
concept Bare = T::kBare;

template <class T>
constexpr std::size_t field_count() {
  return std::tuple_size_v<decltype(record::desc_of<T>().list)>;
}

template <class T>
OJson event_json(const T& v) {
  constexpr auto d = record::desc_of<T>();
  if constexpr (field_count<T>() == 0) {
    return std::string(d.name);
  } else {
    OJson o = OJson::object();
    if constexpr (Bare<T>) {
      static_assert(field_count<T>() == 1, "a bare event has one field");
      o[std::string(d.name)] = record::write(v.*(std::get<0>(d.list).member));
    } else {
      o[std::string(d.name)] = record::write(v);
    }
    return o;
  }
}

// The TypeScript type of one event's data: undefined without fields.
template <class T>
std::string event_ts(std::vector<record::Interface>& records) {
  constexpr auto d = record::desc_of<T>();
  if constexpr (field_count<T>() == 0) {
    return "undefined";
  } else if constexpr (Bare<T>) {
    using M = typename std::remove_cvref_t<decltype(std::get<0>(d.list))>::Member;
    record::collect<M>(records);
    return record::ts_type<M>();
  } else {
    record::collect<T>(records);
    return std::string(d.name);
  }
}

template <class... E>
std::string events_ts(const std::variant<E...>*) {
  std::vector<record::Interface> records;
  std::string map;
  auto entry = [&]<class T>(const T*) {
    map += "  " + std::string(record::desc_of<T>().name) + ": " + event_ts<T>(records) + ";\n";
  };
  (entry(static_cast<const E*>(nullptr)), ...);
  std::string out =
      "// The back-end events the pages receive as \"velq-event\", generated from the event list\n"
      "// (client/src/app_hub.hpp) by velq_gen_commands. Do not edit: change the list and run\n"
      "// `cmake --build --preset dev --target regen_commands_ts`; a ctest fails when this file is stale.\n\n";
  for (const auto& i : records) out += i.text + "\n";
  out += "/** Each event's data by name; an event without data arrives as its name alone. */\n";
  out += "export interface AppEvents {\n" + map + "}\n\nexport type AppEventName = keyof AppEvents;\n";
  return out;
}

}  // namespace

OJson app_event_json(const AppEvent& e) {
  return std::visit([](const auto& v) { return event_json(v); }, e);
}

std::string app_events_typescript() { return events_ts(static_cast<const AppEvent*>(nullptr)); }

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
