// The updater as built for tests: the same program, plus test-only trust and routing taken from the
// environment. Release builds never contain this file.
//   VELQ_UPDATER_TEST_CA          PEM file trusted in addition to the system store
//   VELQ_UPDATER_TEST_CONNECT_TO  "host:port:loopback_port"
//   VELQ_UPDATER_TEST_INSTALLER   "scripted:<result>[;<type hex>=<text>]..." for a scripted installer
//   VELQ_UPDATER_TEST_PAUSE_MS    the pause before installing
#include <csignal>
#include <cstdlib>
#include <string>

#include "app.hpp"
#include "msi_standin.hpp"
#include "net/tls.hpp"
#include "scripted_msi.hpp"
#include "work_files.hpp"

int main(int argc, char** argv) {
  using namespace velq::updater;
  std::signal(SIGPIPE, SIG_IGN);
  velq::net::ensure_tls_policy();
  Steps steps;
  if (const char* ca = std::getenv("VELQ_UPDATER_TEST_CA")) steps.download.seam.extra_ca_file = ca;
  if (const char* ct = std::getenv("VELQ_UPDATER_TEST_CONNECT_TO")) {
    const std::string s = ct;
    const auto a = s.find(':'), b = s.find(':', a + 1);
    if (a != std::string::npos && b != std::string::npos)
      steps.download.seam.connect_to.push_back({s.substr(0, a), std::uint16_t(std::stoi(s.substr(a + 1, b - a - 1))),
                                                std::uint16_t(std::stoi(s.substr(b + 1)))});
  }
  if (const char* p = std::getenv("VELQ_UPDATER_TEST_PAUSE_MS")) steps.pause = std::chrono::milliseconds(std::atoi(p));
  const char* scripted = std::getenv("VELQ_UPDATER_TEST_INSTALLER");
  const std::string script = scripted ? scripted : "";
  steps.installer = [script](const Args& a) -> std::unique_ptr<MsiApi> {
    if (script.starts_with("scripted:")) return scripted_msi_from_text(std::string_view(script).substr(9));
    const std::filesystem::path program(a.program);
    auto msi = std::make_unique<MsiStandIn>(program.empty() ? program : program.parent_path());
    msi->set_log([dir = a.work_dir](const std::string& line) { append_log(dir, line); });
    return msi;
  };
  return updater_main(argc, argv, steps);
}
