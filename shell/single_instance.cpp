/*
 * Makes one process per identifier the first copy and lets later copies send it their arguments
 * and working directory. A file lock decides who is first, and a Unix socket beside it carries one
 * line of JSON per later copy. acquire() either returns the lock holder with its socket listening,
 * or sends the line and returns without one. After that serve() starts a thread that polls the
 * socket, a wake pipe and the connections being read, and the destructor writes to the pipe to end
 * it.
 */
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

constexpr std::size_t kMaxHandover = 64 * 1024;  // one hand-over line, its line feed included
constexpr std::size_t kMaxPending = 16;          // hand-overs being read at once
constexpr auto kHandoverDeadline = std::chrono::seconds(2);

Result<sockaddr_un> socket_address(const fs::path& p) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string s = p.string();
  // sun_path must hold the closing NUL too: with its 108 bytes on Linux, a path of 107 fits and
  // one of 108 is refused.
  if (s.size() >= sizeof(addr.sun_path)) return Errf("socket path too long: {}", s);
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return addr;
}

Result<void> hand_over(const fs::path& sock, const std::string& payload) {
  auto addr = TRY(socket_address(sock));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::string last;
  // The first copy takes its lock before its socket listens, so an early connect may fail; each
  // round retries after 50 ms with a fresh socket. The deadline is tested after an attempt, so at
  // least one is made.
  for (;;) {
    {
      const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (!fd) return Errf("socket: {}", std::strerror(errno));
      // A running copy that stops reading must not hold this one forever.
      timeval tv{2, 0};
      ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        bool ok = write_all(fd.get(), payload);
        ::shutdown(fd.get(), SHUT_WR);
        char c;
        // No reply byte is expected: recv returns 0 when the first copy closes the connection. A
        // receive timeout or error ends the wait as well, and the write alone decides success.
        while (ok && ::recv(fd.get(), &c, 1, 0) > 0) {
        }  // wait until the first copy has read the line
        if (ok) return {};
        last = "write failed";
      } else {
        last = std::strerror(errno);
      }
    }
    if (std::chrono::steady_clock::now() > deadline) return Errf("cannot reach the running copy: {}", last);
    ::usleep(50 * 1000);
  }
}

}  // namespace

std::string encode_handover(const SecondInstance& m) {
  Json j = {{"cwd", m.cwd}, {"args", m.args}};
  // JSON escapes line feeds inside strings, so an argument that contains one cannot end the line
  // early.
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
  // Close-on-exec matters for the lock: flock belongs to the open file description, so a child
  // process inheriting it could keep the lock after this copy ended.
  UniqueFd lfd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lfd) return Errf("cannot open {}: {}", lock_path.string(), std::strerror(errno));
  if (::flock(lfd.get(), LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    lfd.reset();
    if (e != EWOULDBLOCK) return Errf("cannot lock {}: {}", lock_path.string(), std::strerror(e));
    Acquired out;
    if (auto r = hand_over(sock_path, encode_handover({args, cwd})); !r) out.handover_error = r.error();
    return out;
  }
  std::unique_ptr<SingleInstance> si(new SingleInstance());
  si->lock_fd_ = std::move(lfd);
  si->socket_path_ = sock_path;
  ::unlink(sock_path.c_str());  // left by a copy that crashed; we hold the lock
  auto addr = TRY(socket_address(sock_path));
  si->listen_fd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!si->listen_fd_) return Errf("socket: {}", std::strerror(errno));
  if (::bind(si->listen_fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return Errf("cannot bind {}: {}", sock_path.string(), std::strerror(errno));
  ::chmod(sock_path.c_str(), 0600);
  if (::listen(si->listen_fd_.get(), 8) != 0) return Errf("listen: {}", std::strerror(errno));
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return Errf("pipe: {}", std::strerror(errno));
  si->wake_[0].reset(wake[0]);
  si->wake_[1].reset(wake[1]);
  Acquired out;
  out.primary = std::move(si);
  return out;
}

void SingleInstance::serve(std::function<void(SecondInstance)> on_message) {
  thread_ = std::thread([this, on_message = std::move(on_message)] {
    using Clock = std::chrono::steady_clock;
    struct Pending {
      UniqueFd fd;
      Clock::time_point deadline;
      std::string buf;
    };
    // Several hand-overs are read side by side, each against its own deadline, so a copy that
    // sends slowly (or not at all) holds up nobody else.
    std::vector<Pending> pending;
    auto drop = [&](std::size_t i) { pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i)); };
    for (;;) {
      std::vector<pollfd> fds = {{listen_fd_.get(), POLLIN, 0}, {wake_[0].get(), POLLIN, 0}};
      int timeout = -1;
      const auto now = Clock::now();
      for (const Pending& p : pending) {
        fds.push_back({p.fd.get(), POLLIN, 0});
        // Rounded up so that poll does not return just before a deadline and spin: 0.4 ms left
        // waits 1 ms, while a passed deadline gives 0. With nothing pending the timeout stays -1
        // and poll waits without limit.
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
        // fds lists pending in order after two fixed entries, so pending[3] is fds[5]; new
        // connections are added only after this loop.
        const short ev = fds[2 + i].revents;
        if (ev) {
          char chunk[4096];
          const ssize_t n = ::recv(p.fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
          if (n > 0) p.buf.append(chunk, static_cast<std::size_t>(n));
          const bool ended = n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);
          const auto nl = p.buf.find('\n');
          // The limit counts the line feed: index 65535 makes a line of 65536 bytes and passes,
          // index 65536 is dropped below. Bytes after the line feed are ignored.
          if (nl != std::string::npos && nl < kMaxHandover) {
            auto msg = parse_handover(std::string_view(p.buf).substr(0, nl));
            // msg owns its strings, so p can go now; closing the connection first releases the
            // sender before on_message runs on this thread.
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
      UniqueFd c(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!c) continue;
      ucred cred{};
      socklen_t len = sizeof cred;
      // Only processes of the same user are read; for others, or with 16 already pending, c closes
      // unread.
      if (::getsockopt(c.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid() ||
          pending.size() >= kMaxPending)
        continue;
      pending.push_back({std::move(c), Clock::now() + kHandoverDeadline, {}});
    }
  });
}

SingleInstance::~SingleInstance() {
  // There is no thread to join if serve() was not called. The loop tests the wake pipe before the
  // connections, so unfinished hand-overs are dropped.
  if (thread_.joinable()) {
    char b = 1;
    (void)!::write(wake_[1].get(), &b, 1);
    thread_.join();
  }
  // The socket goes before the lock does (the members close after this body).
  if (listen_fd_) ::unlink(socket_path_.c_str());
}

}  // namespace velq::shell
