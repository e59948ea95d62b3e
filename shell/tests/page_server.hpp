// Test helper: a loopback HTTP/1.0 server on a free port that answers each request with the page
// `page(request)` returns, for pages of another origin in the e2e shells. It runs until exit.
//
//   int port = serve_pages([](const std::string& req) { return std::string("<p>foreign</p>"); });
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <functional>
#include <string>
#include <thread>

namespace velq::shell::test_support {

inline int serve_pages(std::function<std::string(const std::string& request)> page) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) return -1;
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::thread([fd, page = std::move(page)] {
    for (;;) {
      int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      char buf[4096];
      ssize_t n = recv(c, buf, sizeof buf - 1, 0);
      const std::string body = page(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0));
      const std::string reply =
          fmt::format("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: {}\r\n\r\n{}", body.size(), body);
      (void)!send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      close(c);
    }
  }).detach();
  return ntohs(a.sin_port);
}

}  // namespace velq::shell::test_support
