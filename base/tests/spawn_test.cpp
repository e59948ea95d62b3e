#include "base/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

using namespace velq;

namespace {

std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// A signal set of /proc/<pid>/status ("SigIgn:\t0000000000001000"), limited to the standard
// signals 1-31 (glibc keeps its own real-time signals 32 and 33 to itself).
std::uint64_t standard_signals(const std::string& text, const std::string& key) {
  auto at = text.find("\n" + key + ":\t");
  if (at == std::string::npos) return ~0ull;
  return std::strtoull(text.c_str() + at + key.size() + 3, nullptr, 16) & 0x7FFFFFFFull;
}

// The runner's output for `program args`, with the given options and stdout as a pipe.
std::string output_of(const std::string& program, const std::vector<std::string>& args, SpawnOptions o = {}) {
  o.out = Stdio::pipe;
  auto child = spawn(program, args, o);
  EXPECT_TRUE(child) << child.error();
  if (!child) return {};
  std::string out = read_all(child->out.get());
  EXPECT_EQ(reap(child->pid), 0);
  return out;
}

// The session id (sixth field) from /proc/<pid>/stat text.
long session_of(const std::string& stat) {
  auto close = stat.rfind(')');
  long ppid = 0, pgrp = 0, sid = -1;
  char state = 0;
  if (close == std::string::npos ||
      std::sscanf(stat.c_str() + close + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp, &sid) != 4)
    return -1;
  return sid;
}

}  // namespace

TEST(Spawn, the_child_starts_with_default_signals_an_empty_mask_and_no_descriptors_of_ours) {
  // What a parent typically has: SIGPIPE ignored, a signal blocked, a descriptor left inheritable.
  struct sigaction old_pipe {};
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ign, &old_pipe), 0);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &old_mask), 0);
  char marker[] = "/tmp/velq-spawn-leak-XXXXXX";
  int leaky = ::mkstemp(marker);  // no close-on-exec
  ASSERT_GE(leaky, 3);

  std::string status = output_of("/bin/cat", {"/proc/self/status"});
  std::string fds = output_of("/bin/ls", {"-l", "/proc/self/fd/"});

  ::close(leaky);
  ::unlink(marker);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);

  EXPECT_EQ(standard_signals(status, "SigIgn"), 0u) << status;
  EXPECT_EQ(standard_signals(status, "SigBlk"), 0u) << status;
  EXPECT_EQ(fds.find(marker), std::string::npos) << fds;
  EXPECT_NE(fds.find(" 1 -> pipe:"), std::string::npos) << fds;
}

TEST(Spawn, a_new_session_is_made_only_when_asked) {
  const long ours = ::getsid(0);
  const std::string stat_cmd = "/proc/self/stat";
  auto same = spawn("/bin/cat", {stat_cmd}, {.out = Stdio::pipe});
  ASSERT_TRUE(same);
  EXPECT_EQ(session_of(read_all(same->out.get())), ours);
  reap(same->pid);
  auto own = spawn("/bin/cat", {stat_cmd}, {.out = Stdio::pipe, .new_session = true});
  ASSERT_TRUE(own);
  EXPECT_EQ(session_of(read_all(own->out.get())), own->pid);
  reap(own->pid);
}

TEST(Spawn, streams_are_piped_or_null_as_asked) {
  // Input and error piped: what goes in comes back on both outputs.
  auto child = spawn("/bin/sh", {"-c", "read line; echo \"out:$line\"; echo \"err:$line\" >&2"},
                     {.in = Stdio::pipe, .out = Stdio::pipe, .err = Stdio::pipe});
  ASSERT_TRUE(child);
  ASSERT_EQ(::write(child->in.get(), "hi\n", 3), 3);
  child->in.reset();
  EXPECT_EQ(read_all(child->out.get()), "out:hi\n");
  EXPECT_EQ(read_all(child->err.get()), "err:hi\n");
  EXPECT_EQ(reap(child->pid), 0);
  // Input from /dev/null: the reader meets the end at once.
  EXPECT_EQ(output_of("/bin/sh", {"-c", "cat; echo end"}, {.in = Stdio::null}), "end\n");
}

TEST(Spawn, a_bare_name_is_looked_up_in_path_only_when_asked_and_failures_carry_the_errno) {
  EXPECT_EQ(output_of("echo", {"found"}, {.search_path = true}), "found\n");
  auto bare = spawn("echo", {"x"});
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error(), ENOENT);
  auto missing = spawn("/nonexistent/program", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ENOENT);
}
