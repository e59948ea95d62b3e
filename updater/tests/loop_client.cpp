// Stand-in main program for the whole update loop. With arguments
//   handoff <app version> <storage port> <CA file>
// it runs the client's update hand-off against the fake storage (files.test mapped to the port): the
// check, the hand-off files, the exit request, and the start of the updater beside it at exit. With
//   handoff-local <app version>
// it does the same with the program's own storage decision (VELQ_UPDATE_URL, VELQ_LOCAL_CA). Without
// arguments it records its start like the fake client ("argc=0" in started.log beside it).
#include <unistd.h>

#include <cstdio>
#include <string>

#include "net/tls.hpp"
#include "update/handoff.hpp"

int main(int argc, char** argv) {
  namespace up = velq::update;
  auto exe = up::current_exe_path();
  if (!exe) return 2;
  const bool local = argc >= 3 && std::string(argv[1]) == "handoff-local";
  if (!local && (argc < 5 || std::string(argv[1]) != "handoff")) {
    FILE* f = std::fopen((exe->parent_path() / "started.log").c_str(), "a");
    if (!f) return 3;
    std::fprintf(f, "argc=%d\n", argc - 1);
    std::fclose(f);
    return 0;
  }
  velq::net::ensure_tls_policy();
  up::UpdateEnv env = up::process_update_env();
  if (!local) {
    env.file_storage_host = "files.test";
    env.http.extra_ca_file = argv[4];
    env.http.connect_to.push_back({"files.test", 443, std::uint16_t(std::stoi(argv[3]))});
  }
  bool exit_requested = false;
  if (auto r = up::exit_for_update(
          argv[2], exe, [&] { exit_requested = true; }, env);
      !r) {
    std::fprintf(stderr, "exit_for_update: %s\n", r.error().c_str());
    return 4;
  }
  if (!exit_requested) return 5;
  // The exit-request handling of the run loop.
  up::install_on_exit(argv[2], exe, ::getpid(), env);
  return 0;
}
