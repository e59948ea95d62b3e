/*
 * Checks how a second copy of a program hands its arguments to the first, and how the private
 * runtime folder is chosen and vetted. The test process itself acts as the primary copy, while a
 * helper program plays the second one and tells the outcome by its exit code. Hand-overs arrive in
 * the callback given to serve() and are passed to the waiting test through a mutex and a condition
 * variable. One test also writes to the socket directly, as a slow and as an oversized sender. The
 * folder tests work by changing environment variables and must put them back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "shell/paths.hpp"
#include "shell/single_instance.hpp"

using namespace velq::shell;
namespace fs = std::filesystem;

extern char** environ;

namespace {

// A fresh folder for each test, so that locks and sockets of different tests cannot meet. Declare
// it before the objects that use it: locals are destroyed in reverse order, so the folder is then
// removed last.
struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/velq-si-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

// Starts the helper copy from `cwd`; its pid, or -1.
pid_t spawn_second_copy(const fs::path& dir, const std::vector<std::string>& extra, const fs::path& cwd) {
  std::vector<std::string> args = {VELQ_SI_HELPER, dir.string(), "com.example.si"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Changes the folder in the child only; a chdir here would move the whole test process. It takes
  // effect before the program is started, so a relative helper path would be looked up from `cwd`.
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid = 0;
  int rc = posix_spawn(&pid, VELQ_SI_HELPER, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// The child's exit code, or -1 when it has not ended within `within` (it is killed then).
int wait_exit(pid_t pid, std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  int status = 0;
  // With WNOHANG, waitpid returns 0 as long as the child is still running, so this polls every 10
  // ms.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      // Collects the killed child, which would otherwise stay behind as a zombie.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int connect_unix(const fs::path& sock) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The structure was zeroed and at most size - 1 bytes are copied, so the path stays
  // null-terminated; a longer one would be cut short.
  std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  // The caller owns the descriptor and has to close it.
  return fd;
}

// Whether the peer closes `fd` within `within` (reading and discarding what it sends).
bool closed_by_peer(int fd, std::chrono::milliseconds within) {
  pollfd p{fd, POLLIN, 0};
  // No event within the time means the connection is still open.
  if (::poll(&p, 1, static_cast<int>(within.count())) <= 0) return false;
  char c;
  // recv gives 0 when the peer has closed and a negative value when the connection was reset. A
  // byte of data counts as still open, and only one is read per call.
  return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

// Runs the helper copy from `cwd` and returns its exit code.
int run_second_copy(const fs::path& dir, const std::vector<std::string>& extra, const fs::path& cwd) {
  // Unlike spawn_second_copy, this waits for the helper without a time limit.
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

// A descriptor without this flag would stay open in every program this process starts, helper
// copies included.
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
  // Hand-overs come in while the test's thread is blocked waiting for the helper, so `got` is only
  // touched under the lock.
  first->primary->serve([&](SecondInstance m) {
    std::lock_guard lk(mu);
    got.push_back(std::move(m));
    cv.notify_all();
  });
  EXPECT_EQ(run_second_copy(t.path, {"--flag", "参数 with space"}, "/tmp"), 0);
  std::unique_lock lk(mu);
  // The predicate also covers a message that arrived before this wait began, when the notification
  // has already gone by.
  ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(5), [&] { return !got.empty(); }));
  EXPECT_EQ(got[0].cwd, "/tmp");
  EXPECT_EQ(got[0].args, (std::vector<std::string>{"--flag", "参数 with space"}));
}

// Hand-overs that trickle in one byte every 1.5 s, or that run past the size cap, are cut off by
// the first copy while a well-behaved second copy gets through at once.
TEST(SingleInstance, a_slow_or_oversized_hand_over_does_not_hold_up_the_next_one) {
  using namespace std::chrono;
  TempDir t;
  auto first = SingleInstance::acquire(t.path, "com.example.si", {}, "/");
  ASSERT_TRUE(first && first->primary);
  std::mutex mu;
  std::condition_variable cv;
  std::vector<SecondInstance> got;
  first->primary->serve([&](SecondInstance m) {
    std::lock_guard lk(mu);
    got.push_back(std::move(m));
    cv.notify_all();
  });
  const fs::path sock = t.path / "com.example.si.sock";

  // The slow copy: a valid line, one byte every 1.5 s, until the first copy hangs up (at most 10).
  std::atomic<bool> slow_cut{false};
  std::atomic<int> slow_sent{0};
  const int slow = connect_unix(sock);
  ASSERT_GE(slow, 0);
  std::thread trickle([&] {
    // Ten bytes at 1.5 s each bound the thread to about 15 s if the first copy never hangs up.
    const std::string line = encode_handover({{"--slow"}, "/"});
    for (std::size_t i = 0; i < line.size() && i < 10; ++i) {
      // MSG_NOSIGNAL turns a write to a closed socket into an error return; without it SIGPIPE
      // would end the test process. closed_by_peer doubles as the 1.5 s pause between bytes.
      if (::send(slow, &line[i], 1, MSG_NOSIGNAL) != 1 || closed_by_peer(slow, milliseconds(1500))) {
        slow_cut = true;
        return;
      }
      ++slow_sent;
    }
  });
  std::this_thread::sleep_for(milliseconds(100));  // the slow copy is first in line

  const auto t0 = steady_clock::now();
  const pid_t normal = spawn_second_copy(t.path, {"--normal"}, "/");
  ASSERT_GT(normal, 0);
  {
    std::unique_lock lk(mu);
    EXPECT_TRUE(cv.wait_for(lk, seconds(5), [&] { return !got.empty(); })) << "the normal hand-over was held up";
  }
  const auto waited = duration_cast<milliseconds>(steady_clock::now() - t0).count();
  EXPECT_EQ(wait_exit(normal, milliseconds(5000)), 0);

  // Past the size cap: refused at once, long before the deadline.
  const int big = connect_unix(sock);
  ASSERT_GE(big, 0);
  const std::string junk(64 * 1024 + 1, 'x');
  const auto t1 = steady_clock::now();
  // send may accept only part of the data, so the loop goes on from the offset reached. An error
  // just ends it, as the first copy may hang up before all 65537 bytes are out.
  for (std::size_t off = 0; off < junk.size();) {
    const ssize_t n = ::send(big, junk.data() + off, junk.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  EXPECT_TRUE(closed_by_peer(big, milliseconds(5000)));
  const auto big_ms = duration_cast<milliseconds>(steady_clock::now() - t1).count();
  ::close(big);

  // The thread still uses `slow`, so it has to finish before that socket is closed and its results
  // are read.
  trickle.join();
  ::close(slow);
  std::printf(
      "[single-instance] normal hand-over after %lld ms; slow copy cut after %d bytes; oversized refused "
      "after %lld ms\n",
      static_cast<long long>(waited), slow_sent.load(), static_cast<long long>(big_ms));
  EXPECT_TRUE(slow_cut) << "the slow hand-over was read for " << slow_sent << " bytes";
  // With a cut at 2 s, byte one is counted after 1.5 s and the wait after byte two sees the
  // hang-up, which gives a count of 1. The bound of 3 leaves room for a busy machine.
  EXPECT_LE(slow_sent.load(), 3);  // 2 s at one byte every 1.5 s
  // Below the 2 s deadline, so the size and not the time must have caused the hang-up.
  EXPECT_LT(big_ms, 1500);
  std::lock_guard lk(mu);
  // Neither the cut-off line nor the oversized one may reach the callback.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].args, (std::vector<std::string>{"--normal"}));
}

TEST(SingleInstance, the_next_copy_becomes_primary_once_the_first_is_gone) {
  TempDir t;
  {
    // The inner scope destroys the first copy before the helper starts, so the helper should find
    // no primary and exit with 3.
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
  // A hand-over is a single line, so a newline inside an argument has to be escaped on the way out
  // and restored on the way in.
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
  // The folder already exists now, with looser rights. The second call has to refuse it, not
  // quietly accept it.
  chmod(d->c_str(), 0755);
  EXPECT_FALSE(private_runtime_dir("com.example.si"));
  fs::remove(*d);
  // A symbolic link in the folder's place is refused as well, even though it leads to a real
  // directory.
  fs::create_symlink("/tmp", *d);
  EXPECT_FALSE(private_runtime_dir("com.example.si"));
  unsetenv("XDG_RUNTIME_DIR");
}

TEST(PrivateRuntimeDir, without_a_runtime_dir_it_lives_in_the_users_home_not_the_temp_folder) {
  TempDir home, tmp;
  const char* old_home = getenv("HOME");
  // Copied, because setenv may invalidate the pointer getenv returned. The pointer itself is later
  // used only to tell an unset variable from an empty one.
  const std::string saved_home = old_home ? old_home : "";
  const char* old_tmp = getenv("TMPDIR");
  const std::string saved_tmp = old_tmp ? old_tmp : "";
  unsetenv("XDG_RUNTIME_DIR");
  setenv("HOME", home.path.c_str(), 1);
  setenv("TMPDIR", tmp.path.c_str(), 1);
  auto d = private_runtime_dir("com.example.si");
  std::error_code ec;
  // The results are gathered first and asserted after the environment is restored. A failing
  // ASSERT leaves the test at once, and later tests would then run with a HOME that has been
  // deleted.
  const bool tmp_untouched = fs::is_empty(tmp.path, ec);
  struct stat st {};
  const bool stated = d && lstat(d->c_str(), &st) == 0;
  // Another user's folder in its place is refused, as in the runtime dir.
  fs::remove(home.path / ".cache/com.example.si/run");
  fs::create_directory(home.path / ".cache/com.example.si/run");
  // Set explicitly because the umask would take bits away from the mode given at creation.
  chmod((home.path / ".cache/com.example.si/run").c_str(), 0777);
  auto loose = private_runtime_dir("com.example.si");
  old_home ? setenv("HOME", saved_home.c_str(), 1) : unsetenv("HOME");
  old_tmp ? setenv("TMPDIR", saved_tmp.c_str(), 1) : unsetenv("TMPDIR");

  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(*d, home.path / ".cache/com.example.si/run");
  ASSERT_TRUE(stated);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(tmp_untouched);
  EXPECT_FALSE(loose);
}
