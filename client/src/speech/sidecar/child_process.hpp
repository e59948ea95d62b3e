// A child process with piped standard streams, started through base's spawn (nothing of ours is
// inherited, signals are at their defaults in the child). The record holds
// a pidfd, so exit questions never race with pid reuse. Dropping the record closes its pipes and
// hands the child to a detached reaper; it does not terminate the child.
//
//   ChildProcess c = TRY(ChildProcess::spawn("/opt/x/ocr-server", {"--det-model", "..."}));
//   auto state = TRY(c.try_wait());   // nullopt while running, else "exit status: 0"
//   c.terminate(); c.wait();
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace velq {

class ChildProcess {
 public:
  // The operating system's error text on failure.
  static Result<ChildProcess> spawn(const std::filesystem::path& exe, const std::vector<std::string>& args);

  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // The process descriptor (owned by this record; dup it to keep it longer).
  int pidfd() const { return pidfd_; }
  // Without waiting: nullopt while running, else the exit in diagnostic form
  // ("exit status: 3", "signal: 9 (SIGKILL)"). The child stays unreaped.
  Result<std::optional<std::string>> try_wait() const;
  // SIGKILL; failures are ignored.
  void terminate() const;
  // Closes the child's standard input and waits for it to end.
  void wait();
  // try_wait and terminate on a process descriptor of one's own (a dup of pidfd()).
  static Result<std::optional<std::string>> state_of(int pidfd);
  static void kill_by(int pidfd);

  UniqueFd stdin_pipe, stdout_pipe, stderr_pipe;

 private:
  ChildProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool reaped_ = false;
};

}  // namespace velq
