// End to end under xvfb-run: the start-up, windows, bridge and single instance of the real
// program (tessarine with the page bundle it was built with, and the same start-up with scripted
// pages that drive the login flow).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class Sandbox {
 public:
  Sandbox() {
    char tmpl[] = "/tmp/velq-app-e2e-XXXXXX";
    root_ = mkdtemp(tmpl);
    fs::create_directories(root_ / "run");
    chmod((root_ / "run").c_str(), 0700);
    fs::create_directories(root_ / "data");
  }
  ~Sandbox() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path config() const { return root_ / "data" / "com.brelmondix.app" / "app_config.json"; }
  fs::path path(const std::string& p) const { return root_ / p; }

  // Starts `exe` with the sandbox's data and runtime folders; stderr goes to `err_file`.
  pid_t start(const std::string& exe, const std::string& scenario, const std::string& err_file) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.starts_with("XDG_DATA_HOME=") || v.starts_with("XDG_RUNTIME_DIR=") || v.starts_with("VELQ_")) continue;
      env.push_back(v);
    }
    env.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
    env.push_back("XDG_RUNTIME_DIR=" + (root_ / "run").string());
    env.push_back("VELQ_E2E_SCENARIO=" + scenario);
    env.push_back("VELQ_UPDATE_URL=https://127.0.0.1:9/brelmondix/latest.json");
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    std::string err = path(err_file).string();
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string arg0 = exe;
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    EXPECT_EQ(rc, 0) << exe;
    return pid;
  }

 private:
  fs::path root_;
};

// The exit code, or nullopt when the process did not end within `limit`.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

void stop(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return pred();
}

}  // namespace

TEST(E2E, login_then_main_then_login_again_then_closing_login_exits_with_zero) {
  Sandbox box;
  pid_t pid = box.start(VELQ_E2E_APP, "flow", "flow.err");
  auto code = wait_exit(pid, 60s);
  if (!code) stop(pid);
  std::string err = read_text(box.path("flow.err"));
  ASSERT_TRUE(code.has_value()) << "still running; stderr:\n" << err;
  EXPECT_EQ(*code, 0) << err;
  EXPECT_NE(err.find("[resource-check] 资源验证完成\n"), std::string::npos) << err;
  // login set "tray", main set "exit", and only then did the second login page close itself.
  EXPECT_EQ(read_text(box.config()), "{\n  \"window_close_strategy\": \"exit\"\n}");
}

// A window manager on the test's display (minimising needs one), until the object goes.
class WindowManager {
 public:
  WindowManager() {
    char a0[] = "openbox", a1[] = "--sm-disable";
    char* argv[] = {a0, a1, nullptr};
    if (posix_spawnp(&pid_, "openbox", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~WindowManager() {
    if (pid_ > 0) stop(pid_);
  }
  bool managing() const {
    if (pid_ <= 0) return false;
    FILE* f = popen("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", "r");
    if (!f) return false;
    char buf[256] = {};
    bool found = std::fgets(buf, sizeof buf, f) && std::string(buf).find("window id") != std::string::npos;
    pclose(f);
    return found;
  }

 private:
  pid_t pid_ = -1;
};

TEST(E2E, a_second_copy_exits_with_zero_and_the_first_shows_main) {
  Sandbox box;
  WindowManager wm;
  ASSERT_TRUE(wait_for([&] { return wm.managing(); }, 30s)) << "openbox did not start";
  pid_t first = box.start(VELQ_E2E_APP, "second", "first.err");
  // The first copy's main page has chosen the tray strategy and hidden itself.
  bool hidden = wait_for([&] { return read_text(box.config()).find("tray") != std::string::npos; }, 60s);
  if (!hidden) stop(first);
  ASSERT_TRUE(hidden) << read_text(box.path("first.err"));
  std::this_thread::sleep_for(1s);
  pid_t second = box.start(VELQ_E2E_APP, "second", "second.err");
  auto second_code = wait_exit(second, 30s);
  if (!second_code) stop(second);
  EXPECT_EQ(second_code, 0) << read_text(box.path("second.err"));
  EXPECT_EQ(read_text(box.path("second.err")).find("[resource-check]"), std::string::npos);
  // Shown again, the main page quits through the exit strategy.
  auto first_code = wait_exit(first, 30s);
  if (!first_code) stop(first);
  EXPECT_EQ(first_code, 0) << read_text(box.path("first.err"));
  EXPECT_EQ(read_text(box.config()), "{\n  \"window_close_strategy\": \"exit\"\n}");
}

TEST(E2E, the_program_starts_with_its_bundle_and_keeps_one_instance) {
  Sandbox box;
  pid_t first = box.start(VELQ_TESSARINE, "", "real.err");
  bool ready = wait_for(
      [&] { return read_text(box.path("real.err")).find("[resource-check] 资源验证完成\n") != std::string::npos; },
      60s);
  if (!ready) stop(first);
  ASSERT_TRUE(ready) << read_text(box.path("real.err"));
  pid_t second = box.start(VELQ_TESSARINE, "", "real2.err");
  auto code = wait_exit(second, 30s);
  if (!code) stop(second);
  EXPECT_EQ(code, 0) << read_text(box.path("real2.err"));
  EXPECT_FALSE(wait_exit(first, 500ms).has_value());  // the first copy runs on
  stop(first);
  EXPECT_TRUE(fs::exists(box.path("data/com.brelmondix.app/agent.db")));
}
