#include "app/seams.hpp"

#include <cstdio>
#include <cstdlib>

namespace velq::app {

void manage_sidecars(Registrar&) {}

void manage_gsi_state(Registrar&) {}

void kill_sidecars(shell::AppHandle&) {}

Json ocr_snapshot(shell::AppHandle&) { return Json::object(); }
Json asr_snapshot(shell::AppHandle&) { return Json::object(); }
Json gsi_snapshot(shell::AppHandle&) { return Json::object(); }
Json agent_db_snapshot(shell::AppHandle&) { return Json::object(); }

void open_databases(shell::AppHandle&, const std::filesystem::path&) {}

bool startup_update_check(shell::AppHandle&) { return false; }

void install_on_exit(shell::AppHandle&) {}

void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace velq::app
