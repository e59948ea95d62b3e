// The game-state HTTP server: Boost.Beast on 127.0.0.1, on a thread and io_context of its own so
// that blocking work elsewhere cannot stall it. One route, POST "/", gated by Host and Origin, a
// JSON content type, a 2 MiB body limit and a JSON parse; everything that passes reaches the post
// handler and is answered 200 "OK". Shutdown is graceful: stop accepting, close the listener,
// close idle connections, let a request in hand finish.
//
// Bounded against local clients that hold connections open or send slowly: a request's header
// must arrive within the header time-out (from the accept, or from the first byte on a kept
// connection), its body within the body time-out plus one second for each `body_min_rate` bytes
// received, and a kept connection may wait for its next request for the idle time-out. At the
// connection cap a new connection takes the place of one that never completed a valid request
// (the oldest with no request begun, else the oldest inside one), then of the least recently used
// kept connection with no request begun; it is closed at once only when every connection is a
// proven one inside a request. The cap follows the open-file limit, which binding raises to its
// hard limit. A request that cannot be parsed, or that carries two Host headers, is answered 400
// before the close.
//
//   auto server = TRY(GsiServer::bind(31337, [&](const Json& body) { handle_gsi_post(h, body); }));
//   server->start();
//   ...
//   server->shutdown();                        // from any thread; does not wait
//   server->finished().wait();                 // when the caller wants to wait
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace velq::gsi {

inline constexpr std::size_t kMaxBodyBytes = 2 * 1024 * 1024;

// True for "application/json" and any "application/...+json", parameters allowed, any case.
bool is_json_content_type(std::string_view value);
// True when `host` is "127.0.0.1:{port}" or "localhost:{port}" (host part in any case), or
// either name alone when the port is 80.
bool is_allowed_host(std::string_view host, std::uint16_t port);

struct ServerLimits {
  std::size_t max_connections = 0;  // 0: connection_cap_for(open-file limit)
  std::chrono::milliseconds header_timeout{3'000};
  std::chrono::milliseconds body_timeout{5'000};
  std::size_t body_min_rate = 16 * 1024;  // bytes a second that extend the body time-out
  // A keep-alive connection waiting for its next request.
  std::chrono::milliseconds idle_timeout{30'000};
};

// The default connection cap for a soft open-file limit: a quarter of what is left after a reserve
// for the rest of the process, between 32 and 512.
std::size_t connection_cap_for(std::uint64_t open_file_limit);
// The cap a server bound now gets by default (after raising the limit).
std::size_t default_connection_cap();

// Raises the soft RLIMIT_NOFILE to the hard limit (failures are ignored).
void raise_open_file_limit();

class GsiServer : public std::enable_shared_from_this<GsiServer> {
 public:
  using PostHandler = std::function<void(const Json& body)>;

  // Binds 127.0.0.1:port (0 lets the system choose) and listens. The error is the system's text.
  static Result<std::shared_ptr<GsiServer>> bind(std::uint16_t port, PostHandler on_post, ServerLimits limits = {});
  ~GsiServer();

  // The port the listener holds.
  std::uint16_t bound_port() const { return bound_port_; }
  // Runs the server on its own thread until it is shut down or serving fails.
  void start();
  // Thread-safe and idempotent.
  void shutdown();
  // Ready once the server thread has ended.
  std::shared_future<void> finished() const { return finished_; }

  struct Impl;

 private:
  GsiServer() = default;
  std::unique_ptr<Impl> impl_;
  std::uint16_t bound_port_ = 0;
  std::promise<void> done_;
  std::shared_future<void> finished_;
};

}  // namespace velq::gsi
