// Single instance on POSIX: one copy per user and identifier. The first copy holds an flock on
// "<identifier>.lock" in a private 0700 runtime directory and listens on the unix socket
// "<identifier>.sock" beside it; a later copy finds the lock taken, sends its working directory
// and arguments as one JSON line and then ends with code 0. Peers of another uid are dropped
// (SO_PEERCRED). Hand-overs are read side by side, each line within 2 s and 64 KiB or dropped, so
// a copy that sends slowly holds up no other. Every descriptor is close-on-exec, so children
// never hold the lock or socket.
//
//   auto r = TRY(SingleInstance::acquire(dir, "org.example.app", args, cwd));
//   if (!r.primary) std::exit(0);                 // handed over
//   r.primary->serve([](SecondInstance m) { ... });   // on a background thread
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace velq::shell {

struct SecondInstance {
  std::vector<std::string> args;
  std::string cwd;
};

class SingleInstance {
 public:
  struct Acquired {
    std::unique_ptr<SingleInstance> primary;  // null: another copy runs and has our arguments
    std::string handover_error;               // set when the running copy could not be reached
  };
  // Becomes the primary copy, or hands `args` and `cwd` to the running one (retrying up to 2 s).
  static Result<Acquired> acquire(const std::filesystem::path& dir, std::string_view identifier,
                                  const std::vector<std::string>& args, const std::string& cwd);

  // Accepts hand-overs on a background thread and calls `on_message` there for each one.
  void serve(std::function<void(SecondInstance)> on_message);

  int lock_fd() const { return lock_fd_.get(); }
  int listen_fd() const { return listen_fd_.get(); }

  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();

 private:
  SingleInstance() = default;
  UniqueFd lock_fd_;
  UniqueFd listen_fd_;
  UniqueFd wake_[2];
  std::filesystem::path socket_path_;
  std::thread thread_;
};

// Parses one hand-over line; exposed for tests.
Result<SecondInstance> parse_handover(std::string_view line);
std::string encode_handover(const SecondInstance& m);

}  // namespace velq::shell
