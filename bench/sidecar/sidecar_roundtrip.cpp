// Request round trip through SidecarManager vs a plain posix_spawn + pipe loop, both against the
// same scripted echo sidecar. Prints microseconds per round trip and the ratio ours / raw.
#include <fcntl.h>
#include <spawn.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "speech/sidecar/frame.hpp"
#include "speech/sidecar/sidecar_manager.hpp"

// Times the same request bytes through two routes to the same sidecar program: AsrManager, and a
// hand-written loop over two pipes. For each payload size, main runs five rounds with a new
// manager and a new raw child in each, then compares the medians. Both routes make 20 untimed
// requests first, so process start and first-use costs stay out of the figures. A failed request
// or spawn aborts the run, since a partial timing would mean nothing.
extern char** environ;

using namespace velq;
using Clock = std::chrono::steady_clock;

namespace {

double us_per(Clock::duration d, int n) { return std::chrono::duration<double, std::micro>(d).count() / n; }

// The reference: spawn, write header + payload, read the reply header and body.
double raw_loop(const fs::path& exe, const fs::path& dir, const std::vector<std::uint8_t>& payload, int n) {
  int in[2], out[2];
  // Close-on-exec keeps the spare pipe ends out of the child; the two dup2 actions below make
  // copies without that flag as its standard input and output.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::string e = exe.string(), m = (dir / "model.int8.onnx").string(), t = (dir / "tokens.txt").string();
  std::vector<char*> argv{e.data(),
                          const_cast<char*>("--model"),
                          m.data(),
                          const_cast<char*>("--tokens"),
                          t.data(),
                          const_cast<char*>("--language"),
                          const_cast<char*>("zh"),
                          const_cast<char*>("--provider"),
                          const_cast<char*>("directml"),
                          nullptr};
  pid_t pid;
  if (::posix_spawn(&pid, e.c_str(), &fa, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  // The startup message is the first thing on the child's output, so it must be consumed before
  // run() reads a length from the same pipe.
  auto startup = frame::read_startup(out[0]);
  if (!startup) std::abort();
  std::vector<std::uint8_t> reply;
  auto run = [&] {
    if (!frame::write_frame(in[1], payload)) std::abort();
    auto len = frame::read_length(out[0]);
    reply.resize(*len);
    if (!frame::read_exact(out[0], reply)) std::abort();
  };
  for (int i = 0; i < 20; ++i) run();
  auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) run();
  // Taken before the pipes are closed and the child is waited for, so shutdown is not part of the
  // time.
  auto dt = Clock::now() - t0;
  ::close(in[1]);
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  return us_per(dt, n);
}

double manager_loop(AsrManager& m, const SpeechPaths& paths, const std::vector<std::uint8_t>& payload, int n) {
  // Nothing starts the sidecar ahead of these calls, so its start-up falls into the warm-up too.
  for (int i = 0; i < 20; ++i)
    if (!m.request(paths, payload)) std::abort();
  auto t0 = Clock::now();
  for (int i = 0; i < n; ++i)
    if (!m.request(paths, payload)) std::abort();
  return us_per(Clock::now() - t0, n);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path sidecars = argc > 1 ? fs::path(argv[1]) : fs::path(VELQ_SIDECAR_DIR);
  fs::path root = fs::temp_directory_path() / fmt::format("velq-bench-{}", ::getpid());
  fs::path dir = root / "asr-models/sense-voice-small";
  fs::create_directories(dir);
  std::ofstream(dir / "model.int8.onnx") << "FAKE\nreply=echo\n";
  std::ofstream(dir / "tokens.txt") << "t";
  SpeechPaths paths = SpeechPaths::fixed(sidecars, root, root / "res");

  struct Case {
    const char* label;
    std::size_t size;
    int n;
  } cases[] = {{"160,044 B (5 s WAV)", 160044, 3000}, {"1 MiB", 1 << 20, 300}};

  std::printf("%-22s %12s %12s %8s\n", "request", "ours us", "raw us", "ratio");
  for (const auto& c : cases) {
    std::vector<std::uint8_t> payload(c.size, 0x5a);
    std::vector<double> ours, raw;
    for (int round = 0; round < 5; ++round) {
      AsrManager m;
      ours.push_back(manager_loop(m, paths, payload, c.n));
      // Ends the manager's sidecar before the raw loop starts its own, so the two do not compete
      // for the machine.
      m.kill();
      raw.push_back(raw_loop(sidecars / "asr-server", dir, payload, c.n));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(raw.begin(), raw.end());
    // Index 2 of five sorted values is the middle one; another number of rounds needs another
    // index here.
    double o = ours[2], r = raw[2];  // medians of five rounds
    std::printf("%-22s %12.1f %12.1f %7.2fx\n", c.label, o, r, o / r);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
