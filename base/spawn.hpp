// spawn: starts a program as a child process, the one way this code base does it.
// The child gets exactly the standard streams asked for and nothing else of ours: every other
// descriptor is closed in it, every signal disposition is back to its default (an ignored SIGPIPE
// is not inherited) and its signal mask is empty. Environment and working folder are inherited.
//
//   auto child = spawn("/usr/bin/tool", {"--flag"}, {.in = Stdio::null, .out = Stdio::pipe});
//   if (!child) return Err(std::strerror(child.error()));
//   read_all(child->out.get()); ::waitpid(child->pid, &status, 0);
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"

namespace velq {

enum class Stdio {
  inherit,  // the caller's own stream
  null,     // /dev/null
  pipe,     // a new pipe; the caller gets the other end
};

struct SpawnOptions {
  Stdio in = Stdio::inherit, out = Stdio::inherit, err = Stdio::inherit;
  bool new_session = false;  // the child leads a session of its own (setsid)
  bool search_path = false;  // a program name without a slash is looked up in PATH
};

struct Spawned {
  pid_t pid = -1;
  UniqueFd in, out, err;  // the caller's ends of the pipes asked for (close-on-exec)
};

// argv[0] is the program itself. The caller reaps the child. Fails with the errno value.
std::expected<Spawned, int> spawn(const std::string& program, const std::vector<std::string>& args,
                                  const SpawnOptions& options = {});

}  // namespace velq
