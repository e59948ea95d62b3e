#include "game/gsi/server.hpp"
#include "base/ascii.hpp"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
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

void raise_open_file_limit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= lim.rlim_max) return;
  lim.rlim_cur = lim.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &lim);
}

std::size_t connection_cap_for(std::uint64_t open_file_limit) {
  constexpr std::uint64_t kReserve = 256, kMin = 32, kMax = 512;
  const std::uint64_t share = open_file_limit > kReserve ? (open_file_limit - kReserve) / 4 : 0;
  return static_cast<std::size_t>(std::clamp(share, kMin, kMax));
}

std::size_t default_connection_cap() {
  raise_open_file_limit();
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return connection_cap_for(0);
  return connection_cap_for(lim.rlim_cur == RLIM_INFINITY ? ~std::uint64_t(0) : std::uint64_t(lim.rlim_cur));
}

struct GsiServer::Impl {
  class Connection;

  Impl(PostHandler h, ServerLimits l) : on_post(std::move(h)), limits(l) {}

  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer retry{io};
  PostHandler on_post;
  ServerLimits limits;
  std::uint16_t port = 0;
  bool stopping = false;
  std::vector<std::shared_ptr<Connection>> connections;  // open ones, oldest first

  void accept();
  // Whether a new connection may be served: below the cap, or once the oldest idle one is closed.
  bool make_room();
  void do_shutdown();
};

class GsiServer::Impl::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Impl& server, tcp::socket s) : server_(server), socket_(std::move(s)), timer_(socket_.get_executor()) {}

  // A fresh connection: its first request's header must arrive within the header time-out.
  void start() {
    arm(server_.limits.header_timeout);
    wait_for_request(false);
  }

  bool closed() const { return closed_; }
  // Has completed a valid request (answered 200).
  bool proven() const { return proven_; }
  // Read whole and being answered: never evicted.
  bool busy() const { return busy_; }
  std::chrono::steady_clock::time_point last_used() const { return last_used_; }
  // No request begun: no byte of one has arrived (the socket has not turned readable since the
  // last reply, and nothing waits in it) and none is being answered.
  bool idle() {
    if (closed_ || busy_ || begun_ || buffer_.size() > 0) return false;
    beast::error_code ec;
    return socket_.available(ec) == 0 && !ec;
  }

  // On shutdown: closes the connection unless a request has begun to arrive or is being answered;
  // that one gets a few seconds to finish, and the connection closes after its reply.
  void stop_when_idle() {
    if (closed_) return;
    if (idle()) return close();
    arm(std::chrono::seconds(5));
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    timer_.cancel();
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

 private:
  // Closes the connection when `d` passes, unless the deadline is set again or dropped first.
  void arm(std::chrono::steady_clock::duration d) { arm_at(std::chrono::steady_clock::now() + d); }
  // A later deadline is only recorded: the pending wait checks it when it ends and waits on, so
  // moving the body deadline out on every read costs no timer operation.
  void arm_at(std::chrono::steady_clock::time_point t) {
    deadline_ = t;
    if (waiting_ && timer_.expiry() <= t) return;
    wait_until(t);
  }
  void wait_until(std::chrono::steady_clock::time_point t) {
    waiting_ = true;
    timer_.expires_at(t);  // a pending wait ends as cancelled, or is told apart by its generation
    timer_.async_wait([self = shared_from_this(), gen = ++timer_gen_](beast::error_code ec) {
      if (gen != self->timer_gen_) return;
      self->waiting_ = false;
      if (ec || self->closed_) return;
      if (std::chrono::steady_clock::now() < self->deadline_) return self->wait_until(self->deadline_);
      self->close();
    });
  }
  void disarm() {
    ++timer_gen_;
    waiting_ = false;
    timer_.cancel();
  }

  // After a reply on a kept connection: wait (up to the idle time-out) for the next request's
  // first byte, then give that request's header the header time-out.
  void read_next() {
    busy_ = false;
    begun_ = false;
    if (server_.stopping) return close();
    if (buffer_.size() > 0) return begin_request(true);  // pipelined bytes are already here
    arm(server_.limits.idle_timeout);
    wait_for_request(true);
  }

  // Reading starts once the socket turns readable, so a connection counts as idle exactly until
  // its request's first byte (or its close) arrives.
  void wait_for_request(bool rearm) {
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this(), rearm](beast::error_code ec) {
      if (self->closed_) return;
      if (ec) return self->close();
      self->begin_request(rearm);
    });
  }

  void begin_request(bool rearm) {
    begun_ = true;
    if (rearm) arm(server_.limits.header_timeout);
    parser_.emplace();
    parser_->body_limit(kMaxBodyBytes);
    http::async_read_header(socket_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (self->closed_) return;
      if (!ec) ec = self->parse_buffered();
      if (ec || self->parser_->is_done()) return self->on_request(ec);
      self->body_start_ = std::chrono::steady_clock::now();
      self->body_bytes_ = 0;
      self->arm_body_deadline();
      self->read_body();
    });
  }

  // Body bytes that came with the header, parsed without another read (most posts end here).
  beast::error_code parse_buffered() {
    beast::error_code ec;
    parser_->eager(true);
    while (buffer_.size() > 0 && !parser_->is_done()) {
      const std::size_t n = parser_->put(buffer_.data(), ec);
      buffer_.consume(n);
      if (ec == http::error::need_more) return {};
      if (ec || n == 0) break;
    }
    return ec;
  }

  // The body's deadline moves out by one second for each `body_min_rate` bytes received.
  void arm_body_deadline() {
    const auto& l = server_.limits;
    const auto earned = l.body_min_rate == 0
                            ? std::chrono::steady_clock::duration::zero()
                            : std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(double(body_bytes_) / double(l.body_min_rate)));
    arm_at(body_start_ + l.body_timeout + earned);
  }

  void read_body() {
    http::async_read_some(socket_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (self->closed_) return;
      if (ec || self->parser_->is_done()) return self->on_request(ec);
      self->body_bytes_ += n;
      self->arm_body_deadline();
      self->read_body();
    });
  }

  // After a reply that leaves request bytes unread: stop sending, discard what the client still
  // sends for a short while, then close, so the client gets to read the reply instead of a reset.
  void linger_close() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    arm(std::chrono::seconds(1));
    discard();
  }
  void discard() {
    socket_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->discard();
    });
  }

  // The whole request is read before the gates run, so a refused request leaves the connection
  // reusable; a body over the limit stops the read at once (its Content-Length or its size).
  void on_request(beast::error_code ec) {
    if (closed_) return;  // the deadline passed, or the server closed the connection
    disarm();
    // A Content-Length over the limit fails the read at the end of the header, before the parser
    // calls the header done; the fields are there all the same.
    const bool too_large = ec == http::error::body_limit;
    busy_ = true;
    if (ec && !too_large && !parser_->is_header_done()) {
      // The peer went away (or the socket failed): nothing to answer. A request that is not HTTP
      // is told so before the close.
      const bool peer_gone = ec.category() != http::make_error_code(http::error::body_limit).category() ||
                             ec == http::error::end_of_stream || ec == http::error::partial_message;
      if (peer_gone) return close();
      return reply(http::status::bad_request, "Bad Request: " + ec.message());
    }
    const auto& req = parser_->get();

    if (req.count(http::field::host) > 1)
      return reply(http::status::bad_request, "Bad Request: duplicate Host header", false, /*close_after=*/true);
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
    proven_ = true;
    reply(http::status::ok, "OK");
  }

  // Sends a reply; the connection carries another request only when this one was read whole.
  void reply(http::status status, std::string body, bool allow_post = false, bool close_after = false) {
    last_used_ = std::chrono::steady_clock::now();
    const bool keep = !close_after && parser_->is_done() && parser_->get().keep_alive() && !server_.stopping;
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
  asio::steady_timer timer_;  // the header or body deadline, the idle time-out, or the linger at close
  std::chrono::steady_clock::time_point deadline_{};
  std::uint64_t timer_gen_ = 0;
  bool waiting_ = false;
  std::chrono::steady_clock::time_point body_start_{};
  std::chrono::steady_clock::time_point last_used_{};
  std::size_t body_bytes_ = 0;
  std::array<char, 16 * 1024> scratch_;
  bool busy_ = false;
  bool begun_ = false;
  bool closed_ = false;
  bool proven_ = false;
};

bool GsiServer::Impl::make_room() {
  std::erase_if(connections, [](const std::shared_ptr<Connection>& c) { return c->closed(); });
  if (connections.size() < limits.max_connections) return true;
  // Connections are kept oldest first. Unproven ones go first, those with no request begun before
  // those inside one; then the least recently used proven one with no request begun.
  auto evict = [&](std::vector<std::shared_ptr<Connection>>::iterator it) {
    (*it)->close();
    connections.erase(it);
    return true;
  };
  auto unproven_idle = connections.end(), unproven_begun = connections.end(), proven_idle = connections.end();
  for (auto it = connections.begin(); it != connections.end(); ++it) {
    Connection& c = **it;
    if (c.busy()) continue;
    const bool idle = c.idle();
    if (!c.proven()) {
      if (idle && unproven_idle == connections.end()) unproven_idle = it;
      if (!idle && unproven_begun == connections.end()) unproven_begun = it;
    } else if (idle && (proven_idle == connections.end() || c.last_used() < (*proven_idle)->last_used())) {
      proven_idle = it;
    }
  }
  if (unproven_idle != connections.end()) return evict(unproven_idle);
  if (unproven_begun != connections.end()) return evict(unproven_begun);
  if (proven_idle != connections.end()) return evict(proven_idle);
  return false;
}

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
    if (!make_room()) {
      socket.close(ignored);  // every connection is a proven one inside a request: refused
    } else {
      socket.set_option(tcp::no_delay(true), ignored);
      auto conn = std::make_shared<Connection>(*this, std::move(socket));
      connections.push_back(conn);
      conn->start();
    }
    // The next accept waits its turn behind the handlers already queued, the poll for ready
    // sockets included: an accept chained at once completes at once while connections queue up,
    // and a stream of them would take the place of a new client's before its request is read.
    asio::post(io, [this] {
      if (!stopping) accept();
    });
  });
}

void GsiServer::Impl::do_shutdown() {
  if (stopping) return;
  stopping = true;
  beast::error_code ignored;
  acceptor.close(ignored);
  retry.cancel();
  for (auto& c : connections) c->stop_when_idle();
  connections.clear();
}

Result<std::shared_ptr<GsiServer>> GsiServer::bind(std::uint16_t port, PostHandler on_post, ServerLimits limits) {
  if (limits.max_connections == 0) limits.max_connections = default_connection_cap();  // raises the limit
  raise_open_file_limit();
  std::shared_ptr<GsiServer> server(new GsiServer());
  server->impl_ = std::make_unique<Impl>(std::move(on_post), limits);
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
