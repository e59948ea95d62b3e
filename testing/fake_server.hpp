// Scripted fake servers on 127.0.0.1 for tests: HTTPS or plain HTTP, WebSocket (wss or ws) on the same
// port, and a recording proxy. Each records what it received; handlers answer per script.
//
// FakeServer: routes by method and path (the target without its query); unmatched requests get 404.
// A Reply may be chunked, delayed, cut off after N body bytes, or stall until the server stops.
// WebSocket routes run a script against a WsPeer in the connection's own thread.
//
//   auto& pki = TestPki::shared();
//   auto srv = FakeServer::start({.cert = pki.leaf({"files.test"})});
//   srv->on("GET", "/brelmondix/latest.json", [](const RecordedRequest&) {
//     return Reply{.status = 200, .headers = {{"Content-Type", "application/json"}}, .body = R"({"version":"9.0.0"})"};
//   });
//   net::HttpSeam seam{.extra_ca_file = pki.ca_file(), .connect_to = {{"files.test", 443, srv->port()}}};
//   ... srv->requests().size() ...
//
//   auto proxy = RecordingProxy::start();
//   setenv("https_proxy", proxy->url().c_str(), 1);   // later: EXPECT_EQ(proxy->connections(), 0u);
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "net/http.hpp"
#include "testing/pki.hpp"

namespace velq::fakes {

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path, query (and whatever else the client put there)
  std::string path;    // target up to '?' or '#'
  std::vector<net::Header> headers;
  std::string body;
  std::optional<std::string> header(std::string_view name) const;
};

struct Reply {
  int status = 200;
  std::string reason;  // empty: the standard phrase
  std::vector<net::Header> headers;
  std::string body;
  bool chunked = false;                   // Transfer-Encoding: chunked instead of Content-Length
  std::chrono::milliseconds delay{0};     // wait before the head
  std::optional<std::size_t> drop_after;  // send this many body bytes, then drop the connection
  bool stall_after_head = false;          // send the head, then nothing until the server stops
  bool body_for_head_only = false;        // set by the server for HEAD requests
};

using Handler = std::function<Reply(const RecordedRequest&)>;

// One end of a server-side WebSocket connection.
class WsPeer {
 public:
  struct Frame {
    int opcode = 0;  // 1 text, 2 binary, 8 close, 9 ping, 10 pong
    std::string payload;
    bool is_close() const { return opcode == 8; }
    std::optional<int> close_code() const;  // for close frames with a code
  };
  virtual ~WsPeer() = default;
  // The next frame from the client, or nothing when the connection ended.
  virtual std::optional<Frame> receive() = 0;
  // The next text or binary message; answers pings, skips pongs; nothing at a close or the end.
  std::optional<Frame> receive_message();
  virtual bool send(int opcode, std::string_view payload) = 0;
  bool send_text(std::string_view s) { return send(1, s); }
  bool send_binary(std::string_view s) { return send(2, s); }
  bool send_ping(std::string_view s) { return send(9, s); }
  // A close frame, with a code (and reason) or without any.
  bool send_close(std::optional<int> code = std::nullopt, std::string_view reason = {});
  // Ends the TCP connection at once, without a close frame.
  virtual void drop() = 0;
  const RecordedRequest& handshake() const { return handshake_; }

 protected:
  RecordedRequest handshake_;
};

using WsScript = std::function<void(WsPeer&)>;

class FakeServer {
 public:
  struct Options {
    bool tls = true;
    CertFiles cert;  // required with tls
    // Limit the server to TLS 1.2 with exactly these OpenSSL ciphers (to test a client's policy).
    std::optional<std::string> tls12_only_ciphers;
  };
  static Result<std::unique_ptr<FakeServer>> start(Options options);
  ~FakeServer();  // stops: closes the listener and every connection, joins all threads

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:PORT" or "http://...".
  std::string origin() const;

  void on(std::string method, std::string path, Handler handler);
  void on_websocket(std::string path, WsScript script);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // Connections accepted, including ones that failed the TLS handshake.
  std::size_t connection_count() const { return connections_.load(); }

  struct Impl;

 private:
  FakeServer() = default;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  std::atomic<std::size_t> connections_{0};
};

// A TCP listener that only records who connected and what they sent first, then closes.
class RecordingProxy {
 public:
  static Result<std::unique_ptr<RecordingProxy>> start();
  ~RecordingProxy();
  std::uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::size_t connections() const { return count_.load(); }
  std::vector<std::string> first_lines() const;

 private:
  RecordingProxy() = default;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<std::size_t> count_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::thread thread_;
};

// Installs the process TLS policy once; call it in tests before building a client.
void ensure_tls();

}  // namespace velq::fakes
