// Start-up and idle memory of tessarine's start-up against a bare GTK + WebKit program showing the
// same page, both as fresh processes under the same display (run under xvfb-run -a):
//   first paint: process start until the login page has painted (two animation frames after load);
//   idle RSS   : resident memory of the process and its children (the web processes) one second
//                after the main window (ours) or the only window (reference) has painted.
// Prints the median of each over several runs and ours / reference as ratios.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../common.hpp"

// Each round starts the reference and then our program, each in its own temporary folder, and
// learns of their progress only through files they write. A run goes through spawn, wait_until, a
// one-second settle, the memory readings, and finally the kill and folder removal. That order
// matters, because memory can be read only while the process lives. main collects the samples and
// prints medians only if every run succeeded.
extern char** environ;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Returns the child's id, or -1 when it could not be started. args[0] must be a path, as
// posix_spawn does not search PATH.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
  // The run's own variables replace inherited ones of the same name (getenv finds the first).
  std::vector<std::string> env = extra_env;
  // The comparison includes the '=', so an override of FOO does not also drop an inherited FOOBAR.
  auto overridden = [&](std::string_view e) {
    for (const auto& x : extra_env)
      if (auto eq = x.find('=');
          eq != std::string::npos && e.substr(0, eq + 1) == std::string_view(x).substr(0, eq + 1))
        return true;
    return false;
  };
  for (char** e = environ; *e; ++e)
    if (!overridden(*e)) env.emplace_back(*e);
  std::vector<char*> envp, argv;
  // The pointers refer into the strings of `env`, so they are taken only once it is complete; a
  // later push_back could move the strings and leave them dangling.
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> a = args;
  for (auto& v : a) argv.push_back(v.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, a[0].c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Needs a positive id: kill(-1) would signal every process the user may signal. waitpid reaps the
// child so that no zombie remains between runs.
void end(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Polls about every half millisecond, which bounds the resolution of the paint times, together
// with the cost of `pred` itself. False means the limit passed first.
bool wait_until(const std::function<bool()>& pred, std::chrono::seconds limit) {
  auto stop = Clock::now() + limit;
  while (Clock::now() < stop) {
    if (pred()) return true;
    std::this_thread::sleep_for(500us);
  }
  return false;
}

// Fields may be filled even when a run fails, so they count only if the run function returned
// true. PSS divides shared pages among the processes that map them, while RSS counts them in full
// for each.
struct Sample {
  double paint_ms = 0;
  long rss_kb = 0;
  long pss_kb = 0;
};

fs::path make_root() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/velq-app-bench-XXXXXX";
  fs::path root = mkdtemp(tmpl);
  fs::create_directories(root / "run");
  // The XDG runtime directory is expected to be accessible to its owner alone.
  chmod((root / "run").c_str(), 0700);
  return root;
}

bool run_ours(Sample& s) {
  fs::path root = make_root();
  fs::path cfg = root / "data/com.brelmondix.app/app_config.json";
  auto t0 = Clock::now();
  pid_t pid = spawn({VELQ_BENCH_OURS},
                    {"XDG_DATA_HOME=" + (root / "data").string(), "XDG_RUNTIME_DIR=" + (root / "run").string(),
                     "VELQ_UPDATE_URL=https://127.0.0.1:9/brelmondix/latest.json"});
  // read_text gives an empty string while the file does not exist yet, so polling can begin before
  // the program has created it.
  bool ok = pid > 0 && wait_until([&] { return read_text(cfg).find("tray") != std::string::npos; }, 60s);
  // Taken before the second wait, so the figure covers the login page only and not the login or
  // the main window.
  s.paint_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  ok = ok && wait_until([&] { return read_text(cfg).find("exit") != std::string::npos; }, 60s);
  std::this_thread::sleep_for(1s);
  s.rss_kb = velq::bench::tree_kb(pid, false);
  s.pss_kb = velq::bench::tree_kb(pid, true);
  // Follows the memory readings, and precedes remove_all so that the killed process no longer
  // writes into the folder.
  if (pid > 0) end(pid);
  fs::remove_all(root);
  return ok;
}

bool run_reference(Sample& s) {
  fs::path root = make_root();
  fs::path marker = root / "painted";
  auto t0 = Clock::now();
  pid_t pid = spawn({VELQ_BENCH_REFERENCE, marker.string()},
                    {"XDG_DATA_HOME=" + (root / "data").string(), "XDG_RUNTIME_DIR=" + (root / "run").string()});
  // The marker's existence is the whole signal; its content is never read.
  bool ok = pid > 0 && wait_until([&] { return fs::exists(marker); }, 60s);
  s.paint_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  std::this_thread::sleep_for(1s);
  s.rss_kb = velq::bench::tree_kb(pid, false);
  s.pss_kb = velq::bench::tree_kb(pid, true);
  if (pid > 0) end(pid);
  fs::remove_all(root);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a value the caller has already set. This must come before the first spawn,
  // which copies the environment to the children.
  if (getuid() == 0) setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 0);
  // atoi gives 0 for text that is not a number, so both "0" and "abc" lead to one run.
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<double> ours_ms, ref_ms;
  std::vector<long> ours_kb, ref_kb, ours_pss, ref_pss;
  for (int i = 0; i < runs; ++i) {
    Sample a, b;
    // The reference goes first, and if it fails ours is not started. One failed run ends the
    // benchmark without printing partial medians.
    if (!run_reference(b) || !run_ours(a)) {
      std::fprintf(stderr, "run %d did not finish (is a display available?)\n", i);
      return 1;
    }
    ref_ms.push_back(b.paint_ms);
    ref_kb.push_back(b.rss_kb);
    ours_ms.push_back(a.paint_ms);
    ours_kb.push_back(a.rss_kb);
    ref_pss.push_back(b.pss_kb);
    ours_pss.push_back(a.pss_kb);
  }
  using velq::bench::median;
  double om = median(ours_ms), rm = median(ref_ms);
  long ok = median(ours_kb), rk = median(ref_kb);
  std::printf("%-28s %12s %12s %8s\n", "measure (median of runs)", "ours", "reference", "ratio");
  std::printf("%-28s %10.1f ms %10.1f ms %8.2f\n", "start to login first paint", om, rm, om / rm);
  // The casts avoid integer division: 110000 kB against 100000 kB would otherwise give 1 instead
  // of 1.10. A ratio below 1 means ours uses less.
  std::printf("%-28s %9ld kB %9ld kB %8.2f\n", "idle RSS, main window open", ok, rk, double(ok) / double(rk));
  long op = median(ours_pss), rp = median(ref_pss);
  std::printf("%-28s %9ld kB %9ld kB %8.2f\n", "idle PSS, main window open", op, rp, double(op) / double(rp));
  std::printf(
      "(%d runs each; memory counts the process and its web processes, ours with the hidden voice\n"
      " window that setup keeps for calls; target ratio <= 1.2)\n",
      runs);
}
