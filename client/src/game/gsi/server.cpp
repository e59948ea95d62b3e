#include "game/gsi/server.hpp"
#include "base/ascii.hpp"

#include <pthread.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace velq::gsi {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

std::string_view sv(beast::string_view v) { return {v.data(), v.size()}; }

using ascii::iequals;

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool is_json_content_type(std::string_view value) {
  std::string_view mime = trim_ows(value.substr(0, value.find(';')));
  const auto slash = mime.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view type = mime.substr(0, slash);
  const std::string_view subtype = mime.substr(slash + 1);
  if (!iequals(type, "application") || subtype.empty()) return false;
  if (iequals(subtype, "json")) return true;
  return subtype.size() > 5 && iequals(subtype.substr(subtype.size() - 5), "+json");
}

bool is_allowed_host(std::string_view host, std::uint16_t port) {
  auto loopback_name = [](std::string_view name) { return name == "127.0.0.1" || iequals(name, "localhost"); };
  // Clients leave the default port out of the header.
  if (port == 80 && loopback_name(host)) return true;
  const std::string suffix = fmt::format(":{}", port);
  if (!host.ends_with(suffix)) return false;
  return loopback_name(host.substr(0, host.size() - suffix.size()));
}

struct GsiServer::Impl {
  class Connection;

  Impl(PostHandler h) : on_post(std::move(h)) {}

  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer retry{io};
  PostHandler on_post;
  std::uint16_t port = 0;
  bool stopping = false;
  std::vector<std::weak_ptr<Connection>> connections;

  void accept();
  void do_shutdown();
};

class GsiServer::Impl::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Impl& server, tcp::socket s)
      : server_(server), socket_(std::move(s)), linger_(socket_.get_executor()), deadline_(socket_.get_executor()) {}

  void read_next() {
    busy_ = false;
    if (server_.stopping) return close();
    parser_.emplace();
    parser_->body_limit(kMaxBodyBytes);
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_request(ec); });
  }

  // On shutdown: closes the connection unless a request has begun to arrive or is being answered;
  // that one gets a few seconds to finish, and the connection closes after its reply.
  void stop_when_idle() {
    const bool in_hand = busy_ || buffer_.size() > 0 || (parser_ && parser_->got_some());
    if (!in_hand) return close();
    deadline_.expires_after(std::chrono::seconds(5));
    deadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->close();
    });
  }

 private:
  void close() {
    deadline_.cancel();
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  // After a reply that leaves request bytes unread: stop sending, discard what the client still
  // sends for a short while, then close, so the client gets to read the reply instead of a reset.
  void linger_close() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    linger_.expires_after(std::chrono::seconds(1));
    linger_.async_wait([self = shared_from_this()](beast::error_code) { self->close(); });
    discard();
  }
  void discard() {
    socket_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->linger_.cancel();
        return self->close();
      }
      self->discard();
    });
  }

  // The whole request is read before the gates run, so a refused request leaves the connection
  // reusable; a body over the limit stops the read at once (its Content-Length or its size).
  void on_request(beast::error_code ec) {
    // A Content-Length over the limit fails the read at the end of the header, before the parser
    // calls the header done; the fields are there all the same.
    const bool too_large = ec == http::error::body_limit;
    if (ec && !too_large && !parser_->is_header_done()) return close();
    busy_ = true;
    const auto& req = parser_->get();

    const auto host = req.find(http::field::host);
    if (host == req.end() || !is_allowed_host(sv(host->value()), server_.port))
      return reply(http::status::forbidden, "Forbidden: unexpected Host header");
    if (req.find(http::field::origin) != req.end())
      return reply(http::status::forbidden, "Forbidden: cross-origin requests are not accepted");

    const std::string_view target = sv(req.target());
    if (target.substr(0, target.find('?')) != "/") return reply(http::status::not_found, "");
    if (req.method() != http::verb::post) return reply(http::status::method_not_allowed, "", true);

    const auto ct = req.find(http::field::content_type);
    if (ct == req.end() || !is_json_content_type(sv(ct->value())))
      return reply(http::status::unsupported_media_type, "Expected request with `Content-Type: application/json`");
    if (too_large)
      return reply(http::status::payload_too_large, "Failed to buffer the request body: length limit exceeded");
    if (ec) return reply(http::status::bad_request, "Failed to buffer the request body: " + ec.message());

    const std::string& body = req.body();
    Json value = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
      auto parsed = json::parse(body);  // again, for the reader's message
      return reply(http::status::bad_request, "Failed to parse the request body as JSON: " +
                                                  (parsed ? std::string("invalid JSON") : parsed.error()));
    }
    try {
      server_.on_post(value);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[GSI] handler failed: %s\n", e.what());
    }
    reply(http::status::ok, "OK");
  }

  // Sends a reply; the connection carries another request only when this one was read whole.
  void reply(http::status status, std::string body, bool allow_post = false) {
    const bool keep = parser_->is_done() && parser_->get().keep_alive() && !server_.stopping;
    res_ = {};
    res_.version(parser_->get().version() == 10 ? 10 : 11);
    res_.result(status);
    if (allow_post) res_.set(http::field::allow, "POST");
    if (!body.empty()) res_.set(http::field::content_type, "text/plain; charset=utf-8");
    res_.body() = std::move(body);
    res_.keep_alive(keep);
    res_.prepare_payload();
    const bool unread = !parser_->is_done();
    http::async_write(socket_, res_, [self = shared_from_this(), keep, unread](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      if (!keep) return unread ? self->linger_close() : self->close();
      self->read_next();
    });
  }

  Impl& server_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> res_;
  asio::steady_timer linger_;
  asio::steady_timer deadline_;
  std::array<char, 16 * 1024> scratch_;
  bool busy_ = false;
};

void GsiServer::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (stopping || ec == asio::error::operation_aborted) return;
    if (ec) {
      const int v = ec.value();
      if (ec.category() == asio::error::get_system_category() &&
          (v == EMFILE || v == ENFILE || v == ENOBUFS || v == ENOMEM || v == ECONNABORTED || v == EINTR)) {
        retry.expires_after(std::chrono::milliseconds(50));
        retry.async_wait([this](beast::error_code e) {
          if (!e && !stopping) accept();
        });
        return;
      }
      std::fprintf(stderr, "[GSI] 服务器关闭: %s\n", ec.message().c_str());
      do_shutdown();
      return;
    }
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto conn = std::make_shared<Connection>(*this, std::move(socket));
    std::erase_if(connections, [](const std::weak_ptr<Connection>& w) { return w.expired(); });
    connections.push_back(conn);
    conn->read_next();
    accept();
  });
}

void GsiServer::Impl::do_shutdown() {
  if (stopping) return;
  stopping = true;
  beast::error_code ignored;
  acceptor.close(ignored);
  retry.cancel();
  for (auto& w : connections)
    if (auto c = w.lock()) c->stop_when_idle();
  connections.clear();
}

Result<std::shared_ptr<GsiServer>> GsiServer::bind(std::uint16_t port, PostHandler on_post) {
  std::shared_ptr<GsiServer> server(new GsiServer());
  server->impl_ = std::make_unique<Impl>(std::move(on_post));
  server->finished_ = server->done_.get_future().share();
  Impl& im = *server->impl_;
  const tcp::endpoint ep(asio::ip::address_v4::loopback(), port);
  beast::error_code ec;
  im.acceptor.open(ep.protocol(), ec);
  if (!ec) im.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) im.acceptor.bind(ep, ec);
  if (!ec) im.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Err(ec.message());
  const auto local = im.acceptor.local_endpoint(ec);
  if (ec) return Err(ec.message());
  server->bound_port_ = local.port();
  im.port = server->bound_port_;
  return server;
}

GsiServer::~GsiServer() = default;

void GsiServer::start() {
  impl_->accept();
  std::thread([self = shared_from_this()] {
    ::pthread_setname_np(::pthread_self(), "velq-gsi");
    try {
      self->impl_->io.run();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[GSI] 服务器关闭: %s\n", e.what());
    }
    self->done_.set_value();
  }).detach();
}

void GsiServer::shutdown() {
  asio::post(impl_->io, [im = impl_.get()] { im->do_shutdown(); });
}

}  // namespace velq::gsi
