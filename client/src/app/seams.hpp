// Where start-up, setup and the exit path meet the modules of other areas: the sidecar managers
// and their registry (speech), the game-state server's shared state (game), the two databases
// (store) and the update check and hand-over (update). Each function here is the one place that
// knows the module, so start-up and the run loop stay free of their details.
//
//   Registrar reg(builder);
//   manage_sidecars(reg);                   // OCR manager, ASR manager, SidecarRegistry
//   kill_sidecars(app);                     // exit request: OCR, then ASR
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/shell.hpp"

namespace velq {
struct SpeechPaths;
}

namespace velq::app {

// Registers shared objects on the builder and remembers their order (start-up checks it).
class Registrar {
 public:
  explicit Registrar(shell::AppBuilder& b) : b_(b) {}
  template <class T>
  void manage(std::string name, std::shared_ptr<T> obj) {
    b_.manage<T>(std::move(obj));
    order_.push_back(std::move(name));
  }
  const std::vector<std::string>& order() const { return order_; }

 private:
  shell::AppBuilder& b_;
  std::vector<std::string> order_;
};

// Creates the OCR manager, the ASR manager and the registry [OCR, ASR], and registers the three.
void manage_sidecars(Registrar& reg);
// Creates GsiState (port 31337, not running) and registers it.
void manage_gsi_state(Registrar& reg);
// Exit path: locks the registry and kills every sidecar in list order (a poisoned lock kills none).
void kill_sidecars(shell::AppHandle& app);

// The folders the speech commands use: the program's directory, the app data directory and the
// resource directory, as the shell resolves them at each use.
SpeechPaths speech_paths(shell::AppHandle& app);

// Provider snapshots; an empty object when the object is not registered.
Json ocr_snapshot(shell::AppHandle& app);
Json asr_snapshot(shell::AppHandle& app);
Json gsi_snapshot(shell::AppHandle& app);
Json agent_db_snapshot(shell::AppHandle& app);

// Setup: opens audio.db, then agent.db, in `data_dir`, creating their tables and registering them.
// A failure to open is fatal ("Failed to init audio database: {}"); a table failure is one line on
// stderr and start-up goes on.
void open_databases(shell::AppHandle& app, const std::filesystem::path& data_dir);

// Start-up update check; true when an update was handed over (the program then exits at Ready).
bool startup_update_check(shell::AppHandle& app);
// Exit path: starts the updater when a hand-off is pending.
void install_on_exit(shell::AppHandle& app);

// Ends the program with a fixed start-up message.
[[noreturn]] void fatal(const std::string& message);

}  // namespace velq::app
