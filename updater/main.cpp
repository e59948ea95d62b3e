// The updater program: `updater <pid> <main program> <package url> <version> <work dir>`.
#include <csignal>

#include "app.hpp"
#include "msi_standin.hpp"
#include "work_files.hpp"
#include "net/tls.hpp"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  velq::net::ensure_tls_policy();
  velq::updater::Steps steps;
  steps.installer = [](const velq::updater::Args& a) -> std::unique_ptr<velq::updater::MsiApi> {
    const std::filesystem::path program(a.program);
    auto msi = std::make_unique<velq::updater::MsiStandIn>(program.empty() ? program : program.parent_path());
    msi->set_log([dir = a.work_dir](const std::string& line) { velq::updater::append_log(dir, line); });
    return msi;
  };
  return velq::updater::updater_main(argc, argv, steps);
}
