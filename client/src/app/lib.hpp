// Start-up and the run loop of tessarine: `run` prepares the process (TLS policy, legacy data,
// shared objects), builds the application on a shell backend, runs the start-up update check,
// opens the login window and hands the main thread to the event loop; `on_run_event` handles exit
// requests, destroyed windows and the ready event; `setup_app` creates what lives for the whole
// run (voice window, tray, databases, hub providers, event bridge, log store).
//
//   int main() { velq::app::run(velq::shell::gtk::backend()); }
//
//   auto parts = make_builder();            // steps 3-6, for tests on the fake backend
//   auto app = TRY(std::move(parts.builder).build(ctx, fake::backend(opts)));
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/shell.hpp"

namespace velq::app {

inline constexpr const char* kLegacyFolder = "tessarine";
inline constexpr const char* kAppIdentifier = "com.brelmondix.app";

// Moves audio.db, audio.db-shm, audio.db-wal and downloads from base/tessarine into
// base/com.brelmondix.app when present there and absent here, writing "[migrate] {} → {}" first;
// removes the old folder when it is left empty. Every failure is ignored.
void migrate_legacy_data(const std::filesystem::path& base);
// The roaming base of the app data directory ($XDG_DATA_HOME or ~/.local/share), when known.
std::optional<std::filesystem::path> legacy_base();

struct BuilderParts {
  shell::AppBuilder builder;
  std::vector<std::string> managed;  // shared objects in registration order
};
// Creates the shared objects and the builder with facilities, objects and hooks, in order.
BuilderParts make_builder();

using ContextFactory = std::function<Result<shell::AppContext>()>;
// What the command line and environment chose for this run (see local_origin.hpp).
struct StartOptions {
  shell::PageSettings page_settings = shell::PageSettings::object();
  std::vector<std::string> autostart_command;  // empty: launch at login starts the executable
};
// Never returns. `make_context` builds the application context (the product's by default).
[[noreturn]] void run(const shell::Backend& backend, const ContextFactory& make_context = {}, StartOptions start = {});

void on_run_event(bool exit_on_ready, shell::AppHandle& app, shell::RunEvent& event);

Result<void> setup_app(shell::AppHandle& app);
void on_tray_menu_event(shell::AppHandle& app, const std::string& item_id);
void on_tray_icon_event(shell::AppHandle& app, const shell::TrayIconEvent& event);
// Sets `quitting`, asks `debug` and `voice` to close, requests exit with code 0.
void quit_app(shell::AppHandle& app);

// The tray menu items in order: show, profile, quit.
std::vector<shell::TrayMenuItem> tray_menu_items();
// Registers the "gsi", "ocr", "asr" and "agent_db" providers in that order.
void register_state_providers(shell::AppHandle& app);

}  // namespace velq::app
