// Kept in its own translation unit: Beast is slow to compile.
#include <utility>  // before Asio: g++ 12 needs std::exchange declared first

#include "net/ws.hpp"

#include <variant>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/x509v3.h>

#include "net/tls.hpp"
#include "net/url.hpp"

namespace velq::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = beast::error_code;

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Holds all connection state behind one heap pointer, so moving a WsClient leaves the addresses
// that the stream and handlers refer to unchanged. Members are destroyed in reverse order: the
// stream goes before the TLS context and the io_context it was built on.
struct WsClient::Impl {
  asio::io_context ioc;
  std::unique_ptr<asio::ssl::context> ssl_ctx;
  // Starts as a null PlainWs pointer. connect() fills it once TCP (and TLS for wss) is up, and
  // visit() dereferences it unchecked, so visit() must not run before that.
  std::variant<std::unique_ptr<PlainWs>, std::unique_ptr<TlsWs>> ws;
  WsOptions options;
  std::string url;
  beast::flat_buffer buffer;

  // Set by the completion handler through finish() and cleared by run() on its way out, ready for
  // the next operation. This allows one operation at a time.
  bool done = false;
  // Runs the io_context until the operation just started completes (its handler calls finish()).
  // Timers of the websocket layer may stay armed, so running until idle could wait for them.
  void run() {
    // An io_context that ran out of work stays stopped and run_one() would return 0 at once, so
    // each run has to restart it.
    ioc.restart();
    while (!done && ioc.run_one() > 0) {
    }
    done = false;
  }
  void finish() { done = true; }

  // Hands the callback the stream itself, so one generic lambda serves both plain and TLS
  // connections.
  template <class F>
  decltype(auto) visit(F&& f) {
    return std::visit([&](auto& p) -> decltype(auto) { return f(*p); }, ws);
  }

  // The fallback kind names the phase that failed; a time-out or a peer close overrides it
  // whatever the phase. A read ended by close code 1000 thus becomes Kind::closed, with " (code
  // 1000)" appended to the message.
  WsError error(const error_code& ec, WsError::Kind fallback, std::string_view doing) {
    WsError e;
    e.kind = fallback;
    if (ec == beast::error::timeout) e.kind = WsError::Kind::timeout;
    if (ec == websocket::error::closed) {
      e.kind = WsError::Kind::closed;
      // Beast keeps the peer's close frame on the stream. A frame without a code reads as
      // close_code::none and leaves close_code empty.
      visit([&](auto& s) {
        const auto& r = s.reason();
        if (r.code != websocket::close_code::none) e.close_code = int(r.code);
        e.close_reason = std::string(r.reason.data(), r.reason.size());
      });
    }
    e.message = fmt::format("{} ({}): {}", doing, url, ec.message());
    if (e.close_code) e.message += fmt::format(" (code {})", *e.close_code);
    return e;
  }
};

WsClient::WsClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WsClient::WsClient(WsClient&&) noexcept = default;
WsClient& WsClient::operator=(WsClient&&) noexcept = default;
WsClient::~WsClient() = default;

namespace {

WsError setup_error(std::string msg) { return WsError{WsError::Kind::setup, std::move(msg), std::nullopt, {}}; }

template <class Stream>
void decorate(Stream& ws, const WsOptions& o, std::string host_header) {
  // The decorator stays stored in the stream and runs when the upgrade request is built, so it
  // owns copies of its data. set() replaces a field of the same name: a caller's Host header wins
  // over host_header, and of two equal names the later one stays.
  ws.set_option(websocket::stream_base::decorator(
      [headers = o.headers, host_header = std::move(host_header)](websocket::request_type& req) {
        req.set(beast::http::field::host, host_header);
        for (const auto& h : headers) req.set(h.name, h.value);
      }));
}

template <class Stream>
void set_ws_timeouts(Stream& ws, const WsOptions& o) {
  websocket::stream_base::timeout t{};
  t.handshake_timeout = o.connect_timeout.count() > 0
                            ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(o.connect_timeout)
                            : websocket::stream_base::none();
  t.idle_timeout = o.read_timeout.count() > 0
                       ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(o.read_timeout)
                       : websocket::stream_base::none();
  // With keep-alive pings on, a silent peer's pongs would count as activity, and read_timeout
  // would no longer limit the silence.
  t.keep_alive_pings = false;
  ws.set_option(t);
}

}  // namespace

WsResult<WsClient> WsClient::connect(std::string_view url_text, WsOptions options) {
  auto parsed = parse_url(url_text);
  if (!parsed) return std::unexpected(setup_error(fmt::format("invalid WebSocket address: {}", parsed.error())));
  const Url& u = *parsed;
  if (u.scheme != "ws" && u.scheme != "wss") return std::unexpected(setup_error("WebSocket address must be ws or wss"));
  // A line break inside a name or value would split it into extra header lines of the upgrade
  // request, so such input fails before any connection is made.
  for (const auto& h : options.headers)
    for (char c : h.name + h.value)
      if (c == '\r' || c == '\n' || c == '\0') return std::unexpected(setup_error("header contains a line break"));
  const bool tls = u.scheme == "wss";
  if (tls && !installed_tls_policy()) return std::unexpected(setup_error("TLS policy not installed"));

  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->url = u.href();
  // Refers to the moved-to copy; the options parameter has been emptied by now.
  const WsOptions& o = impl->options;
  std::string host = *u.host;
  // The resolver and the certificate check want a bare IPv6 address: "[::1]" becomes "::1". The
  // Host header below keeps the brackets.
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  const std::uint16_t port = u.port_or_default();
  const std::string host_header = u.port ? fmt::format("{}:{}", *u.host, *u.port) : *u.host;

  // Where to connect: the seam may send this host:port to loopback; names and checks stay the same.
  std::string connect_host = host;
  std::uint16_t connect_port = port;
  if (auto lp = o.seam.redirect(host, port)) {
    connect_host = "127.0.0.1";
    connect_port = *lp;
  }

  error_code ec;
  tcp::resolver resolver(impl->ioc);
  auto endpoints = resolver.resolve(connect_host, std::to_string(connect_port), ec);
  if (ec) return std::unexpected(impl->error(ec, WsError::Kind::connect, "error resolving WebSocket host"));

  // Tries the resolved endpoints under one deadline. The deadline stays armed on the TCP stream,
  // so for wss the TLS handshake shares it. Capturing by reference works because run() returns
  // after the handler has been called.
  auto connect_tcp = [&](beast::tcp_stream& s) {
    if (o.connect_timeout.count() > 0) s.expires_after(o.connect_timeout);
    s.async_connect(endpoints, [&](error_code e, const tcp::endpoint&) {
      ec = e;
      impl->finish();
    });
    impl->run();
  };

  if (tls) {
    impl->ssl_ctx = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    // Must come before the stream is created: an SSL object takes over its context's settings at
    // creation, and later changes to the context would not reach it.
    if (auto r = apply_tls_policy(impl->ssl_ctx->native_handle(), o.seam); !r)
      return std::unexpected(setup_error(r.error()));
    auto ws = std::make_unique<TlsWs>(impl->ioc, *impl->ssl_ctx);
    SSL* ssl = ws->next_layer().native_handle();
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // Rejects certificate names such as "w*.files.test"; a whole-label "*.files.test" still
    // matches.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
      // A name, not an address literal: verify it and send it as SNI.
      ERR_clear_error();
      if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0) != 1 || SSL_set_tlsext_host_name(ssl, host.c_str()) != 1)
        return std::unexpected(setup_error("cannot set the host name to verify"));
    }
    connect_tcp(beast::get_lowest_layer(*ws));
    if (ec) return std::unexpected(impl->error(ec, WsError::Kind::connect, "error connecting to WebSocket server"));
    ws->next_layer().async_handshake(asio::ssl::stream_base::client, [&](error_code e) {
      ec = e;
      impl->finish();
    });
    impl->run();
    if (ec)
      return std::unexpected(impl->error(ec, WsError::Kind::handshake, "TLS handshake with WebSocket server failed"));
    // Stored after the handshake has succeeded. On the earlier error returns the local stream is
    // destroyed before impl, and so before the io_context it uses.
    impl->ws = std::move(ws);
  } else {
    auto ws = std::make_unique<PlainWs>(impl->ioc);
    connect_tcp(beast::get_lowest_layer(*ws));
    if (ec) return std::unexpected(impl->error(ec, WsError::Kind::connect, "error connecting to WebSocket server"));
    impl->ws = std::move(ws);
  }

  websocket::response_type response;
  impl->visit([&](auto& ws) {
    // Left armed, the connect deadline would later cut off an established connection.
    beast::get_lowest_layer(ws).expires_never();  // the websocket timeouts take over
    set_ws_timeouts(ws, o);
    decorate(ws, o, host_header);
    ws.async_handshake(response, host_header, u.target(), [&](error_code e) {
      ec = e;
      impl->finish();
    });
    impl->run();
  });
  if (ec) {
    auto e = impl->error(ec, WsError::Kind::handshake, "WebSocket upgrade failed");
    // A server that refuses with 403 adds " (HTTP status 403)" to the message. 101 is left out
    // because the HTTP part of the upgrade was then accepted.
    if (response.result_int() != 0 && response.result_int() != 101)
      e.message += fmt::format(" (HTTP status {})", response.result_int());
    return std::unexpected(std::move(e));
  }
  return WsClient(std::move(impl));
}

WsResult<void> WsClient::send_text(std::string_view text) {
  error_code ec;
  impl_->visit([&](auto& ws) {
    // The message type sticks to the stream, so each send sets it; otherwise text sent after
    // send_binary() would go out as binary.
    ws.text(true);
    ws.async_write(asio::buffer(text.data(), text.size()), [&](error_code e, std::size_t) {
      ec = e;
      impl_->finish();
    });
    impl_->run();
  });
  if (ec) return std::unexpected(impl_->error(ec, WsError::Kind::io, "error sending WebSocket message"));
  return {};
}

WsResult<void> WsClient::send_binary(std::string_view bytes) {
  error_code ec;
  impl_->visit([&](auto& ws) {
    ws.binary(true);
    ws.async_write(asio::buffer(bytes.data(), bytes.size()), [&](error_code e, std::size_t) {
      ec = e;
      impl_->finish();
    });
    impl_->run();
  });
  if (ec) return std::unexpected(impl_->error(ec, WsError::Kind::io, "error sending WebSocket message"));
  return {};
}

WsResult<WsMessage> WsClient::receive() {
  error_code ec;
  WsMessage m;
  // async_read appends to the buffer, so the previous message has to be dropped first.
  impl_->buffer.clear();
  impl_->visit([&](auto& ws) {
    ws.async_read(impl_->buffer, [&](error_code e, std::size_t) {
      ec = e;
      impl_->finish();
    });
    impl_->run();
    // Describes the message just read, so it is asked after run(). On failure the value is
    // discarded with m.
    m.binary = ws.got_binary();
  });
  if (ec) return std::unexpected(impl_->error(ec, WsError::Kind::io, "error reading WebSocket message"));
  m.data = beast::buffers_to_string(impl_->buffer.data());
  return m;
}

WsResult<void> WsClient::close(std::optional<int> code) {
  error_code ec;
  websocket::close_reason reason;
  // With close_code::none the close frame goes out with an empty body.
  reason.code = code ? websocket::close_code(*code) : websocket::close_code::none;
  impl_->visit([&](auto& ws) {
    ws.async_close(reason, [&](error_code e) {
      ec = e;
      impl_->finish();
    });
    impl_->run();
  });
  // These errors mean the peer has already closed or dropped the connection, which is the state
  // the caller wanted. Others, such as a time-out, are still reported.
  if (ec && ec != websocket::error::closed && ec != asio::error::eof && ec != asio::ssl::error::stream_truncated)
    return std::unexpected(impl_->error(ec, WsError::Kind::io, "error closing WebSocket"));
  return {};
}

}  // namespace velq::net
