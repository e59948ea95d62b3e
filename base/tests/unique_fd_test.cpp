/*
 * Checks that write_all delivers everything despite partial progress, and that a vanished peer is
 * reported as an error.
 */
#include "base/unique_fd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <thread>

using namespace velq;

TEST(WriteAll, a_payload_larger_than_a_pipe_arrives_whole) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  UniqueFd r(p[0]), w(p[1]);
  const std::string payload(1 << 20, 'x');  // many pipe buffers
  std::string got;
  // The reader must run alongside the write, which would otherwise block once the pipe is full.
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = ::read(r.get(), buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(write_all(w.get(), payload));
  // Closing the write end gives the reader its end of file; joining before this would hang.
  EXPECT_EQ(w.close(), 0);
  reader.join();
  EXPECT_EQ(got.size(), payload.size());
}

TEST(WriteAll, a_socket_whose_peer_has_gone_fails_without_a_signal) {
  int s[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s), 0);
  UniqueFd ours(s[0]), theirs(s[1]);
  theirs.reset();
  // SIGPIPE's default action would end the test here.
  EXPECT_FALSE(write_all(ours.get(), "hello"));
  EXPECT_EQ(errno, EPIPE);
}
