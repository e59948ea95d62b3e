// Local clients that try to lock the game out of the game-state server, and a game client that
// posts on a schedule, for the server's tests and its bench. Plain loopback sockets, no Asio, so
// the game client's reads are bounded (poll) and the hostile side runs on one thread.
//
//   HostileClients attack(port, {.kind = Hostile::trickle_reconnect_at_once, .connections = 16});
//   attack.wait_opened(16, 10s);
//   GameRun run = run_game_client(port, {.posts = 6, .every = 500ms});
//   EXPECT_EQ(run.answered, 6);
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace velq::gsi::hostile {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline int connect_loopback(std::uint16_t port, std::chrono::milliseconds bound) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval tv{static_cast<time_t>(bound.count() / 1000), static_cast<suseconds_t>((bound.count() % 1000) * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);  // bounds connect() too
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

enum class Hostile {
  trickle_no_reconnect,         // each connection sends a request a few bytes at a time; once cut, it is gone
  trickle_reconnect_after_cut,  // ... and a cut one comes back after `reconnect_after`
  trickle_reconnect_at_once,    // ... and a cut one comes back at once
  idle_stream,                  // new connections that send nothing, opened without pause
};

inline const char* hostile_name(Hostile h) {
  switch (h) {
    case Hostile::trickle_no_reconnect: return "trickle_no_reconnect";
    case Hostile::trickle_reconnect_after_cut: return "trickle_reconnect_after_cut";
    case Hostile::trickle_reconnect_at_once: return "trickle_reconnect_at_once";
    case Hostile::idle_stream: return "idle_stream";
  }
  return "?";
}

inline void PrintTo(Hostile h, std::ostream* os) { *os << hostile_name(h); }

struct HostileOptions {
  Hostile kind = Hostile::trickle_no_reconnect;
  // Trickling connections held, or how many of the idle stream's newest connections stay open.
  int connections = 32;
  std::chrono::milliseconds byte_every{50};  // trickle pace: two bytes per tick
  std::chrono::milliseconds reconnect_after{200};
  int stream_per_tick = 1;  // idle stream: new connections per loop turn (a turn takes about 1 ms)
};

class HostileClients {
 public:
  HostileClients(std::uint16_t port, HostileOptions o) : port_(port), o_(o) {
    thread_ = std::thread([this] { run(); });
  }
  ~HostileClients() {
    stop_ = true;
    thread_.join();
  }
  HostileClients(const HostileClients&) = delete;
  HostileClients& operator=(const HostileClients&) = delete;

  std::size_t opened() const { return opened_.load(); }
  std::size_t cut() const { return cut_.load(); }
  // Waits until `n` connections have been opened, or `bound` passes.
  bool wait_opened(std::size_t n, std::chrono::milliseconds bound) const {
    const auto until = Clock::now() + bound;
    while (opened() < n)
      if (Clock::now() > until)
        return false;
      else
        std::this_thread::sleep_for(1ms);
    return true;
  }

 private:
  struct Conn {
    int fd;
    std::size_t sent = 0;
  };

  bool trickling() const { return o_.kind != Hostile::idle_stream; }

  void open_one(std::vector<Conn>& conns) {
    const int fd = connect_loopback(port_, 1000ms);
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    conns.push_back({fd});
    ++opened_;
  }

  void run() {
    const std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nX-Trickle: ";
    std::vector<Conn> conns;
    std::deque<Clock::time_point> comebacks;
    if (trickling())
      for (int i = 0; i < o_.connections; ++i) open_one(conns);
    auto next_tick = Clock::now();
    while (!stop_) {
      const auto now = Clock::now();
      while (!comebacks.empty() && comebacks.front() <= now) {
        comebacks.pop_front();
        open_one(conns);
      }
      if (trickling() && now >= next_tick) {
        next_tick = now + o_.byte_every;
        for (Conn& c : conns) {
          char bytes[2];
          for (char& b : bytes) b = c.sent < head.size() ? head[c.sent++] : (++c.sent, 'a');
          (void)::send(c.fd, bytes, sizeof bytes, MSG_NOSIGNAL);
        }
      }
      if (!trickling()) {
        for (int i = 0; i < o_.stream_per_tick; ++i) open_one(conns);
        while (conns.size() > static_cast<std::size_t>(o_.connections)) {
          ::close(conns.front().fd);
          conns.erase(conns.begin());
        }
      }
      std::vector<pollfd> fds;
      for (const Conn& c : conns) fds.push_back({c.fd, POLLIN, 0});
      ::poll(fds.data(), fds.size(), trickling() ? 1 : 0);
      std::vector<Conn> kept;
      for (std::size_t i = 0; i < conns.size(); ++i) {
        bool gone = false;
        if (fds[i].revents != 0) {
          char buf[512];
          const ssize_t n = ::recv(conns[i].fd, buf, sizeof buf, 0);
          gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        }
        if (!gone) {
          kept.push_back(conns[i]);
          continue;
        }
        ::close(conns[i].fd);
        ++cut_;
        if (o_.kind == Hostile::trickle_reconnect_at_once) comebacks.push_back(Clock::now());
        if (o_.kind == Hostile::trickle_reconnect_after_cut) comebacks.push_back(Clock::now() + o_.reconnect_after);
      }
      conns = std::move(kept);
      if (!trickling()) std::this_thread::sleep_for(1ms);
    }
    for (const Conn& c : conns) ::close(c.fd);
  }

  std::uint16_t port_;
  HostileOptions o_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> opened_{0}, cut_{0};
  std::thread thread_;
};

struct GameOptions {
  int posts = 6;
  std::chrono::milliseconds every{500};
  bool keep_alive = true;                   // else a new connection for each post
  std::chrono::milliseconds bound{10'000};  // how long one post may wait before it counts as lost
  std::string body = R"({"provider":{"steamid":"7"},"player":{"steamid":"7","match_stats":{"kills":1,"deaths":0}}})";
};

struct GameRun {
  int answered = 0;
  std::vector<double> latency_ms;   // of the answered posts
  std::vector<std::string> losses;  // one line for each post that got no 200
  double slowest_ms() const { return latency_ms.empty() ? 0 : *std::max_element(latency_ms.begin(), latency_ms.end()); }
};

// One post on `fd` (connecting first when it is -1): the status, or 0 when the post was lost.
inline int game_post(int& fd, std::uint16_t port, const GameOptions& o, std::string& why) {
  const auto until = Clock::now() + o.bound;
  if (fd < 0) fd = connect_loopback(port, o.bound);
  if (fd < 0) return why = "connect failed", 0;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const std::string req =
      "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nContent-Type: application/json\r\nConnection: " + (o.keep_alive ? "keep-alive" : "close") +
      "\r\nContent-Length: " + std::to_string(o.body.size()) + "\r\n\r\n" + o.body;
  if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size())) return why = "send failed", 0;
  std::string got;
  std::size_t need = std::string::npos;
  while (need == std::string::npos || got.size() < need) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return why = "no answer within the bound", 0;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return why = "closed before the answer (" + std::to_string(got.size()) + " bytes)", 0;
    got.append(buf, static_cast<std::size_t>(n));
    const auto end = got.find("\r\n\r\n");
    if (need == std::string::npos && end != std::string::npos) {
      const auto cl = got.find("Content-Length: ");
      need = end + 4 + (cl < end ? std::stoul(got.substr(cl + 16)) : 0);
    }
  }
  if (got.size() < 12) return why = "short answer", 0;
  return std::atoi(got.c_str() + 9);
}

// Posts on a fixed schedule (post i at start + i * every) and records each outcome. A post that
// fails is not retried; the next one connects again.
inline GameRun run_game_client(std::uint16_t port, const GameOptions& o) {
  GameRun run;
  int fd = -1;
  const auto start = Clock::now();
  for (int i = 0; i < o.posts; ++i) {
    std::this_thread::sleep_until(start + i * o.every);
    const auto t0 = Clock::now();
    std::string why;
    const int status = game_post(fd, port, o, why);
    if (status == 200) {
      ++run.answered;
      run.latency_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    } else {
      run.losses.push_back("post " + std::to_string(i) + ": " + (status ? "status " + std::to_string(status) : why));
    }
    if (status != 200 || !o.keep_alive) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }
  if (fd >= 0) ::close(fd);
  return run;
}

}  // namespace velq::gsi::hostile
