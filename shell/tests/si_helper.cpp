// Test helper: a second program copy. argv: <dir> <identifier> [args...]. Exits 0 after handing
// over, 3 when it became the primary copy itself, 2 on error.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/single_instance.hpp"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::vector<std::string> args(argv + 3, argv + argc);
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return 2;
  auto r = velq::shell::SingleInstance::acquire(argv[1], argv[2], args, cwd);
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    return 2;
  }
  if (r->primary) return 3;
  if (!r->handover_error.empty()) std::fprintf(stderr, "%s\n", r->handover_error.c_str());
  return 0;
}
