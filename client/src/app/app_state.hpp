// AppState: the shell's small shared state (login flag, close-confirm and quitting flags, debug
// poll switch and snapshot), registered at start-up and looked up by type. Each field has its own
// guard; the two flags that the close handling tests and sets are atomics.
//
//   auto st = app.state<AppState>();
//   *TRY(st->logged_in.lock_checked()) = true;
//   if (st->quitting.load()) ...
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "base/guarded.hpp"
#include "base/json.hpp"
#include "base/record.hpp"
#include "shell/shell.hpp"

namespace velq::app {

// The last debug poll report of the main page's game monitor.
struct PollData {
  std::string game;
  std::string result;
  std::optional<std::string> image_base64;
  std::uint64_t poll_count = 0;
  std::uint64_t elapsed_ms = 0;
  bool operator==(const PollData&) const = default;
};
constexpr auto describe(const PollData*) {
  using record::field;
  return record::fields<PollData>("PollData", field("game", &PollData::game), field("result", &PollData::result),
                                  field("image_base64", &PollData::image_base64),
                                  field("poll_count", &PollData::poll_count),
                                  field("elapsed_ms", &PollData::elapsed_ms));
}
inline void to_json(OJson& j, const PollData& p) { j = record::write(p); }

struct AppState {
  Guarded<std::optional<PollData>> poll_data;
  Guarded<bool> logged_in;
  Guarded<bool> debug_poll_mode;
  std::atomic<bool> close_confirm_pending{false};
  std::atomic<bool> quitting{false};
  // Set by the run loop at the exit request: destroyed windows no longer lead anywhere.
  std::atomic<bool> exit_requested{false};
};

// The login flag as the run loop reads it: false without AppState; a poisoned lock still yields it.
bool read_logged_in(shell::AppHandle& app);

}  // namespace velq::app
