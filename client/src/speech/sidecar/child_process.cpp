#include "speech/sidecar/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "speech/sidecar/frame.hpp"

extern char** environ;

namespace velq {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

struct Pipe {
  UniqueFd read, write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Err(frame::os_error_text(errno));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::string exit_text(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return fmt::format("exit status: {}", info.si_status);
  const char* abbrev = sigabbrev_np(info.si_status);
  std::string sig = abbrev ? fmt::format(" (SIG{})", abbrev) : std::string();
  if (info.si_code == CLD_DUMPED) return fmt::format("signal: {}{} (core dumped)", info.si_status, sig);
  return fmt::format("signal: {}{}", info.si_status, sig);
}

}  // namespace

Result<ChildProcess> ChildProcess::spawn(const std::filesystem::path& exe, const std::vector<std::string>& args) {
  Pipe in = TRY(make_pipe());
  Pipe out = TRY(make_pipe());
  Pipe err = TRY(make_pipe());

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in.read.get(), 0);
  posix_spawn_file_actions_adddup2(&fa, out.write.get(), 1);
  posix_spawn_file_actions_adddup2(&fa, err.write.get(), 2);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string path = exe.string();
  std::vector<char*> argv;
  argv.push_back(path.data());
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Err(frame::os_error_text(rc));

  int pidfd = pidfd_open(pid);
  if (pidfd < 0) {
    int e = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return Err(frame::os_error_text(e));
  }
  ChildProcess c(pid, pidfd);
  // The child's ends stay only in the child, so its exit shows as end of stream here.
  c.stdin_pipe = std::move(in.write);
  c.stdout_pipe = std::move(out.read);
  c.stderr_pipe = std::move(err.read);
  return c;
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : stdin_pipe(std::move(o.stdin_pipe)),
      stdout_pipe(std::move(o.stdout_pipe)),
      stderr_pipe(std::move(o.stderr_pipe)),
      pid_(o.pid_),
      pidfd_(std::exchange(o.pidfd_, -1)),
      reaped_(o.reaped_) {}

ChildProcess::~ChildProcess() {
  stdin_pipe.reset();
  stdout_pipe.reset();
  stderr_pipe.reset();
  if (pidfd_ < 0) return;
  if (reaped_) {
    ::close(pidfd_);
    return;
  }
  // Reap whenever the child ends, without holding anyone up.
  std::thread([fd = pidfd_] {
    siginfo_t info{};
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd), &info, WEXITED) != 0 && errno == EINTR) {
    }
    ::close(fd);
  }).detach();
}

Result<std::optional<std::string>> ChildProcess::state_of(int pidfd) {
  siginfo_t info{};
  if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return Err(frame::os_error_text(errno));
  if (info.si_pid == 0) return std::optional<std::string>{};
  return std::optional(exit_text(info));
}

void ChildProcess::kill_by(int pidfd) {
  if (pidfd >= 0) ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
}

Result<std::optional<std::string>> ChildProcess::try_wait() const { return state_of(pidfd_); }

void ChildProcess::terminate() const { kill_by(pidfd_); }

void ChildProcess::wait() {
  stdin_pipe.reset();
  if (pidfd_ < 0 || reaped_) return;
  siginfo_t info{};
  while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED) != 0) {
    if (errno != EINTR) break;
  }
  reaped_ = true;
}

}  // namespace velq
