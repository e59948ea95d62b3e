/*
 * Pins the JSON text of application events, the TypeScript declarations generated for them, and
 * two services of the hub: passing events to subscribers and gathering named state values. Event
 * texts are compared as whole strings, so the order of fields and the null written for an unset
 * one are part of what the page may rely on.
 */
#include "app_hub.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace velq;

TEST(AppEvent, serialises_externally_tagged_with_record_fields_in_order) {
  EXPECT_EQ(app_event_text(ev::PollDataUpdated{}), R"("PollDataUpdated")");
  EXPECT_EQ(app_event_text(ev::DebugPollMode{true}), R"({"DebugPollMode":true})");
  EXPECT_EQ(app_event_text(ev::GsiStatusChanged{true, 3000}), R"({"GsiStatusChanged":{"running":true,"port":3000}})");
  EXPECT_EQ(app_event_text(ev::GsiKdaUpdate{-1, -2, 0, 3}),
            R"({"GsiKdaUpdate":{"kills":-1,"deaths":-2,"round_kills":0,"kill_count":3}})");
  EXPECT_EQ(
      app_event_text(ev::ModelDownloadProgress{.name = "asr", .status = "downloading"}),
      R"({"ModelDownloadProgress":{"name":"asr","status":"downloading","file":null,"current":null,"total":null,"percentage":null,"message":null}})");
  // JSON has no NaN, so the percentage comes out as null, just like a field that was not set,
  // while current keeps its 5.
  ev::ModelDownloadProgress nan{.name = "ocr",
                                .status = "s",
                                .current = 5,
                                .percentage = std::numeric_limits<double>::quiet_NaN()};
  EXPECT_EQ(
      app_event_text(nan),
      R"({"ModelDownloadProgress":{"name":"ocr","status":"s","file":null,"current":5,"total":null,"percentage":null,"message":null}})");
  EXPECT_EQ(app_event_text(ev::AgentCreated{"代理"}), R"({"AgentCreated":"代理"})");
}

TEST(AppEvent, the_pages_event_map_types_each_event_as_it_is_written) {
  const std::string ts = app_events_typescript();
  // A unit event arrives as its name, a bare one as its field's value, a record as its interface.
  for (const char* line :
       {"  CloseConfirmRequested: undefined;\n", "  DebugLog: string;\n", "  DebugPollMode: boolean;\n",
        "  GsiKdaUpdate: GsiKdaUpdate;\n", "  ModelDownloadProgress: ModelDownloadProgress;\n"})
    EXPECT_NE(ts.find(line), std::string::npos) << line;
  EXPECT_NE(ts.find("export interface GsiKdaUpdate {\n  kills: number;\n  deaths: number;\n  round_kills: number;\n"
                    "  kill_count: number;\n}\n"),
            std::string::npos);
  std::size_t entries = 0;
  // Counts the line-ending semicolons from the map's header to the end of the text, one per event
  // plus one for the closing name type. Another declaration generated after the map would upset
  // the sum.
  for (std::size_t p = ts.find("export interface AppEvents {\n"); (p = ts.find(";\n", p + 1)) != std::string::npos;)
    ++entries;
  EXPECT_EQ(entries, std::variant_size_v<AppEvent> + 1);  // and the AppEventName line
}

TEST(AppHub, events_before_a_subscriber_are_lost_and_later_ones_arrive) {
  AppHub hub;
  testing::internal::CaptureStderr();
  hub.emit(ev::PollDataUpdated{});
  // Without a receiver emit only logs; the event is not kept for later.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[event-bus] emit failed (no active receivers): channel closed\n");
  auto rx = hub.subscribe();
  hub.emit(ev::RoomChanged{"r1"});
  // The first item is the room change, so the earlier event was not replayed.
  auto item = rx.recv();
  ASSERT_TRUE(std::holds_alternative<AppEvent>(item));
  EXPECT_EQ(std::get<AppEvent>(item), AppEvent(ev::RoomChanged{"r1"}));
}

TEST(AppHub, all_states_sorts_names_and_a_second_registration_replaces_the_first) {
  AppHub hub;
  // Registered out of order on purpose, so the sorted output below cannot come from insertion
  // order.
  for (const char* n : {"gsi", "ocr", "asr", "agent_db"}) hub.register_provider(n, [n] { return Json(n); });
  hub.register_provider("gsi", [] { return Json(2); });
  EXPECT_EQ(json::dump(hub.all_states()), R"({"agent_db":"agent_db","asr":"asr","gsi":2,"ocr":"ocr"})");
}
