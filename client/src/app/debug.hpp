// Development aids and the URL opener: the debug window (only with VELQ_DEV_DEBUG=1), the debug
// poll snapshot and switch that the main page's game monitor reports to, a debug text published on
// the hub, and `open_url` for payment pages in the system browser.
//
//   TRY(set_poll_data(*state, *hub, PollData{.game = "lol", .result = "(空)", .poll_count = 3}));
//   std::optional<PollData> snap = TRY(get_poll_data(*state));   // empty before the first report
#pragma once

#include <string>

#include "app/app_state.hpp"
#include "app_hub.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/shell.hpp"

namespace velq::app {

Result<void> open_debug(shell::AppHandle& app);
Result<void> close_debug(shell::AppHandle& app);
bool is_debug_open(shell::AppHandle& app);
// Only http, https, mailto and tel addresses go to the system opener.
Result<void> open_url(shell::AppHandle& app, const std::string& url);

Result<void> set_poll_data(AppState& state, AppHub& hub, PollData data);
Result<std::optional<PollData>> get_poll_data(AppState& state);
Result<void> set_debug_poll_mode(AppState& state, AppHub& hub, bool enabled);
Result<bool> get_debug_poll_mode(AppState& state);
void emit_debug_log(AppHub& hub, const std::string& message);

// Whether a URL's scheme is one open_url hands on (case-insensitive).
bool openable_url(std::string_view url);

}  // namespace velq::app
