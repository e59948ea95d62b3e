/*
 * Gives pages without system decorations their drag and maximize controls, and reads the server
 * override from the environment.
 */
#include "app/window_commands.hpp"

#include <cstdlib>

#include "base/unicode.hpp"

namespace velq::app {

OJson velq_server_url() {
  const char* v = std::getenv("VELQ_SERVER_URL");
  // Text that is not valid UTF-8 is treated like an unset variable.
  if (!v || !unicode::valid_utf8(v)) return nullptr;
  return std::string(v);
}

Result<void> start_window_drag(shell::Window& window) { return window.start_dragging(); }

Result<bool> toggle_maximize(shell::Window& window) {
  bool was = TRY(window.is_maximized());
  if (was)
    TRY(window.unmaximize());
  else
    TRY(window.maximize());
  // Derived from the state read before the change, not queried again.
  return !was;
}

Result<bool> is_window_maximized(shell::Window& window) { return window.is_maximized(); }

}  // namespace velq::app
