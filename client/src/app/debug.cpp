/*
 * Runs the debug window, hands links with an accepted scheme to the system opener, and keeps the
 * poll snapshot and poll switch in AppState. The setters store a value under that field's own lock
 * and then announce it on the hub; the getters copy the value out under the same lock.
 */
#include "app/debug.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/windows.hpp"

namespace velq::app {

Result<void> open_debug(shell::AppHandle& app) {
  const char* flag = std::getenv("VELQ_DEV_DEBUG");
  if (!flag || std::strcmp(flag, "1") != 0) return Err("调试模式未开启");
  // An existing window counts as success, so a second call does not build another.
  if (app.get_window(kDebugLabel)) return {};
  if (auto r = app.build_window(debug_window_spec()); !r) return Errf("创建调试窗口失败: {}", r.error());
  return {};
}

Result<void> close_debug(shell::AppHandle& app) {
  auto w = app.get_window(kDebugLabel);
  if (!w) return {};
  return w->close();
}

bool is_debug_open(shell::AppHandle& app) { return app.get_window(kDebugLabel) != nullptr; }

bool openable_url(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

Result<void> open_url(shell::AppHandle& app, const std::string& url) {
  if (!openable_url(url)) return Err("不支持的链接地址: 仅可打开 http、https、mailto 或 tel 链接");
  return app.open_url(url);
}

Result<void> set_poll_data(AppState& state, AppHub& hub, PollData data) {
  {
    // The inner block ends the guard's life before the emit, so the hub is not called with the
    // poll data still locked.
    auto g = TRY(state.poll_data.lock_checked());
    *g = std::move(data);
  }
  hub.emit(ev::PollDataUpdated{});
  return {};
}

Result<std::optional<PollData>> get_poll_data(AppState& state) {
  auto g = TRY(state.poll_data.lock_checked());
  return *g;
}

Result<void> set_debug_poll_mode(AppState& state, AppHub& hub, bool enabled) {
  {
    auto g = TRY(state.debug_poll_mode.lock_checked());
    *g = enabled;
  }
  hub.emit(ev::DebugPollMode{enabled});
  return {};
}

Result<bool> get_debug_poll_mode(AppState& state) {
  auto g = TRY(state.debug_poll_mode.lock_checked());
  return *g;
}

void emit_debug_log(AppHub& hub, const std::string& message) { hub.emit(ev::DebugLog{message}); }

}  // namespace velq::app
