// The game-state HTTP server: Boost.Beast on 127.0.0.1, on a thread and io_context of its own so
// that blocking work elsewhere cannot stall it. One route, POST "/", gated by Host and Origin, a
// JSON content type, a 2 MiB body limit and a JSON parse; everything that passes reaches the post
// handler and is answered 200 "OK". Shutdown is graceful: stop accepting, close the listener,
// close idle connections, let a request in hand finish.
//
// Bounded against local clients that hold connections open: at most 32 connections (at the cap
// a new one takes the place of the oldest connection that has no request begun, or is closed at
// once when every connection is inside a request), 10 s to send a request's header and body, 30 s
// of keep-alive idleness. A request that cannot be parsed, or that carries two Host headers, is
// answered 400 before the close. Binding raises the process's soft open-file limit to its hard
// limit.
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
  std::size_t max_connections = 32;
  // From the connection's first byte of a request (or its accept) to the end of the body.
  std::chrono::milliseconds request_deadline{10'000};
  // A keep-alive connection waiting for its next request.
  std::chrono::milliseconds idle_timeout{30'000};
};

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
