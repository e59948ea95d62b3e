#include <gtest/gtest.h>

#include "app/event_bridge.hpp"
#include "app/log_collector.hpp"
#include "fixture.hpp"

using namespace velq;
using namespace velq::app;
using shell::Reply;

TEST(LogStore, formats_seconds_and_zero_padded_milliseconds_and_keeps_line_breaks) {
  LogStore s;
  s.push_at(1700000000005, "Web", "INFO", "a");
  s.push_at(1700000001000, "Backend", "WARN", "two\nlines");
  s.push_at(42, "Web", "ERROR", "");
  const std::string expected =
      "[1700000000.005] [Web] INFO a\n[1700000001.000] [Backend] WARN two\nlines\n[0.042] [Web] ERROR \n";
  EXPECT_EQ(s.format(), expected);
  EXPECT_EQ(s.format(), expected);  // uploading does not clear
}

TEST(LogStore, keeps_the_newest_2000_entries_oldest_first) {
  LogStore s;
  for (int i = 1; i <= 2001; ++i) s.push_at(i, "Web", "INFO", std::to_string(i));
  auto e = s.entries();
  ASSERT_EQ(e.size(), 2000u);
  EXPECT_EQ(e.front().message, "2");
  EXPECT_EQ(e.back().message, "2001");
  for (int i = 2002; i <= 2500; ++i) s.push_at(i, "Web", "INFO", std::to_string(i));
  e = s.entries();
  EXPECT_EQ(e.front().message, "501");
  EXPECT_EQ(e.back().message, "2500");
}

TEST(LogCollector, stores_nothing_before_setup_created_the_store) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no store yet
  EXPECT_EXIT(
      {
        if (log_store()) std::_Exit(2);
        log_to_collector("warn", "lost");
        std::_Exit(upload_logs().empty() && !log_store() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(LogCollector, maps_levels_exactly) {
  create_log_store();
  std::size_t before = log_store()->entries().size();
  for (const char* l : {"warn", "error", "info", "Warn", "ERROR", "", "debug"}) log_to_collector(l, l);
  std::vector<std::string> levels;
  auto entries = log_store()->entries();
  for (std::size_t i = before; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].source, "Web");
    levels.push_back(entries[i].level);
  }
  EXPECT_EQ(levels, (std::vector<std::string>{"WARN", "ERROR", "INFO", "INFO", "INFO", "INFO", "INFO"}));
}

TEST(LogCollector, commands_store_and_upload_through_the_bridge) {
  test::AppFixture f;
  EXPECT_EQ(f->invoke("main", "log_to_collector", Json{{"level", "error"}, {"message", "x y"}}),
            Reply::json_text("null"));
  Reply r = f->invoke("main", "upload_logs");
  ASSERT_EQ(r.kind, Reply::Kind::Json);
  std::string text = Json::parse(r.text).get<std::string>();
  EXPECT_TRUE(text.ends_with("] [Web] ERROR x y\n")) << text;
  EXPECT_EQ(f->invoke("main", "log_to_collector", Json{{"level", "info"}}),
            Reply::error("invalid args `message` for command `log_to_collector`: command log_to_collector missing "
                         "required key message"));
}

TEST(EventBridge, a_lagging_bridge_reports_the_missed_events_once_and_goes_on_in_order) {
  test::AppFixture f({}, false);
  create_log_store();
  auto hub = std::make_unique<AppHub>();
  auto rx = hub->subscribe();
  for (int i = 0; i < 300; ++i) hub->emit(ev::DebugLog{std::to_string(i)});
  hub.reset();  // the only sender goes: the loop ends once everything held is read
  testing::internal::CaptureStderr();
  run_event_bridge(*f.app, std::move(rx));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[event-bridge] Lagged by 44 events\n");
  auto got = f.emitted("velq-event");
  ASSERT_EQ(got.size(), 256u);
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], fmt::format(R"({{"DebugLog":"{}"}})", i + 44));
  std::vector<LogEntry> lag;
  for (const auto& e : log_store()->entries())
    if (e.source != "Web") lag.push_back(e);
  ASSERT_EQ(lag.size(), 1u);
  EXPECT_EQ(lag[0].source, "Backend");
  EXPECT_EQ(lag[0].level, "INFO");
  EXPECT_EQ(lag[0].message, "[event-bridge] Lagged by 44 events");
}

TEST(EventBridge, relays_hub_events_to_every_page_once_setup_subscribed) {
  testing::internal::CaptureStderr();
  test::AppFixture unsubscribed({}, false);
  unsubscribed->state<AppHub>()->emit(ev::PollDataUpdated{});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[event-bus] emit failed (no active receivers): channel closed\n");

  test::AppFixture f;
  f->state<AppHub>()->emit(ev::GsiStatusChanged{true, 3000});
  for (int i = 0; i < 500 && f.emitted("velq-event").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(f->emitted().back(),
            (shell::fake::Emitted{"*", "velq-event", R"({"GsiStatusChanged":{"running":true,"port":3000}})"}));
}

TEST(StateProviders, report_every_provider_under_its_name_in_byte_order) {
  test::AppFixture f;
  Reply r = f->invoke("main", "get_all_states");
  ASSERT_EQ(r.kind, Reply::Kind::Json);
  auto j = Json::parse(r.text);
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"agent_db", "asr", "gsi", "ocr"}));
  const char* never_started = R"({"downloading":false,"pid":null,"running":false})";
  EXPECT_EQ(json::dump(j["asr"]), never_started);
  EXPECT_EQ(json::dump(j["ocr"]), never_started);
  EXPECT_EQ(json::dump(j["gsi"]), R"({"deaths":0,"kills":0,"port":31337,"running":false})");
  EXPECT_EQ(json::dump(j["agent_db"]), R"({"agent_count":0,"room_count":0})");
  EXPECT_EQ(f->invoke("main", "get_asr_status"),
            Reply::json_text(R"({"running":false,"pid":null,"downloading":false})"));
}
