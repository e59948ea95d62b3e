// The updater program: `updater <pid> <main program> <package url> <version> <work dir>`.
#include <csignal>
#include <cstdlib>

#include "app.hpp"
#include "msi_standin.hpp"
#include "net/tls.hpp"
#include "net/url.hpp"
#include "work_files.hpp"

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
#ifdef VELQ_LOCAL_BUILD
  // Local builds: a package on loopback (the local run's update server) may be signed by the local CA.
  if (const char* ca = std::getenv("VELQ_LOCAL_CA"); ca && *ca && argc > 3) {
    auto u = velq::net::parse_url(argv[3]);
    if (u && u->scheme == "https" && u->host &&
        (*u->host == "127.0.0.1" || *u->host == "[::1]" || *u->host == "localhost"))
      steps.download.seam.extra_ca_file = ca;
  }
#endif
  return velq::updater::updater_main(argc, argv, steps);
}
