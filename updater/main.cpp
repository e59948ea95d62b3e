// The updater program: `updater <pid> <main program> <package url> <version> <work dir>`.
#include <csignal>

#include "app.hpp"
#include "msi_standin.hpp"
#include "net/tls.hpp"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  velq::net::ensure_tls_policy();
  velq::updater::Steps steps;
  steps.installer = [](const velq::updater::Args& a) -> std::unique_ptr<velq::updater::MsiApi> {
    const std::filesystem::path program(a.program);
    return std::make_unique<velq::updater::MsiStandIn>(program.empty() ? program : program.parent_path());
  };
  return velq::updater::updater_main(argc, argv, steps);
}
