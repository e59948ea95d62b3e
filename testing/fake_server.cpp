/*
 * Runs real HTTP, HTTPS and WebSocket exchanges on a loopback port, so that client code can be
 * tested over actual sockets. An acceptor thread gives each connection a worker, which parses
 * requests, records them, and answers from the registered handlers or hands the connection to a
 * WebSocket script. Replies can be delayed, stalled or cut short on purpose. One mutex guards the
 * routes, the recordings and the shutdown state; destruction wakes and joins every thread before
 * the descriptors are closed. RecordingProxy is a smaller listener that notes the start of what
 * each client sends and hangs up.
 */
#include "testing/fake_server.hpp"
#include "base/ascii.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <map>
#include <set>

#include <openssl/err.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>

#include "base/base64.hpp"
#include "net/tls.hpp"

namespace velq::fakes {

namespace {

using ascii::iequals;
// The result points into the argument, so callers copy it before the line it came from goes away.
std::string_view strip(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Returns the listening descriptor, which the caller then owns, and its port. The port in the
// zeroed address is 0, so the kernel picks a free one and getsockname reads it back; servers in
// parallel tests do not collide.
Result<std::pair<int, std::uint16_t>> listen_loopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Errf("socket: {}", std::strerror(errno));
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    // Saved first, because close may overwrite errno.
    std::string e = std::strerror(errno);
    ::close(fd);
    return Errf("listen: {}", e);
  }
  return std::pair{fd, ntohs(a.sin_port)};
}

// One accepted connection, plain or TLS.
struct Conn {
  int fd = -1;
  SSL* ssl = nullptr;
  std::string pending;  // bytes read past the last parsed item

  // The TLS close message needs the socket, so the session goes first and the descriptor last.
  ~Conn() {
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    if (fd >= 0) ::close(fd);
  }
  // End of stream and errors both come back as -1; callers treat either as the end of the
  // connection.
  long read_some(char* buf, std::size_t n) {
    if (ssl) {
      int r = SSL_read(ssl, buf, int(n));
      return r > 0 ? r : -1;
    }
    ssize_t r = ::recv(fd, buf, n, 0);
    return r > 0 ? long(r) : -1;
  }
  bool fill() {
    char buf[16384];
    long r = read_some(buf, sizeof buf);
    if (r <= 0) return false;
    pending.append(buf, std::size_t(r));
    return true;
  }
  // Serves bytes already buffered before reading more, since one read may bring the headers
  // together with part of the body. When the stream ends early, out is left untouched.
  bool read_exact(std::size_t n, std::string& out) {
    while (pending.size() < n)
      if (!fill()) return false;
    out = pending.substr(0, n);
    pending.erase(0, n);
    return true;
  }
  std::optional<std::string> read_line() {
    while (true) {
      auto p = pending.find("\r\n");
      if (p != std::string::npos) {
        std::string line = pending.substr(0, p);
        pending.erase(0, p + 2);
        return line;
      }
      // Stops a peer that never sends a line end from growing the buffer much beyond 1 MiB.
      if (pending.size() > (1u << 20) || !fill()) return std::nullopt;
    }
  }
  // Repeats until the whole view is sent, as one call may take only part of it. Empty input
  // succeeds without touching the socket.
  bool write_all(std::string_view s) {
    while (!s.empty()) {
      long w;
      if (ssl) {
        int r = SSL_write(ssl, s.data(), int(s.size()));
        w = r > 0 ? r : -1;
      } else {
        // The flag keeps a closed peer from raising SIGPIPE. SSL_write takes no such flag and
        // relies on the signal being ignored in FakeServer::start.
        ssize_t r = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
        w = r > 0 ? long(r) : -1;
      }
      if (w <= 0) return false;
      s.remove_prefix(std::size_t(w));
    }
    return true;
  }
};

// Proves to the client that its handshake was understood, as RFC 6455 lays down: the key as sent
// plus the fixed GUID, hashed with SHA-1. The raw 20-byte digest is encoded, not its hex form.
std::string ws_accept_key(const std::string& key) {
  std::string in = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(in.data()), in.size(), digest);
  return base64::encode(std::span<const std::uint8_t>(digest, sizeof digest));
}

}  // namespace

// Names match without regard to ASCII case; of repeated headers the first one wins.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& h : headers)
    if (iequals(h.name, name)) return h.value;
  return std::nullopt;
}

// The code is the first two payload bytes, high byte first: 03 E8 gives 1000. The casts matter
// because a plain char of E8 may be negative and would set the upper bits.
std::optional<int> WsPeer::Frame::close_code() const {
  if (opcode != 8 || payload.size() < 2) return std::nullopt;
  return (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]);
}

// Answers pings with their own payload and skips pongs, so a script sees data frames only. A close
// frame and a lost connection both give nullopt; a script that needs the close code calls receive
// instead.
std::optional<WsPeer::Frame> WsPeer::receive_message() {
  while (auto f = receive()) {
    if (f->opcode == 9) {
      send(10, f->payload);
      continue;
    }
    if (f->opcode == 10) continue;
    if (f->opcode == 8) return std::nullopt;
    return f;
  }
  return std::nullopt;
}

// Without a code the payload stays empty and the reason is not sent, because a reason may only
// follow a code.
bool WsPeer::send_close(std::optional<int> code, std::string_view reason) {
  std::string p;
  if (code) {
    p += char((*code >> 8) & 0xFF);
    p += char(*code & 0xFF);
    p += reason;
  }
  return send(8, p);
}

namespace {

// Reads and writes WebSocket frames on a connection it borrows; the Conn must outlive it.
class WsPeerImpl final : public WsPeer {
 public:
  WsPeerImpl(Conn& c, RecordedRequest hs) : c_(c) { handshake_ = std::move(hs); }
  std::optional<Frame> receive() override {
    std::string h;
    if (!c_.read_exact(2, h)) return std::nullopt;
    Frame f;
    // Keeps the opcode and drops the FIN bit, so each fragment is returned as a frame of its own.
    f.opcode = h[0] & 0x0F;
    const bool masked = h[1] & 0x80;
    std::uint64_t len = h[1] & 0x7F;
    std::string ext;
    // Lengths up to 125 sit in the second byte itself; 126 announces two more length bytes and 127
    // eight, high byte first.
    if (len == 126) {
      if (!c_.read_exact(2, ext)) return std::nullopt;
      len = (std::uint64_t(std::uint8_t(ext[0])) << 8) | std::uint8_t(ext[1]);
    } else if (len == 127) {
      if (!c_.read_exact(8, ext)) return std::nullopt;
      len = 0;
      for (char b : ext) len = (len << 8) | std::uint8_t(b);
    }
    // Checked before the payload is read, so a false length cannot make the buffer grow without
    // bound.
    if (len > (64u << 20)) return std::nullopt;
    std::string mask;
    if (masked && !c_.read_exact(4, mask)) return std::nullopt;
    if (!c_.read_exact(std::size_t(len), f.payload)) return std::nullopt;
    if (masked)
      for (std::size_t i = 0; i < f.payload.size(); ++i) f.payload[i] = char(f.payload[i] ^ mask[i % 4]);
    return f;
  }
  // Sends one final, unmasked frame, as a server must. A payload of 200 bytes gets the length
  // bytes 126, 0, 200; one of 65536 needs the eight-byte form.
  bool send(int opcode, std::string_view payload) override {
    std::string out;
    out += char(0x80 | (opcode & 0x0F));
    if (payload.size() < 126) {
      out += char(payload.size());
    } else if (payload.size() < 65536) {
      out += char(126);
      out += char((payload.size() >> 8) & 0xFF);
      out += char(payload.size() & 0xFF);
    } else {
      out += char(127);
      for (int i = 7; i >= 0; --i) out += char((std::uint64_t(payload.size()) >> (8 * i)) & 0xFF);
    }
    out.append(payload);
    return c_.write_all(out);
  }
  void drop() override {
    // Tells run_websocket to skip its gentle ending. The descriptor is only shut down here; Conn
    // still closes it.
    dropped = true;
    ::shutdown(c_.fd, SHUT_RDWR);
  }
  bool dropped = false;

 private:
  Conn& c_;
};

}  // namespace

// Holds the threads and all they share. The mutex guards stopping, both route maps, recorded,
// live_fds and workers; the context, the listening socket and the pipe are set before the acceptor
// starts and need no lock.
struct FakeServer::Impl {
  FakeServer* owner = nullptr;
  Options options;
  SSL_CTX* ctx = nullptr;
  int listen_fd = -1;
  int stop_pipe[2] = {-1, -1};
  std::thread acceptor;

  mutable std::mutex mutex;
  std::condition_variable stopped_cv;
  bool stopping = false;
  std::map<std::pair<std::string, std::string>, Handler> routes;
  std::map<std::string, WsScript> ws_routes;
  std::vector<RecordedRequest> recorded;
  std::set<int> live_fds;
  std::vector<std::thread> workers;

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
      // Ends blocking reads and writes in the workers. The descriptors are not closed here, since
      // each one belongs to its worker's Conn.
      for (int fd : live_fds) ::shutdown(fd, SHUT_RDWR);
    }
    stopped_cv.notify_all();
    // The acceptor waits in poll without a timeout, and this byte wakes it. It is joined before
    // the workers are collected, so that no new one can appear afterwards.
    if (stop_pipe[1] >= 0) (void)!::write(stop_pipe[1], "x", 1);
    if (acceptor.joinable()) acceptor.join();
    std::vector<std::thread> ws;
    {
      std::lock_guard lock(mutex);
      // Moved out under the lock but joined without it, because a finishing worker takes the same
      // mutex in serve and would otherwise deadlock.
      ws.swap(workers);
    }
    for (auto& t : ws) t.join();
    if (listen_fd >= 0) ::close(listen_fd);
    for (int fd : stop_pipe)
      if (fd >= 0) ::close(fd);
    if (ctx) SSL_CTX_free(ctx);
  }

  void accept_loop() {
    while (true) {
      pollfd p[2] = {{listen_fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[1].revents) return;
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // Counted at accept, so a connection whose TLS handshake later fails is included.
      owner->connections_++;
      std::lock_guard lock(mutex);
      // The destructor has already shut down the descriptors it knew of. A worker started now
      // could block on its client and hold up the join.
      if (stopping) {
        ::close(fd);
        return;
      }
      live_fds.insert(fd);
      workers.emplace_back([this, fd] { serve(fd); });
    }
  }

  // Blocks a worker until the server is destroyed. The predicate also covers a stop that came
  // before the wait.
  void wait_for_stop() {
    std::unique_lock lock(mutex);
    stopped_cv.wait(lock, [&] { return stopping; });
  }

  void serve(int fd) {
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    bool ok = true;
    if (ctx) {
      c->ssl = SSL_new(ctx);
      SSL_set_fd(c->ssl, fd);
      if (SSL_accept(c->ssl) != 1) {
        ERR_clear_error();
        // Freed and cleared here so that Conn does not attempt a TLS shutdown on a session that
        // was never set up.
        SSL_free(c->ssl);
        c->ssl = nullptr;
        ok = false;
      }
    }
    if (ok) handle_requests(*c);
    {
      std::lock_guard lock(mutex);
      // Taken off the list before the descriptor is closed. Otherwise the kernel could reuse the
      // number and the destructor would shut down an unrelated socket.
      live_fds.erase(fd);
    }
    c.reset();
    ERR_clear_error();
  }

  // Serves requests on one connection until the client leaves, the input is malformed, a reply
  // ends it or "Connection: close" is asked for. A request cut off midway is neither recorded nor
  // answered.
  void handle_requests(Conn& c) {
    while (true) {
      auto line = c.read_line();
      if (!line) return;
      if (line->empty()) continue;
      RecordedRequest req;
      {
        // "GET /a?b=1 HTTP/1.1" gives method GET, target /a?b=1 and path /a. A line with fewer
        // than two spaces ends the connection.
        auto sp1 = line->find(' ');
        auto sp2 = line->rfind(' ');
        if (sp1 == std::string::npos || sp2 == sp1) return;
        req.method = line->substr(0, sp1);
        req.target = line->substr(sp1 + 1, sp2 - sp1 - 1);
        req.path = req.target.substr(0, req.target.find_first_of("?#"));
      }
      while (true) {
        auto h = c.read_line();
        if (!h) return;
        if (h->empty()) break;
        auto colon = h->find(':');
        if (colon == std::string::npos) continue;
        req.headers.push_back({std::string(strip(std::string_view(*h).substr(0, colon))),
                               std::string(strip(std::string_view(*h).substr(colon + 1)))});
      }
      if (auto te = req.header("transfer-encoding"); te && iequals(*te, "chunked")) {
        while (true) {
          auto size_line = c.read_line();
          if (!size_line) return;
          std::size_t n = 0;
          // The size is hexadecimal, and parsing stops at the first other character, so a chunk
          // extension after ";" is ignored.
          if (std::sscanf(size_line->c_str(), "%zx", &n) != 1 || n > (64u << 20)) return;
          std::string chunk;
          // The two extra bytes are the CRLF after the data: a chunk of 5 reads 7. The closing
          // chunk of size 0 takes its CRLF the same way.
          if (!c.read_exact(n + 2, chunk)) return;
          if (n == 0) break;
          req.body += chunk.substr(0, n);
        }
      } else if (auto cl = req.header("content-length")) {
        std::size_t n = 0;
        if (std::sscanf(cl->c_str(), "%zu", &n) != 1 || n > (256u << 20) || !c.read_exact(n, req.body)) return;
      }
      {
        // Recorded before any answer goes out, so a test that has its reply is sure to find the
        // request.
        std::lock_guard lock(mutex);
        recorded.push_back(req);
      }
      if (auto up = req.header("upgrade"); up && iequals(*up, "websocket")) {
        run_websocket(c, req);
        return;
      }
      Handler handler;
      {
        std::lock_guard lock(mutex);
        auto it = routes.find({req.method, req.path});
        // Copied under the lock and called outside it, so a slow handler does not hold up other
        // connections and a handler may itself call on or requests.
        if (it != routes.end()) handler = it->second;
      }
      Reply reply = handler ? handler(req) : Reply{.status = 404, .body = "not found"};
      if (req.method == "HEAD") reply.body_for_head_only = true;
      if (!send_reply(c, reply)) return;
      if (auto conn = req.header("connection"); conn && iequals(*conn, "close")) return;
    }
  }

  // Writes one reply; false means the connection must not be used again, whether through a failed
  // write, a planned cut or the server stopping.
  bool send_reply(Conn& c, const Reply& r) {
    if (r.delay.count() > 0) {
      std::unique_lock lock(mutex);
      // Waits on the condition variable instead of sleeping, so that a long delay does not hold up
      // destruction.
      if (stopped_cv.wait_for(lock, r.delay, [&] { return stopping; })) return false;
    }
    std::string reason = r.reason.empty() ? std::string(net::reason_phrase(r.status)) : r.reason;
    std::string head = fmt::format("HTTP/1.1 {} {}\r\n", r.status, reason);
    bool has_length = false;
    for (const auto& h : r.headers) {
      head += h.name + ": " + h.value + "\r\n";
      // A handler that sets its own Content-Length keeps it, which lets a test announce a length
      // that differs from the body.
      has_length = has_length || iequals(h.name, "content-length");
    }
    if (r.chunked)
      head += "Transfer-Encoding: chunked\r\n";
    else if (!has_length)
      head += fmt::format("Content-Length: {}\r\n", r.body.size());
    head += "\r\n";
    if (!c.write_all(head)) return false;
    if (r.stall_after_head) {
      wait_for_stop();
      return false;
    }
    std::string_view body = r.body;
    if (r.body_for_head_only) return true;  // HEAD: the length is announced, no body follows
    // The head already announced the full length. With a body of 10 and a cut at 4, the client is
    // promised 10 bytes, gets 4 and then loses the connection.
    if (r.drop_after) body = body.substr(0, std::min(*r.drop_after, body.size()));
    if (r.chunked) {
      // Two chunks when there is enough to split, so clients see more than one piece.
      std::size_t half = body.size() / 2;
      for (auto part : {body.substr(0, half), body.substr(half)}) {
        // A chunk of size 0 would mark the end of the body. A one-byte body splits into 0 and 1,
        // so the empty half must be left out.
        if (part.empty()) continue;
        if (!c.write_all(fmt::format("{:x}\r\n", part.size())) || !c.write_all(part) || !c.write_all("\r\n"))
          return false;
      }
      // A cut reply leaves out the closing chunk, so the client can tell that the body is
      // incomplete.
      if (!r.drop_after && !c.write_all("0\r\n\r\n")) return false;
    } else if (!c.write_all(body)) {
      return false;
    }
    if (r.drop_after) {
      ::shutdown(c.fd, SHUT_RDWR);
      return false;
    }
    return true;
  }

  // Completes the upgrade and runs the script on this worker thread; the connection is not used
  // for HTTP again. Without a script for the path or a key from the client the answer is 404.
  void run_websocket(Conn& c, const RecordedRequest& req) {
    WsScript script;
    {
      std::lock_guard lock(mutex);
      auto it = ws_routes.find(req.path);
      if (it != ws_routes.end()) script = it->second;
    }
    auto key = req.header("sec-websocket-key");
    if (!script || !key) {
      send_reply(c, Reply{.status = 404, .body = "no websocket here"});
      return;
    }
    std::string head =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        ws_accept_key(*key) + "\r\n\r\n";
    if (!c.write_all(head)) return;
    WsPeerImpl peer(c, req);
    script(peer);
    if (peer.dropped) return;
    // End gently: stop sending, then read what the client still sends (bounded), so that closing with
    // unread bytes does not turn into a reset the client would see instead of our close frame.
    if (c.ssl) SSL_shutdown(c.ssl);
    ::shutdown(c.fd, SHUT_WR);
    // With a silent client, 20 waits of 50 ms make this about one second.
    for (int i = 0; i < 20; ++i) {
      pollfd p{c.fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      if (c.read_some(buf, sizeof buf) <= 0) break;
    }
  }
};

// Returns once the socket is listening, so a client may connect at once. On a failure along the
// way, the destructor of Impl releases whatever was set up until then.
Result<std::unique_ptr<FakeServer>> FakeServer::start(Options options) {
  // A client that hangs up mid-write must not end the test binary.
  ::signal(SIGPIPE, SIG_IGN);
  auto srv = std::unique_ptr<FakeServer>(new FakeServer());
  srv->impl_ = std::make_unique<Impl>();
  Impl& im = *srv->impl_;
  im.owner = srv.get();
  im.options = options;
  if (options.tls) {
    im.ctx = SSL_CTX_new(TLS_server_method());
    if (!im.ctx || SSL_CTX_use_certificate_chain_file(im.ctx, options.cert.cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(im.ctx, options.cert.key_file.c_str(), SSL_FILETYPE_PEM) != 1)
      return Errf("fake server TLS setup: {}", net::openssl_error_text());
    SSL_CTX_set_min_proto_version(im.ctx, TLS1_2_VERSION);
    if (options.tls12_only_ciphers) {
      // The cipher list applies to TLS 1.2 and below. If 1.3 stayed open, a client could agree on
      // it and bypass the list.
      SSL_CTX_set_max_proto_version(im.ctx, TLS1_2_VERSION);
      if (SSL_CTX_set_cipher_list(im.ctx, options.tls12_only_ciphers->c_str()) != 1)
        return Errf("fake server cipher list: {}", net::openssl_error_text());
    }
  }
  auto [fd, port] = TRY(listen_loopback());
  im.listen_fd = fd;
  srv->port_ = port;
  if (::pipe2(im.stop_pipe, O_CLOEXEC) != 0) return Errf("pipe: {}", std::strerror(errno));
  // Started last, because the thread reads the fields set above. Impl lives on the heap, so the
  // reference stays valid when the server pointer is moved.
  im.acceptor = std::thread([&im] { im.accept_loop(); });
  return srv;
}

// Defaulted here, where Impl is complete; destroying it stops the threads.
FakeServer::~FakeServer() = default;

std::string FakeServer::origin() const {
  return fmt::format("{}://127.0.0.1:{}", impl_->ctx ? "https" : "http", port_);
}

// May be called while the server runs; a second handler for the same method and path replaces the
// first. The path is matched exactly, without its query.
void FakeServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

void FakeServer::on_websocket(std::string path, WsScript script) {
  std::lock_guard lock(impl_->mutex);
  impl_->ws_routes[std::move(path)] = std::move(script);
}

// Returns a copy, since workers may add to the list as soon as the lock is released.
std::vector<RecordedRequest> FakeServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

std::size_t FakeServer::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded.size();
}

// ---- RecordingProxy ----

Result<std::unique_ptr<RecordingProxy>> RecordingProxy::start() {
  auto p = std::unique_ptr<RecordingProxy>(new RecordingProxy());
  auto [fd, port] = TRY(listen_loopback());
  p->listen_fd_ = fd;
  p->port_ = port;
  if (::pipe2(p->stop_pipe_, O_CLOEXEC) != 0) return Errf("pipe: {}", std::strerror(errno));
  RecordingProxy* self = p.get();
  p->thread_ = std::thread([self] {
    while (true) {
      pollfd fds[2] = {{self->listen_fd_, POLLIN, 0}, {self->stop_pipe_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      int c = ::accept4(self->listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      // Raised before the line is read, so the count can run ahead of the recorded lines.
      self->count_++;
      // Record the first line the client sent (bounded wait), then hang up.
      pollfd in{c, POLLIN, 0};
      std::string line;
      if (::poll(&in, 1, 2000) > 0) {
        char buf[1024];
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n > 0) line.assign(buf, std::size_t(n));
      }
      // Without a line end the whole text is kept; a client that sent nothing adds an empty entry.
      line = line.substr(0, line.find("\r\n"));
      {
        std::lock_guard lock(self->mutex_);
        self->lines_.push_back(line);
      }
      ::close(c);
    }
  });
  return p;
}

// Wakes the thread through the pipe and joins it before closing the descriptors it polls. The join
// may have to wait for a client still being read.
RecordingProxy::~RecordingProxy() {
  if (stop_pipe_[1] >= 0) (void)!::write(stop_pipe_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  for (int fd : stop_pipe_)
    if (fd >= 0) ::close(fd);
}

std::vector<std::string> RecordingProxy::first_lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void ensure_tls() { net::ensure_tls_policy(); }

}  // namespace velq::fakes
