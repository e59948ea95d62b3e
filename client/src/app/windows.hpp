// The program's four windows (labels, pages, titles, sizes, settings) and the window operations
// that start-up, the run loop, the tray and the quit routine share.
//
//   TRY(create_login_window(app));        // nothing happens when `login` exists
//   close_debug_and_voice(app);           // ordinary close requests to `debug`, then `voice`
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/shell.hpp"

namespace velq::app {

inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kLoginLabel = "login";
inline constexpr const char* kVoiceLabel = "voice";
inline constexpr const char* kDebugLabel = "debug";
inline constexpr const char* kVoicePage = "/voice.html";

shell::WindowSpec main_window_spec();
shell::WindowSpec login_window_spec();
// The voice window: hidden as the setup hook builds it, visible when a call creates it.
shell::WindowSpec voice_window_spec(bool visible);
shell::WindowSpec debug_window_spec();

// Builds the window unless one with its label exists (then: success, nothing shown or focused).
Result<void> create_login_window(shell::AppHandle& app);
Result<void> create_main_window(shell::AppHandle& app);
// Asks `debug`, then `voice`, to close (when they exist); failures are ignored, nothing waits.
void close_debug_and_voice(shell::AppHandle& app);
// A second copy started: ignore its arguments; show and focus `main` when it exists.
void on_second_instance(shell::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

// Shows and focuses `main` when it exists; whether it existed.
bool show_and_focus_main(shell::AppHandle& app);

}  // namespace velq::app
