/*
 * Runs handle_gsi_post and apply_kill_steps directly, with no server or socket. Rig supplies what
 * a handler needs: stored state, a clock the test moves by hand, and vectors that collect
 * published events and log lines. Most tests post a baseline first, because the first post with
 * totals in a run is stored without an event, and then check what a later post publishes, logs or
 * leaves in the state. The main table drives whole sequences through a fresh Rig each.
 */
#include "game/gsi/handler.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace velq;
using namespace velq::gsi;
using namespace std::chrono_literals;

namespace {

// The handler's callbacks capture `this`, so a Rig must stay where it was built: a copy's handler
// would still write to the original. `h` is declared last because its initialiser reads `state`.
struct Rig {
  GsiState state;
  MonoInstant now = MonoInstant{} + 1000s;
  std::vector<ev::GsiKdaUpdate> events;
  std::vector<std::string> lines;
  GsiHandler h = new_run();

  // Builds a handler with an empty GsiRunState over the same stored totals and streak. Assigning
  // the result to `h` therefore acts as a server restart: the totals survive, but the next post
  // with totals is a baseline again.
  GsiHandler new_run() {
    return GsiHandler{
        .last_kills = state.last_kills,
        .last_deaths = state.last_deaths,
        .kill_streak = state.kill_streak,
        .run = std::make_shared<GsiRunState>(),
        .publish = [this](const ev::GsiKdaUpdate& e) { events.push_back(e); },
        .clock = [this] { return now; },
        .log = [this](std::string_view l) { lines.emplace_back(l); },
    };
  }
  void post(const Json& body) { handle_gsi_post(h, body); }
};

// A null argument leaves its key out, which is how the tests express an absent total. Player and
// provider carry the same steam id, so the post counts as the user's own until a test changes one
// of them.
Json kda(const Json& kills, const Json& deaths, Json round_kills = nullptr) {
  Json stats = Json::object();
  if (!kills.is_null()) stats["kills"] = kills;
  if (!deaths.is_null()) stats["deaths"] = deaths;
  Json player = {{"match_stats", stats}, {"steamid", "76561198000000001"}};
  if (!round_kills.is_null()) player["state"] = {{"round_kills", round_kills}};
  return {{"player", player}, {"provider", {{"steamid", "76561198000000001"}}}};
}

constexpr const char* kNoKda = "[GSI] 无有效 KDA 数据（可能是 heartbeat）";

// One post of a scenario: time since the previous step, the body, and the event it should
// publish (or none).
struct Step {
  // Added to the clock before the post, so times are relative to the previous step.
  std::chrono::milliseconds after;
  Json body;
  std::optional<ev::GsiKdaUpdate> event;
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

// The order is kills, deaths, round kills, kill count; -1 stands for a total or round count the
// post did not carry.
ev::GsiKdaUpdate E(std::int32_t k, std::int32_t d, std::int32_t rk, std::int32_t kc) { return {k, d, rk, kc}; }

}  // namespace

TEST(GsiHandler, publishes_kill_death_and_streak_updates_by_the_case_table) {
  // The saturation rows depend on this bound: from the baseline -1 to I32_MAX is a rise of 2^31,
  // one more than an int32 holds, so the count stops at I32_MAX. The later fall to the minimum
  // adds one step and leaves it there.
  constexpr auto I32_MAX = std::numeric_limits<std::int32_t>::max();
  // In the last row (1 << 32) | 3 keeps its low 32 bits, so 0 -> 3 counts three. 4.0 is not an
  // integer and reads as absent: 3 -> -1 is a fall, one step, giving 4. 1 << 63 does not fit a
  // signed 64-bit integer, so it is -1 again and nothing changes. In the kill-and-death row the
  // count of 2 is published before the death clears the streak, which is why the next kill gives
  // 1.
  const std::vector<Scenario> table = {
      {"first valid post is a silent baseline",
       {{0s, kda(4, 2), std::nullopt}, {1s, kda(4, 2), std::nullopt}, {1s, kda(5, 2), E(5, 2, -1, 1)}}},
      {"heartbeats and posts without totals change nothing",
       {{0s, kda(1, 1), std::nullopt},
        {1s, Json{{"provider", {{"steamid", "1"}}}}, std::nullopt},
        {1s, kda(nullptr, nullptr), std::nullopt},
        {1s, kda(-3, -1), std::nullopt},
        {1s, Json::array({1, 2}), std::nullopt},
        {1s, kda(2, 1), E(2, 1, -1, 1)}}},
      {"one total alone proceeds with -1 for the other",
       {{0s, kda(3, nullptr), std::nullopt}, {1s, kda(4, nullptr), E(4, -1, -1, 1)}}},
      {"a two-kill rise counts two, then within 10 s extends, after 10 s restarts",
       {{0s, kda(3, 0), std::nullopt},
        {20s, kda(5, 0), E(5, 0, -1, 2)},
        {4s, kda(6, 0), E(6, 0, -1, 3)},
        {11s, kda(7, 0), E(7, 0, -1, 1)}}},
      {"a kill exactly 10 s after the previous one extends the streak",
       {{0s, kda(0, 0), std::nullopt},
        {1s, kda(1, 0), E(1, 0, -1, 1)},
        {10s, kda(2, 0), E(2, 0, -1, 2)},
        {10001ms, kda(3, 0), E(3, 0, -1, 1)}}},
      {"a fall (new match) is one step", {{0s, kda(12, 7), std::nullopt}, {1s, kda(0, 0), E(0, 0, -1, 1)}}},
      {"a kill and a death together count the kill and clear the streak",
       {{0s, kda(0, 0), std::nullopt},
        {1s, kda(1, 0), E(1, 0, -1, 1)},
        {1s, kda(2, 1), E(2, 1, -1, 2)},
        {1s, kda(3, 1), E(3, 1, -1, 1)}}},
      {"a death alone publishes 0 and clears the streak",
       {{0s, kda(0, 0), std::nullopt},
        {1s, kda(1, 0), E(1, 0, -1, 1)},
        {1s, kda(1, 1), E(1, 1, -1, 0)},
        {1s, kda(2, 1), E(2, 1, -1, 1)}}},
      {"round kills back to 0 clear the streak even without an event",
       {{0s, kda(0, 0, 0), std::nullopt},
        {1s, kda(1, 0, 1), E(1, 0, 1, 1)},
        {1s, kda(2, 0, 2), E(2, 0, 2, 2)},
        {1s, kda(2, 0, 0), std::nullopt},
        {1s, kda(3, 0, 1), E(3, 0, 1, 1)}}},
      {"absent round kills leave the streak alone",
       {{0s, kda(0, 0, 1), std::nullopt},
        {1s, kda(1, 0, 1), E(1, 0, 1, 1)},
        {1s, kda(1, 0), std::nullopt},
        {1s, kda(2, 0), E(2, 0, -1, 2)}}},
      {"huge jumps are counted in closed form and saturate",
       {{0s, kda(-1, 0), std::nullopt},
        {1s, kda(I32_MAX, 0), E(I32_MAX, 0, -1, I32_MAX)},
        {1s, kda(std::numeric_limits<std::int32_t>::min(), 0),
         E(std::numeric_limits<std::int32_t>::min(), 0, -1, I32_MAX)},
        {1s, kda(5, 0), E(5, 0, -1, I32_MAX)},
        {30s, kda(6, 0), E(6, 0, -1, 1)}}},
      {"integers are read as 64 bits and kept as 32; fractions and larger ones are absent",
       {{0s, kda(0, 0), std::nullopt},
        {1s, kda((std::int64_t{1} << 32) | 3, 0), E(3, 0, -1, 3)},
        {1s, kda(4.0, 0), E(-1, 0, -1, 4)},
        {1s, kda(std::uint64_t{1} << 63, 0), std::nullopt},
        {1s, kda(-1, 2.0), std::nullopt}}},
  };

  for (const Scenario& sc : table) {
    Rig rig;
    for (std::size_t i = 0; i < sc.steps.size(); ++i) {
      const Step& st = sc.steps[i];
      rig.now += st.after;
      const std::size_t before = rig.events.size();
      rig.post(st.body);
      if (st.event) {
        // An assertion, not an expectation, because back() on the next line needs an element.
        ASSERT_EQ(rig.events.size(), before + 1) << sc.name << ", step " << i;
        EXPECT_EQ(rig.events.back(), *st.event)
            << sc.name << ", step " << i << ": got " << app_event_text(rig.events.back());
      } else {
        EXPECT_EQ(rig.events.size(), before) << sc.name << ", step " << i;
      }
    }
  }
}

TEST(GsiHandler, writes_the_diagnostic_lines_and_keeps_the_stored_totals) {
  Rig rig;
  // Without a player section this logs the keys line and the no-data line and takes no baseline;
  // the next post does that. Keys are listed in sorted order, and one with a null value is still
  // listed.
  rig.post(Json{{"provider", {{"steamid", "1"}}}, {"auth", nullptr}});
  rig.post(kda(12, 3));
  rig.post(kda(0, 4));
  EXPECT_EQ(rig.lines, (std::vector<std::string>{
                           R"([GSI] 收到请求: payload keys=Some(["auth", "provider"]))",
                           kNoKda,
                           R"([GSI] 收到请求: payload keys=Some(["player", "provider"]))",
                           "[GSI] 基线 K/D: 12 / 3",
                           R"([GSI] 收到请求: payload keys=Some(["player", "provider"]))",
                           "[GSI] 击杀: 12 -> 0",
                           "[GSI] 死亡: 3 -> 4",
                       }));
  EXPECT_EQ(rig.state.last_kills->get(), 0);
  EXPECT_EQ(rig.state.last_deaths->get(), 4);
  // The rise in deaths from 3 to 4 cleared the streak that the fall in kills had just added to.
  EXPECT_EQ(rig.state.kill_streak->get().count, 0);
}

TEST(GsiHandler, an_array_body_has_no_keys_and_no_totals) {
  Rig rig;
  rig.post(Json::array({1}));
  EXPECT_EQ(rig.lines, (std::vector<std::string>{"[GSI] 收到请求: payload keys=None", kNoKda}));
}

TEST(GsiHandler, a_restart_takes_a_new_baseline_over_the_kept_totals) {
  Rig rig;
  rig.post(kda(10, 3));
  rig.now += 1s;
  rig.post(kda(11, 3));
  ASSERT_EQ(rig.events.size(), 1u);
  EXPECT_EQ(rig.state.kill_streak->get().count, 1);

  // The stored totals are still 11 / 3 here. Compared with them, 2 / 1 would be a change, but the
  // new run only stores it, and clears the old streak and its time.
  rig.h = rig.new_run();
  rig.post(kda(2, 1));
  EXPECT_EQ(rig.events.size(), 1u);
  EXPECT_EQ(rig.lines.back(), "[GSI] 基线 K/D: 2 / 1");
  EXPECT_EQ(rig.state.last_kills->get(), 2);
  EXPECT_EQ(rig.state.kill_streak->get().count, 0);
  EXPECT_FALSE(rig.state.kill_streak->get().last_kill_at.has_value());
}

TEST(GsiHandler, ignores_a_spectated_player_and_logs_only_when_totals_differ) {
  Rig rig;
  rig.post(kda(2, 1));
  Json teammate = kda(9, 9);
  teammate["player"]["steamid"] = "76561198000000002";
  rig.post(teammate);
  EXPECT_EQ(
      rig.lines.back(),
      R"([GSI] 观战目标非本人（player=Some("76561198000000002") provider=Some("76561198000000001")），忽略 K/D 9 / 9)");
  EXPECT_TRUE(rig.events.empty());
  EXPECT_EQ(rig.state.last_kills->get(), 2);

  // These totals equal the stored 2 / 1, so the mismatch line is left out.
  Json same = kda(2, 1);
  same["player"]["steamid"] = "76561198000000002";
  const std::size_t n = rig.lines.size();
  rig.post(same);
  EXPECT_EQ(rig.lines.size(), n + 1);  // only the keys line
}

TEST(GsiHandler, steam_ids_compare_trimmed_and_as_digit_text) {
  struct Case {
    Json player_id, provider_id;
    bool own;
  };
  // An id that is missing, blank or neither text nor number cannot show a mismatch, so the post
  // counts as the user's own. Signed and unsigned numbers compare with text by their digits.
  const std::vector<Case> cases = {
      {" 76561198000000001 ", "76561198000000001", true},
      {76561198000000001ULL, "76561198000000001", true},
      {"76561198000000001", 76561198000000001LL, true},
      {nullptr, "76561198000000001", true},
      {"   ", "76561198000000002", true},
      {true, "76561198000000002", true},
      {"76561198000000001", "76561198000000002", false},
      {76561198000000001ULL, 76561198000000002ULL, false},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.post(kda(0, 0));  // baseline
    Json body = kda(1, 0);
    // Null in the table means the key is removed, not sent as null.
    if (c.player_id.is_null())
      body["player"].erase("steamid");
    else
      body["player"]["steamid"] = c.player_id;
    body["provider"]["steamid"] = c.provider_id;
    rig.post(body);
    EXPECT_EQ(rig.events.size(), c.own ? 1u : 0u) << json::dump(body);
  }
}

TEST(GsiHandler, reads_sections_from_a_payload_wrapper) {
  Rig rig;
  rig.post(Json{{"payload", kda(1, 1)}});
  rig.now += 1s;
  // The section inside the wrapper wins: the event must show 2 / 1, not the 50 / 50 at the top
  // level.
  Json wrapped = {{"payload", kda(2, 1)}, {"player", {{"match_stats", {{"kills", 50}, {"deaths", 50}}}}}};
  rig.post(wrapped);
  ASSERT_EQ(rig.events.size(), 1u);
  EXPECT_EQ(rig.events[0], E(2, 1, -1, 1));
  EXPECT_EQ(rig.lines[0], R"([GSI] 收到请求: payload keys=Some(["payload"]))");

  // A payload without the section falls back to the top level.
  Rig top;
  Json body = kda(3, 3);
  body["payload"] = Json{{"other", 1}};
  top.post(body);
  EXPECT_EQ(top.lines.back(), "[GSI] 基线 K/D: 3 / 3");
}

TEST(KillSteps, a_clock_before_the_last_kill_counts_as_no_time) {
  KillStreak s{.last_kill_at = MonoInstant{} + 100s, .count = 4};
  // One kill (1 -> 2) extends the count from 4 to 5 although the clock reads 50 s before the last
  // kill, and the stored time moves back to the new reading.
  EXPECT_EQ(apply_kill_steps(s, 1, 2, MonoInstant{} + 50s), 5);
  EXPECT_EQ(s.last_kill_at, MonoInstant{} + 50s);
  KillStreak fresh;
  // With no earlier kill, a fall from 5 to 1 is one step and starts the count at 1.
  EXPECT_EQ(apply_kill_steps(fresh, 5, 1, MonoInstant{}), 1);
}
