/*
 * Shows or closes the login window and flips the logged-in flag, on which the run loop acts once a
 * window is gone.
 */
#include "app/login.hpp"

#include "app/windows.hpp"

namespace velq::app {

Result<void> show_login_window(shell::AppHandle& app) {
  auto w = app.get_window(kLoginLabel);
  if (!w) return {};
  return w->show();
}

Result<void> close_login_window(shell::AppHandle& app) {
  auto w = app.get_window(kLoginLabel);
  if (!w) return {};
  return w->close();
}

Result<void> login_success(shell::AppHandle& app, AppState& state) {
  auto w = app.get_window(kLoginLabel);
  if (!w) return Err("登录窗口不存在");
  {
    // The flag must be set before the close, or the destroyed login window would read as giving
    // up.
    auto g = TRY(state.logged_in.lock_checked());
    *g = true;
  }
  return w->close();
}

Result<void> request_login(shell::AppHandle& app, AppState& state) {
  {
    auto g = TRY(state.logged_in.lock_checked());
    *g = false;
  }
  auto w = app.get_window(kMainLabel);
  // Without a main window the flag is still cleared.
  if (!w) return {};
  return w->destroy();
}

}  // namespace velq::app
