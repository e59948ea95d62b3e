// The game-state handler: turns one posted JSON body into stored totals, the kill streak and a
// GsiKdaUpdate when kills or deaths changed. Everything outside (clock, event sink, log sink) is
// injected, so a test drives it with a fake clock and collects events and lines.
//
//   GsiHandler h = make_gsi_handler(state, std::make_shared<GsiRunState>(), publish);
//   handle_gsi_post(h, body);                 // the server then answers "OK"
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_hub.hpp"
#include "base/json.hpp"
#include "game/gsi/gsi_state.hpp"

namespace velq::gsi {

inline constexpr auto kStreakWindow = std::chrono::seconds(10);

struct GsiHandler {
  std::shared_ptr<Cell<std::int32_t>> last_kills;
  std::shared_ptr<Cell<std::int32_t>> last_deaths;
  std::shared_ptr<Cell<KillStreak>> kill_streak;
  std::shared_ptr<GsiRunState> run;
  std::function<void(const ev::GsiKdaUpdate&)> publish;
  MonoClockFn clock;                          // monotonic now
  std::function<void(std::string_view)> log;  // one diagnostic line, without line end
};

// A handler over the shared cells of `state`, the steady clock and standard error.
GsiHandler make_gsi_handler(GsiState& state, std::shared_ptr<GsiRunState> run,
                            std::function<void(const ev::GsiKdaUpdate&)> publish);

// Handles one post. Never fails; the reply is always "OK".
void handle_gsi_post(const GsiHandler& h, const Json& body);

// One run of kill steps on the streak at instant `now`: a rise of two or more counts that many
// kills, a rise of one or any fall counts one; each within kStreakWindow of the previous kill
// extends the streak. Computed in closed form with 64-bit arithmetic. Returns the new count.
std::int32_t apply_kill_steps(KillStreak& streak, std::int32_t stored_kills, std::int32_t new_kills, MonoInstant now);

}  // namespace velq::gsi
