#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "shell/paths.hpp"
#include "shell/single_instance.hpp"

using namespace velq::shell;
namespace fs = std::filesystem;

extern char** environ;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/velq-si-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

// Runs the helper copy from `cwd` and returns its exit code.
int run_second_copy(const fs::path& dir, const std::vector<std::string>& extra, const fs::path& cwd) {
  std::vector<std::string> args = {VELQ_SI_HELPER, dir.string(), "com.example.si"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid = 0;
  int rc = posix_spawn(&pid, VELQ_SI_HELPER, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool cloexec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

}  // namespace

TEST(SingleInstance, a_second_copy_hands_over_its_args_and_cwd_and_exits_0) {
  TempDir t;
  auto first = SingleInstance::acquire(t.path, "com.example.si", {}, "/");
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->primary);
  EXPECT_TRUE(cloexec(first->primary->lock_fd()));
  EXPECT_TRUE(cloexec(first->primary->listen_fd()));

  std::mutex mu;
  std::condition_variable cv;
  std::vector<SecondInstance> got;
  first->primary->serve([&](SecondInstance m) {
    std::lock_guard lk(mu);
    got.push_back(std::move(m));
    cv.notify_all();
  });
  EXPECT_EQ(run_second_copy(t.path, {"--flag", "参数 with space"}, "/tmp"), 0);
  std::unique_lock lk(mu);
  ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(5), [&] { return !got.empty(); }));
  EXPECT_EQ(got[0].cwd, "/tmp");
  EXPECT_EQ(got[0].args, (std::vector<std::string>{"--flag", "参数 with space"}));
}

TEST(SingleInstance, the_next_copy_becomes_primary_once_the_first_is_gone) {
  TempDir t;
  {
    auto first = SingleInstance::acquire(t.path, "com.example.si", {}, "/");
    ASSERT_TRUE(first && first->primary);
  }
  EXPECT_EQ(run_second_copy(t.path, {}, "/"), 3);
}

TEST(SingleInstance, hand_over_lines_are_checked) {
  EXPECT_TRUE(parse_handover(R"({"cwd":"/","args":["a"]})"));
  EXPECT_FALSE(parse_handover(R"({"cwd":1,"args":[]})"));
  EXPECT_FALSE(parse_handover(R"({"cwd":"/","args":[1]})"));
  EXPECT_FALSE(parse_handover("garbage"));
  auto m = parse_handover(encode_handover({{"x\ny"}, "/home/a b"}));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->args[0], "x\ny");
}

TEST(PrivateRuntimeDir, is_created_0700_and_refused_when_open_to_others) {
  TempDir t;
  setenv("XDG_RUNTIME_DIR", t.path.c_str(), 1);
  auto d = private_runtime_dir("com.example.si");
  ASSERT_TRUE(d) << d.error();
  struct stat st {};
  ASSERT_EQ(stat(d->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  chmod(d->c_str(), 0755);
  EXPECT_FALSE(private_runtime_dir("com.example.si"));
  fs::remove(*d);
  fs::create_symlink("/tmp", *d);
  EXPECT_FALSE(private_runtime_dir("com.example.si"));
  unsetenv("XDG_RUNTIME_DIR");
}
