// WebSocket client (ws and wss) over Boost.Beast, with the process TLS policy, the host name verified,
// and the same test seam as the HTTP client. Blocking calls, each bounded by the client's time-outs; use
// one client from one thread at a time.
//
//   auto ws = WsClient::connect("wss://speech.example/api-ws/v1/inference",
//                               {.headers = {{"Authorization", "Bearer " + key}}});
//   if (!ws) return Errf("连接失败: {}", ws.error().message);
//   TRY(ws->send_text(R"({"header":{"action":"run-task"}})"));
//   auto msg = ws->receive();          // text or binary; a peer close is WsError::Kind::closed
//   ws->close();                       // a close frame without a code
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http.hpp"
#include "net/seam.hpp"

namespace velq::net {

struct WsOptions {
  std::chrono::milliseconds connect_timeout{10000};  // TCP connect, TLS and the upgrade, and the closing handshake
  std::chrono::milliseconds read_timeout{0};         // longest silence while receiving; 0: none
  std::vector<Header> headers;                       // added to the upgrade request
  HttpSeam seam;
};

struct WsMessage {
  bool binary = false;
  std::string data;
};

struct WsError {
  enum class Kind {
    setup,      // bad address, bad header, no TLS policy
    connect,    // name resolution or TCP
    handshake,  // TLS or the HTTP upgrade
    closed,     // the peer sent a close frame (code and reason below)
    timeout,
    io,  // the connection broke
  };
  Kind kind = Kind::io;
  std::string message;
  std::optional<int> close_code;  // with Kind::closed, when the peer's close frame had one
  std::string close_reason;
  operator std::string() const { return message; }
};

template <class T>
using WsResult = std::expected<T, WsError>;

class WsClient {
 public:
  static WsResult<WsClient> connect(std::string_view url, WsOptions options = {});
  WsClient(WsClient&&) noexcept;
  WsClient& operator=(WsClient&&) noexcept;
  ~WsClient();  // drops the connection without a closing handshake

  WsResult<void> send_text(std::string_view text);
  WsResult<void> send_binary(std::string_view bytes);
  // The next text or binary message; pings are answered inside.
  WsResult<WsMessage> receive();
  // Closing handshake: a close frame (with `code`, or without any code) and the peer's answer.
  WsResult<void> close(std::optional<int> code = std::nullopt);

 private:
  struct Impl;
  explicit WsClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velq::net
