// Installs a package with the Linux installer and kills itself with SIGKILL before the rename number
// given, to leave a program folder half-way through its moves.
//   install_probe <program folder> <package> <rename number>
#include <csignal>
#include <cstdlib>

#include "installer.hpp"
#include "msi_standin.hpp"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::size_t kill_at = std::strtoull(argv[3], nullptr, 10);
  velq::updater::MsiStandIn msi(argv[1]);
  msi.set_rename_hook([kill_at](std::size_t i) {
    if (i == kill_at) std::raise(SIGKILL);
    return true;
  });
  return int(msi.install_product(argv[2], velq::updater::kInstallCommandLine));
}
