/*
 * Starts a child with three pipes and follows it through a pidfd, which serves for checking,
 * signalling and reaping. Checks only peek, so the child stays waitable until wait() or the
 * destructor's thread collects it. The reaped flag records which of the two applies, and a pidfd
 * of -1 marks a record that was moved from.
 */
#include "speech/sidecar/child_process.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/spawn.hpp"
#include "speech/sidecar/frame.hpp"

namespace velq {

namespace {

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// si_status holds the exit code for a normal exit and the signal number otherwise.
std::string exit_text(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return fmt::format("exit status: {}", info.si_status);
  // Gives "KILL" for 9, so the text becomes "signal: 9 (SIGKILL)"; it is null for a number without
  // a name, and then only the number is shown.
  const char* abbrev = sigabbrev_np(info.si_status);
  std::string sig = abbrev ? fmt::format(" (SIG{})", abbrev) : std::string();
  if (info.si_code == CLD_DUMPED) return fmt::format("signal: {}{} (core dumped)", info.si_status, sig);
  return fmt::format("signal: {}{}", info.si_status, sig);
}

}  // namespace

Result<ChildProcess> ChildProcess::spawn(const std::filesystem::path& exe, const std::vector<std::string>& args) {
  auto spawned = velq::spawn(exe.string(), args, {.in = Stdio::pipe, .out = Stdio::pipe, .err = Stdio::pipe});
  if (!spawned) return Err(frame::os_error_text(spawned.error()));
  const pid_t pid = spawned->pid;
  int pidfd = pidfd_open(pid);
  if (pidfd < 0) {
    // Saved first because kill and waitpid may overwrite errno. A child without a pidfd could not
    // be followed, so it is ended and reaped here.
    int e = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return Err(frame::os_error_text(e));
  }
  ChildProcess c(pid, pidfd);
  c.stdin_pipe = std::move(spawned->in);
  c.stdout_pipe = std::move(spawned->out);
  c.stderr_pipe = std::move(spawned->err);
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
  // Closing the pipes before the reaper starts gives a child that reads its input an end of file,
  // so it can finish by itself.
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
  // WNOWAIT leaves the exit status in place for a later wait, and WNOHANG makes the call return at
  // once.
  if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return Err(frame::os_error_text(errno));
  // The zeroed si_pid is how waitid reports, under WNOHANG, that nothing has ended yet.
  if (info.si_pid == 0) return std::optional<std::string>{};
  return std::optional(exit_text(info));
}

void ChildProcess::kill_by(int pidfd) {
  if (pidfd >= 0) ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
}

Result<std::optional<std::string>> ChildProcess::try_wait() const { return state_of(pidfd_); }

void ChildProcess::terminate() const { kill_by(pidfd_); }

void ChildProcess::wait() {
  // A child that blocks reading its input would otherwise never end, and this wait would not
  // return.
  stdin_pipe.reset();
  if (pidfd_ < 0 || reaped_) return;
  siginfo_t info{};
  while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED) != 0) {
    if (errno != EINTR) break;
  }
  reaped_ = true;
}

}  // namespace velq
