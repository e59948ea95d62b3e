// Close strategy of the main window, stored in app_config.json in the app data directory:
// "exit" lets the window close, "tray" hides it (minimises it where no tray host shows the icon),
// "prompt" (the default) asks the page once until it answers. The window-event handler applies it to system close
// requests; the pages use the commands for their own close button and dialog.
//
//   TRY(set_window_close_strategy(app, CloseStrategy::Tray));   // writes the three-line file
//   std::string a = request_window_close(app);                  // "exit" | "tray" | "prompt" | "none"
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/shell.hpp"

namespace velq::app {

enum class CloseStrategy { Prompt, Exit, Tray };

inline constexpr const char* kAppConfigFile = "app_config.json";

const char* close_strategy_text(CloseStrategy s);
std::optional<CloseStrategy> parse_close_strategy(std::string_view text);

// The file's exact content for a strategy: "{\n  \"window_close_strategy\": \"tray\"\n}".
std::string app_config_text(CloseStrategy s);
// The strategy of a file's text; nullopt unless it is one object with a valid strategy.
std::optional<CloseStrategy> parse_app_config(std::string_view text);

Result<std::filesystem::path> app_config_path(shell::AppHandle& app);
// Read afresh on every call; Prompt whenever anything goes wrong.
CloseStrategy load_close_strategy(shell::AppHandle& app);
Result<void> save_app_config(shell::AppHandle& app, CloseStrategy s);

// Commands.
std::string get_window_close_strategy(shell::AppHandle& app);
Result<void> set_window_close_strategy(shell::AppHandle& app, CloseStrategy s);
std::string request_window_close(shell::AppHandle& app);
void reset_close_confirm_state(shell::AppHandle& app);
void confirm_window_close(shell::AppHandle& app, const std::string& action);

// The window-event handler: close requests of `main` and `voice`; everything else closes.
void handle_window_event(shell::AppHandle& app, shell::Window& window, shell::WindowEvent& event);

}  // namespace velq::app
