// Commands for the pages' own title bars and for the API-server origin override.
//
//   OJson origin = velq_server_url();            // null, or VELQ_SERVER_URL unchanged
//   bool now_max = TRY(toggle_maximize(*inv.window));
#pragma once

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/shell.hpp"

namespace velq::app {

OJson velq_server_url();
Result<void> start_window_drag(shell::Window& window);
Result<bool> toggle_maximize(shell::Window& window);
Result<bool> is_window_maximized(shell::Window& window);

}  // namespace velq::app
