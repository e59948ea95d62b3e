/*
 * Copies the login flag out while its lock is held.
 */
#include "app/app_state.hpp"

namespace velq::app {

bool read_logged_in(shell::AppHandle& app) {
  auto st = app.state<AppState>();
  if (!st) return false;
  return *st->logged_in.lock();
}

}  // namespace velq::app
