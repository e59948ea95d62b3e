// Real processes under game names: one started from a copy of sleep named "cs2" (found through
// /proc/PID/exe), one started with a Windows path as argv[0] (found through the command line).
// They run beside whatever else the machine runs, other test runs included.
#include "game/detect/detect.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace velq::game;
namespace fs = std::filesystem;

extern char** environ;

namespace {

pid_t spawn(const std::string& path, const std::string& argv0) {
  std::string arg1 = "30";
  char* argv[] = {const_cast<char*>(argv0.c_str()), arg1.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

void end(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

bool lists(const std::string& name) {
  const auto names = ProcProcessList().executable_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A freshly spawned child shows its exec'd image after a moment; wait for it, bounded.
bool eventually_lists(const std::string& name) {
  for (int i = 0; i < 200; ++i) {
    if (lists(name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

TEST(ProcProcessList, finds_games_by_exe_link_and_by_a_windows_argv0) {
  const fs::path dir = fs::temp_directory_path() / ("velq-detect-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path cs2 = dir / "cs2";
  fs::copy_file("/bin/sleep", cs2, fs::copy_options::overwrite_existing);

  const pid_t game = spawn(cs2.string(), "sleeper");
  ASSERT_GT(game, 0);
  const pid_t wine = spawn("/bin/sleep", "C:\\Games\\VALORANT\\VALORANT-Win64-Shipping.exe");
  ASSERT_GT(wine, 0);

  EXPECT_TRUE(eventually_lists("cs2"));
  EXPECT_TRUE(eventually_lists("VALORANT-Win64-Shipping.exe"));
  // Which game wins is judged over these two alone: another test run on the machine may hold the
  // same game names. A folder of links to their /proc entries is a process root of only them.
  const fs::path own = dir / "proc";
  fs::create_directories(own);
  for (pid_t p : {game, wine}) fs::create_directory_symlink("/proc/" + std::to_string(p), own / std::to_string(p));
  EXPECT_EQ(detect_active_game(ProcProcessList(own.string())), "valorant");

  end(wine);
  EXPECT_EQ(detect_active_game(ProcProcessList(own.string())), "csgo");
  // The command reads the whole system, where at least this game runs.
  EXPECT_TRUE(detect_active_game_json().is_string());

  end(game);
  fs::remove_all(dir);
}
