#include "shell/single_instance.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/json.hpp"

namespace velq::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxHandover = 64 * 1024;     // one hand-over line, its line feed included
constexpr std::size_t kMaxPending = 16;              // hand-overs being read at once
constexpr auto kHandoverDeadline = std::chrono::seconds(2);

Result<sockaddr_un> socket_address(const fs::path& p) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string s = p.string();
  if (s.size() >= sizeof(addr.sun_path)) return Errf("socket path too long: {}", s);
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return addr;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

Result<void> hand_over(const fs::path& sock, const std::string& payload) {
  auto addr = TRY(socket_address(sock));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::string last;
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Errf("socket: {}", std::strerror(errno));
    // A running copy that stops reading must not hold this one forever.
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      bool ok = write_all(fd, payload);
      ::shutdown(fd, SHUT_WR);
      char c;
      while (ok && ::recv(fd, &c, 1, 0) > 0) {
      }  // wait until the first copy has read the line
      ::close(fd);
      if (ok) return {};
      last = "write failed";
    } else {
      last = std::strerror(errno);
      ::close(fd);
    }
    if (std::chrono::steady_clock::now() > deadline) return Errf("cannot reach the running copy: {}", last);
    ::usleep(50 * 1000);
  }
}

}  // namespace

std::string encode_handover(const SecondInstance& m) {
  Json j = {{"cwd", m.cwd}, {"args", m.args}};
  return json::dump(j) + "\n";
}

Result<SecondInstance> parse_handover(std::string_view line) {
  Json j = TRY(json::parse(line));
  if (!j.is_object() || !j.contains("cwd") || !j["cwd"].is_string() || !j.contains("args") || !j["args"].is_array())
    return Err("malformed hand-over");
  SecondInstance m;
  m.cwd = j["cwd"].get<std::string>();
  for (const auto& a : j["args"]) {
    if (!a.is_string()) return Err("malformed hand-over");
    m.args.push_back(a.get<std::string>());
  }
  return m;
}

Result<SingleInstance::Acquired> SingleInstance::acquire(const fs::path& dir, std::string_view identifier,
                                                        const std::vector<std::string>& args, const std::string& cwd) {
  const fs::path lock_path = dir / (std::string(identifier) + ".lock");
  const fs::path sock_path = dir / (std::string(identifier) + ".sock");
  int lfd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lfd < 0) return Errf("cannot open {}: {}", lock_path.string(), std::strerror(errno));
  if (::flock(lfd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(lfd);
    if (e != EWOULDBLOCK) return Errf("cannot lock {}: {}", lock_path.string(), std::strerror(e));
    Acquired out;
    if (auto r = hand_over(sock_path, encode_handover({args, cwd})); !r) out.handover_error = r.error();
    return out;
  }
  std::unique_ptr<SingleInstance> si(new SingleInstance());
  si->lock_fd_ = lfd;
  si->socket_path_ = sock_path;
  ::unlink(sock_path.c_str());  // left by a copy that crashed; we hold the lock
  auto addr = TRY(socket_address(sock_path));
  si->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (si->listen_fd_ < 0) return Errf("socket: {}", std::strerror(errno));
  if (::bind(si->listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return Errf("cannot bind {}: {}", sock_path.string(), std::strerror(errno));
  ::chmod(sock_path.c_str(), 0600);
  if (::listen(si->listen_fd_, 8) != 0) return Errf("listen: {}", std::strerror(errno));
  if (::pipe2(si->wake_, O_CLOEXEC) != 0) return Errf("pipe: {}", std::strerror(errno));
  Acquired out;
  out.primary = std::move(si);
  return out;
}

void SingleInstance::serve(std::function<void(SecondInstance)> on_message) {
  thread_ = std::thread([this, on_message = std::move(on_message)] {
    using Clock = std::chrono::steady_clock;
    struct Pending {
      int fd;
      Clock::time_point deadline;
      std::string buf;
    };
    // Several hand-overs are read side by side, each against its own deadline, so a copy that
    // sends slowly (or not at all) holds up nobody else.
    std::vector<Pending> pending;
    auto drop = [&](std::size_t i) {
      ::close(pending[i].fd);
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    };
    for (;;) {
      std::vector<pollfd> fds = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      int timeout = -1;
      const auto now = Clock::now();
      for (const Pending& p : pending) {
        fds.push_back({p.fd, POLLIN, 0});
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(p.deadline - now).count();
        const int ms = static_cast<int>(std::max<long long>(0, left));
        if (timeout < 0 || ms < timeout) timeout = ms;
      }
      if (::poll(fds.data(), fds.size(), timeout) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents) break;
      // Pending hand-overs first (from the back, so that erasing keeps the indices valid).
      for (std::size_t i = pending.size(); i-- > 0;) {
        Pending& p = pending[i];
        const short ev = fds[2 + i].revents;
        if (ev) {
          char chunk[4096];
          const ssize_t n = ::recv(p.fd, chunk, sizeof chunk, MSG_DONTWAIT);
          if (n > 0) p.buf.append(chunk, static_cast<std::size_t>(n));
          const bool ended = n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);
          const auto nl = p.buf.find('\n');
          if (nl != std::string::npos && nl < kMaxHandover) {
            auto msg = parse_handover(std::string_view(p.buf).substr(0, nl));
            drop(i);
            if (!msg) {
              std::fprintf(stderr, "[single-instance] %s\n", msg.error().c_str());
              continue;
            }
            on_message(std::move(*msg));
            continue;
          }
          if (ended || p.buf.size() >= kMaxHandover) {
            drop(i);
            continue;
          }
        }
        if (Clock::now() >= p.deadline) drop(i);
      }
      if (!(fds[0].revents & POLLIN)) continue;
      int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (c < 0) continue;
      ucred cred{};
      socklen_t len = sizeof cred;
      if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid() ||
          pending.size() >= kMaxPending) {
        ::close(c);
        continue;
      }
      pending.push_back({c, Clock::now() + kHandoverDeadline, {}});
    }
    for (const Pending& p : pending) ::close(p.fd);
  });
}

SingleInstance::~SingleInstance() {
  if (thread_.joinable()) {
    char b = 1;
    (void)!::write(wake_[1], &b, 1);
    thread_.join();
  }
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace velq::shell
