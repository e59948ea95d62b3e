// End-to-end test of the web-process watch under Xvfb: the page's first load hangs its web process
// (a script that never returns, as a deadlocked engine would), the second load's process is
// killed from outside (as a crash would), and each time the window must come back with its page.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "shell/tests/page_app.hpp"

using namespace velq;
using namespace velq::shell;
namespace fs = std::filesystem;

namespace {

const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><title>watch</title><p>watch</p>
<script>
window.__VELQ_IPC__.invoke('loaded', {}).then((n) => {
  if (n === 1) for (;;) {}  // the process stops answering
});
</script>)HTML";

struct Record {
  std::mutex mu;
  int loads = 0;
  std::vector<pid_t> killed;
  bool timed_out = false;
};
Record rec;

// The web processes started by this test process (the engine's children).
std::vector<pid_t> web_processes() {
  std::vector<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos || line.find("(WebKitWebProces") == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == getpid() && state != 'Z') out.push_back(std::stoi(name));
  }
  return out;
}

bool handler(AppHandle& app, Invocation& inv) {
  if (inv.command != "loaded") return false;
  int n = 0;
  {
    std::lock_guard lk(rec.mu);
    n = ++rec.loads;
  }
  inv.responder.resolve(Json(n));
  if (n == 2) {
    // Shortly after answering, the page's process goes as a crashed one would.
    g_timeout_add(
        300,
        +[](gpointer) -> gboolean {
          for (pid_t p : web_processes()) {
            ::kill(p, SIGKILL);
            std::lock_guard lk(rec.mu);
            rec.killed.push_back(p);
          }
          return G_SOURCE_REMOVE;
        },
        nullptr);
  } else if (n == 3) {
    app.request_exit(0);
  }
  return true;
}

class Scenario : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("VELQ_WEB_PROCESS_GRACE_MS", "1500", 1);
    rec.timed_out = test_support::run_page_app("com.example.webprocesse2e", "/watch.html", kPage, handler,
                                               {.limit = std::chrono::seconds(120)});
  }
};

const auto* const scenario = ::testing::AddGlobalTestEnvironment(new Scenario);

}  // namespace

TEST(E2eWebProcessWatch, a_hung_and_then_a_killed_web_process_each_bring_the_page_back) {
  EXPECT_FALSE(rec.timed_out) << "loads: " << rec.loads;
  EXPECT_EQ(rec.loads, 3);
  EXPECT_FALSE(rec.killed.empty());  // the second load's process was there to kill
}
