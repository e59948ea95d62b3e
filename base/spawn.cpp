#include "base/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <cerrno>

extern char** environ;

namespace velq {

namespace {

// posix_spawn's two attribute objects, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Arranges standard stream `target` of the child; for a pipe, `ours` gets the caller's end and
// `theirs` the child's, which stays open here until the spawn is done.
int arrange(SpawnSetup& s, Stdio how, int target, UniqueFd& ours, UniqueFd& theirs) {
  switch (how) {
    case Stdio::inherit: return 0;
    case Stdio::null:
      return posix_spawn_file_actions_addopen(&s.fa, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    case Stdio::pipe: {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
      const bool child_reads = target == 0;
      ours.reset(child_reads ? fds[1] : fds[0]);
      theirs.reset(child_reads ? fds[0] : fds[1]);
      return posix_spawn_file_actions_adddup2(&s.fa, theirs.get(), target);  // dup2 drops close-on-exec
    }
  }
  return EINVAL;
}

}  // namespace

std::expected<Spawned, int> spawn(const std::string& program, const std::vector<std::string>& args,
                                  const SpawnOptions& options) {
  SpawnSetup s;
  Spawned child;
  UniqueFd child_ends[3];
  const Stdio how[3] = {options.in, options.out, options.err};
  UniqueFd* ours[3] = {&child.in, &child.out, &child.err};
  for (int fd = 0; fd < 3; ++fd)
    if (int rc = arrange(s, how[fd], fd, *ours[fd], child_ends[fd]); rc != 0) return std::unexpected(rc);
  // Whatever the caller left without close-on-exec stays out of the child too.
  if (int rc = posix_spawn_file_actions_addclosefrom_np(&s.fa, 3); rc != 0) return std::unexpected(rc);

  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&s.attr, &none);
  posix_spawnattr_setsigdefault(&s.attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&s.attr, flags);

  std::vector<std::string> copies;
  copies.reserve(args.size() + 1);
  copies.push_back(program);
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  const int rc = options.search_path ? ::posix_spawnp(&child.pid, program.c_str(), &s.fa, &s.attr, argv.data(), environ)
                                     : ::posix_spawn(&child.pid, program.c_str(), &s.fa, &s.attr, argv.data(), environ);
  if (rc != 0) return std::unexpected(rc);
  return child;  // the child's ends close here, so its exit shows as end of stream on ours
}

}  // namespace velq
