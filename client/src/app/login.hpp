// Login window commands: the pages switch between `login` and `main` with these; the run loop
// completes each switch when a window has been destroyed (it reads `logged_in`).
//
//   TRY(login_success(app, *state));    // sets logged_in, asks `login` to close -> `main` opens
//   TRY(request_login(app, *state));    // clears it, destroys `main` -> `login` opens
#pragma once

#include "app/app_state.hpp"
#include "base/result.hpp"
#include "shell/shell.hpp"

namespace velq::app {

Result<void> show_login_window(shell::AppHandle& app);
Result<void> close_login_window(shell::AppHandle& app);
// "登录窗口不存在" without `login` (flag untouched).
Result<void> login_success(shell::AppHandle& app, AppState& state);
Result<void> request_login(shell::AppHandle& app, AppState& state);

}  // namespace velq::app
