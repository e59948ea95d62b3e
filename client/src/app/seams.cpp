/*
 * Builds the sidecar managers, game state and databases, hands each to the shell keyed by its
 * type, and later fetches them back by that same type. Registration therefore has to come before
 * the snapshots and the exit path can find anything; a lookup that finds nothing is not treated as
 * an error. The update functions only gather the version, executable path and environment and pass
 * them on.
 */
#include "app/seams.hpp"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "game/gsi/commands.hpp"
#include "game/gsi/gsi_state.hpp"
#include "speech/models/model_files.hpp"
#include "speech/sidecar/sidecar_manager.hpp"
#include "store/agent_db.hpp"
#include "store/audio_db.hpp"
#include "update/handoff.hpp"
#include "update/update_check.hpp"

namespace velq::app {

void manage_sidecars(Registrar& reg) {
  auto ocr = std::make_shared<OcrManager>();
  auto asr = std::make_shared<AsrManager>();
  // The registry shares ownership of the very managers registered under their own types below, so
  // kill_all acts on the instances that the snapshots report on. The list order here is the kill
  // order.
  auto registry = std::make_shared<SidecarRegistry>(std::vector<std::shared_ptr<SidecarControl>>{ocr, asr});
  reg.manage("OcrManager", ocr);
  reg.manage("AsrManager", asr);
  reg.manage("SidecarRegistry", registry);
}

void manage_gsi_state(Registrar& reg) { reg.manage("GsiState", std::make_shared<gsi::GsiState>()); }

void kill_sidecars(shell::AppHandle& app) {
  if (auto reg = app.state<SidecarRegistry>()) reg->kill_all();
}

namespace {
template <class M>
Json sidecar_snapshot(shell::AppHandle& app) {
  auto m = app.state<M>();
  if (!m) return Json::object();
  SidecarStatus s = m->status();
  // An absent pid is written as null, so the three keys are present whenever the manager is: an
  // idle one gives {"downloading":false,"pid":null,"running":false}.
  return Json{{"downloading", s.downloading}, {"pid", s.pid ? Json(*s.pid) : Json(nullptr)}, {"running", s.running}};
}
}  // namespace

Json ocr_snapshot(shell::AppHandle& app) { return sidecar_snapshot<OcrManager>(app); }
Json asr_snapshot(shell::AppHandle& app) { return sidecar_snapshot<AsrManager>(app); }

SpeechPaths speech_paths(shell::AppHandle& app) {
  // The lambdas keep this pointer, so the handle must outlive the returned SpeechPaths.
  shell::AppHandle* a = &app;
  return SpeechPaths{.program_dir = [a] { return a->resource_dir(); },
                     .app_data_dir = [a] { return a->app_data_dir(); },
                     .resource_dir = [a] { return a->resource_dir(); }};
}
Json gsi_snapshot(shell::AppHandle& app) {
  auto st = app.state<gsi::GsiState>();
  return st ? Json(record::write(gsi::get_gsi_status(*st))) : Json::object();
}

Json agent_db_snapshot(shell::AppHandle& app) { return velq::agent_db_snapshot(app.state<AgentDb>().get()); }

void open_databases(shell::AppHandle& app, const std::filesystem::path& data_dir) {
  auto audio = open_audio_db(data_dir);
  // fatal does not return, so the dereferences below are reached only with an open database.
  if (!audio) fatal(fmt::format("Failed to init audio database: {}", audio.error()));
  if (auto r = init_audio_tables(**audio); !r) std::fprintf(stderr, "[audio-db] init tables: %s\n", r.error().c_str());
  // Ownership moves into the shell here, which is why the tables are set up first, through the
  // local result.
  app.manage<AudioDb>(std::shared_ptr<AudioDb>(std::move(*audio)));

  auto agent = open_agent_db(data_dir);
  if (!agent) fatal(fmt::format("Failed to init agent database: {}", agent.error()));
  if (auto r = init_agent_tables(**agent); !r) std::fprintf(stderr, "[agent-db] init tables: %s\n", r.error().c_str());
  app.manage<AgentDb>(std::shared_ptr<AgentDb>(std::move(*agent)));
}

bool startup_update_check(shell::AppHandle& app) {
  auto exe = app.exe_path();
  // An unknown executable path becomes an empty directory instead of stopping the check.
  std::filesystem::path dir = exe ? exe->parent_path() : std::filesystem::path();
  return update::startup_update_check(app.context().version, dir, update::process_update_env());
}

void install_on_exit(shell::AppHandle& app) {
  update::install_on_exit(app.context().version, app.exe_path(), ::getpid(), update::process_update_env());
}

void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  // _Exit skips atexit handlers and static destructors, so nothing half-initialised is torn down;
  // it need not flush streams either, hence the explicit fflush.
  std::_Exit(1);
}

}  // namespace velq::app
