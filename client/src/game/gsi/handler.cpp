/*
 * Turns a posted game-state body into stored kill and death totals, a kill streak and, when either
 * total changed, one published event. handle_gsi_post pulls the numbers out of the JSON, drops
 * posts without usable totals or about another player, then compares with the stored values. The
 * first post to get that far in a run only sets the baseline. The cells stay locked until the
 * publish call returns, so concurrent posts are applied and published one after another.
 */
#include "game/gsi/handler.hpp"

#include <cstdio>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "base/unicode.hpp"

namespace velq::gsi {

namespace {

// The section from body["payload"] when that is an object holding it, else from the top level.
const Json* section(const Json& body, const char* key) {
  if (!body.is_object()) return nullptr;
  // The fallback is per key: player may come from payload while provider comes from the top level.
  if (auto p = body.find("payload"); p != body.end() && p->is_object())
    if (auto s = p->find(key); s != p->end()) return &*s;
  if (auto s = body.find(key); s != body.end()) return &*s;
  return nullptr;
}

const Json* child(const Json* v, const char* key) {
  if (!v || !v->is_object()) return nullptr;
  auto it = v->find(key);
  return it == v->end() ? nullptr : &*it;
}

// An integer that fits a signed 64-bit number, kept as signed 32 bits (modular); else -1.
std::int32_t read_int(const Json* v) {
  if (!v) return -1;
  if (v->is_number_integer() && !v->is_number_unsigned()) return static_cast<std::int32_t>(v->get<std::int64_t>());
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return -1;
    // The narrowing wraps: 4294967297 becomes 1, and 4294967295 becomes -1, the same value as a
    // missing number.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(u));
  }
  return -1;
}

std::optional<std::string> read_id(const Json* v) {
  if (!v) return std::nullopt;
  if (v->is_string()) {
    std::string_view t = unicode::trim(v->get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }
  if (v->is_number_integer()) return v->dump();
  if (v->is_number_float()) return json::dump(*v);
  return std::nullopt;
}

// Diagnostic renderings: Some("text") / None, and Some(["a", "b"]) / None for the key list.
std::string render(const std::optional<std::string>& s) {
  return s ? fmt::format("Some({:?})", *s) : std::string("None");
}

std::string render_keys(const Json& body) {
  if (!body.is_object()) return "None";
  std::string out = "Some([";
  bool first = true;
  for (auto it = body.begin(); it != body.end(); ++it) {  // Json keeps keys in byte order
    if (!first) out += ", ";
    first = false;
    fmt::format_to(std::back_inserter(out), "{:?}", it.key());
  }
  return out + "])";
}

constexpr const char* kNoKda = "[GSI] 无有效 KDA 数据（可能是 heartbeat）";

}  // namespace

std::int32_t apply_kill_steps(KillStreak& streak, std::int32_t stored_kills, std::int32_t new_kills, MonoInstant now) {
  // Widened first, since the difference of two 32-bit values can overflow 32 bits.
  const std::int64_t diff = static_cast<std::int64_t>(new_kills) - stored_kills;
  // Stored 3 and new 5 give two steps; a fall from 5 to 0 gives one. With a count of 1 and the
  // last kill 4 seconds ago, two steps give (1 + 1) + (2 - 1) = 3; after 11 seconds they give 1 +
  // 1 = 2.
  const std::int64_t steps = diff >= 2 ? diff : 1;
  bool extends = false;
  if (streak.last_kill_at) {
    const auto since = now < *streak.last_kill_at ? MonoInstant::duration::zero() : now - *streak.last_kill_at;
    extends = since <= kStreakWindow;
  }
  // Only the first step can restart the count; all later steps share the same instant.
  std::int64_t count = (extends ? static_cast<std::int64_t>(streak.count) + 1 : 1) + (steps - 1);
  if (count > std::numeric_limits<std::int32_t>::max()) count = std::numeric_limits<std::int32_t>::max();
  streak.count = static_cast<std::int32_t>(count);
  streak.last_kill_at = now;
  return streak.count;
}

GsiHandler make_gsi_handler(GsiState& state, std::shared_ptr<GsiRunState> run,
                            std::function<void(const ev::GsiKdaUpdate&)> publish) {
  return GsiHandler{
      .last_kills = state.last_kills,
      .last_deaths = state.last_deaths,
      .kill_streak = state.kill_streak,
      .run = std::move(run),
      .publish = std::move(publish),
      .clock = [] { return std::chrono::steady_clock::now(); },
      .log = [](std::string_view line) { std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data()); },
  };
}

void handle_gsi_post(const GsiHandler& h, const Json& body) {
  h.log(fmt::format("[GSI] 收到请求: payload keys={}", render_keys(body)));

  const Json* player = section(body, "player");
  const Json* stats = child(player, "match_stats");
  if (!player || !stats) return h.log(kNoKda);
  const std::int32_t kills = read_int(child(stats, "kills"));
  const std::int32_t deaths = read_int(child(stats, "deaths"));
  // One usable total is enough; the other is then stored and published as a negative number.
  if (kills < 0 && deaths < 0) return h.log(kNoKda);

  const std::int32_t round_kills = read_int(child(child(player, "state"), "round_kills"));
  const std::optional<std::string> player_id = read_id(child(player, "steamid"));
  const std::optional<std::string> local_id = read_id(child(section(body, "provider"), "steamid"));

  // Both ids must be present to tell a spectated player apart; with either missing, the post
  // counts as the local player's.
  if (player_id && local_id && *player_id != *local_id) {
    auto lk = h.last_kills->lock();
    auto ld = h.last_deaths->lock();
    if (kills != *lk || deaths != *ld)
      h.log(fmt::format("[GSI] 观战目标非本人（player={} provider={}），忽略 K/D {} / {}", render(player_id),
                        render(local_id), kills, deaths));
    return;
  }

  // Kills are locked before deaths, as in the spectator branch above, so two posts can't deadlock
  // on them.
  auto lk = h.last_kills->lock();
  auto ld = h.last_deaths->lock();
  auto lrk = h.run->last_round_kills.lock();
  auto streak = h.kill_streak->lock();
  auto baseline = h.run->baseline_set.lock();

  if (!*baseline) {
    *baseline = true;
    *lk = kills;
    *ld = deaths;
    *lrk = round_kills;
    streak->reset();
    h.log(fmt::format("[GSI] 基线 K/D: {} / {}", kills, deaths));
    return;
  }
  baseline.unlock();

  if (round_kills == 0) {
    // A repeated 0 resets nothing; only the change from a round with kills does. This runs before
    // the return for unchanged totals, so a new round clears the streak even when they stay put.
    if (*lrk >= 1) streak->reset();
    *lrk = 0;
  } else if (round_kills > 0) {
    *lrk = round_kills;
  }

  const bool kills_changed = kills != *lk;
  const bool deaths_changed = deaths != *ld;
  if (!kills_changed && !deaths_changed) return;
  if (kills_changed) h.log(fmt::format("[GSI] 击杀: {} -> {}", *lk, kills));
  if (deaths_changed) h.log(fmt::format("[GSI] 死亡: {} -> {}", *ld, deaths));
  const std::int32_t stored_kills = *lk;
  *lk = kills;
  *ld = deaths;

  std::int32_t kill_count = 0;
  if (kills_changed) kill_count = apply_kill_steps(*streak, stored_kills, kills, h.clock());
  // Comes after the kill steps, so a post with both a kill and a death still publishes the streak
  // count, while the next single kill starts again at 1.
  if (deaths_changed) streak->reset();

  // The cells are still locked and std::mutex isn't recursive, so publish must not read them on
  // this thread.
  h.publish(ev::GsiKdaUpdate{.kills = kills, .deaths = deaths, .round_kills = round_kills, .kill_count = kill_count});
  streak.unlock();
  lrk.unlock();
  ld.unlock();
  lk.unlock();
}

}  // namespace velq::gsi
