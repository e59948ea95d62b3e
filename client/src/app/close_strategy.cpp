/*
 * Decides what closing a window does. The stored strategy is read from disk for each decision, so
 * a saved change applies at the next close. Requests arrive either from the pages, through
 * request_window_close, or from the system, through handle_window_event; both share one pending
 * flag in AppState, so only one of them raises the confirmation. The flag stays set until
 * confirm_window_close or reset_close_confirm_state clears it.
 */
#include "app/close_strategy.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "app/app_state.hpp"
#include "app/event_bridge.hpp"
#include "app/lib.hpp"
#include "app/voice_window.hpp"
#include "app/windows.hpp"
#include "base/unicode.hpp"

namespace velq::app {

namespace fs = std::filesystem;

const char* close_strategy_text(CloseStrategy s) {
  switch (s) {
    case CloseStrategy::Exit: return "exit";
    case CloseStrategy::Tray: return "tray";
    default: return "prompt";
  }
}

// The match is exact and case-sensitive: "Tray" gives nullopt, which load_close_strategy turns
// into Prompt.
std::optional<CloseStrategy> parse_close_strategy(std::string_view t) {
  if (t == "prompt") return CloseStrategy::Prompt;
  if (t == "exit") return CloseStrategy::Exit;
  if (t == "tray") return CloseStrategy::Tray;
  return std::nullopt;
}

std::string app_config_text(CloseStrategy s) {
  return json::dump_pretty(OJson{{"window_close_strategy", close_strategy_text(s)}}, 2);
}

std::optional<CloseStrategy> parse_app_config(std::string_view text) {
  if (!unicode::valid_utf8(text)) return std::nullopt;
  auto j = json::parse(text);
  // Rules out arrays and bare values before the key lookup.
  if (!j || !j->is_object()) return std::nullopt;
  auto it = j->find("window_close_strategy");
  if (it == j->end() || !it->is_string()) return std::nullopt;
  return parse_close_strategy(it->get<std::string>());
}

Result<fs::path> app_config_path(shell::AppHandle& app) {
  auto dir = app.app_data_dir();
  if (!dir) return Errf("获取数据目录失败: {}", dir.error());
  return *dir / kAppConfigFile;
}

CloseStrategy load_close_strategy(shell::AppHandle& app) {
  auto path = app_config_path(app);
  if (!path) return CloseStrategy::Prompt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return CloseStrategy::Prompt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return CloseStrategy::Prompt;
  return parse_app_config(ss.str()).value_or(CloseStrategy::Prompt);
}

// Creates the directory first, as opening the file would not. The old content is truncated on
// opening, so a failed write does not leave the previous strategy in place.
Result<void> save_app_config(shell::AppHandle& app, CloseStrategy s) {
  fs::path path = TRY(app_config_path(app));
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return Errf("创建配置目录失败: {}", ec.message());
  std::string text = app_config_text(s);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Errf("写入配置失败: {}", std::generic_category().message(errno));
  out << text;
  // Closing flushes the buffered text, so an error such as a full disk shows up in the check that
  // follows.
  out.close();
  if (!out) return Errf("写入配置失败: {}", std::generic_category().message(errno));
  return {};
}

std::string get_window_close_strategy(shell::AppHandle& app) { return close_strategy_text(load_close_strategy(app)); }

Result<void> set_window_close_strategy(shell::AppHandle& app, CloseStrategy s) { return save_app_config(app, s); }

namespace {
// To the tray; where no tray host can show the icon, minimised instead (a hidden window could
// not be brought back).
void to_tray(shell::AppHandle& app, shell::Window& w) {
  if (app.tray_shown())
    (void)w.hide();
  else
    (void)w.minimize();
}
void hide_main(shell::AppHandle& app) {
  if (auto w = app.get_window(kMainLabel)) to_tray(app, *w);
}
// Without AppState this counts as not quitting.
bool quitting(shell::AppHandle& app) {
  auto st = app.state<AppState>();
  return st && st->quitting.load();
}
// Sets the pending flag; whether it was clear before.
bool claim_confirm(shell::AppHandle& app) {
  auto st = app.state<AppState>();
  if (!st) return true;
  // The exchange tests and sets in one step: the first caller sees false and may ask, later ones
  // see true and stay silent until a reset. Without AppState every request asks.
  return !st->close_confirm_pending.exchange(true);
}
}  // namespace

std::string request_window_close(shell::AppHandle& app) {
  // Comes before the strategy, so a quit under way is neither hidden to the tray nor prompted
  // again.
  if (quitting(app)) return "exit";
  switch (load_close_strategy(app)) {
    case CloseStrategy::Exit: quit_app(app); return "exit";
    case CloseStrategy::Tray: hide_main(app); return "tray";
    default: return claim_confirm(app) ? "prompt" : "none";
  }
}

void reset_close_confirm_state(shell::AppHandle& app) {
  if (auto st = app.state<AppState>()) st->close_confirm_pending.store(false);
}

// Clears the pending flag before acting, so a later close can ask again. Any action other than
// "exit" hides the window.
void confirm_window_close(shell::AppHandle& app, const std::string& action) {
  reset_close_confirm_state(app);
  if (action == "exit")
    quit_app(app);
  else
    hide_main(app);
}

void handle_window_event(shell::AppHandle& app, shell::Window& window, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::CloseRequested) return;
  if (window.label() == kVoiceLabel) {
    // The voice window ignores the stored strategy: its close is stopped, then it is reset and the
    // closing is announced.
    event.prevent_close();
    reset_voice_window(app);
    (void)emit_voice_closed(app);
    return;
  }
  if (window.label() != kMainLabel) return;
  if (quitting(app)) return;
  switch (load_close_strategy(app)) {
    // Returning without prevent_close lets the close go ahead; the page command calls quit_app
    // itself instead.
    case CloseStrategy::Exit: return;
    case CloseStrategy::Tray:
      event.prevent_close();
      to_tray(app, window);
      return;
    default:
      // The close is stopped even when a confirmation is already pending; only the event is held
      // back.
      event.prevent_close();
      if (claim_confirm(app)) (void)emit_app_event(app, ev::CloseConfirmRequested{});
      return;
  }
}

}  // namespace velq::app
