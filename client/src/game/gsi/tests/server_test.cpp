// The game-state server over real loopback sockets: the router and its refusals, the command
// life cycle with its status events, and a post sequence that publishes GsiKdaUpdate.
#include "game/gsi/server.hpp"
#include "game/gsi/commands.hpp"
#include "game/gsi/tests/hostile_clients.hpp"

#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

using namespace velq;
using namespace velq::gsi;
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Port 0 makes the system choose a port. The acceptor closes on return, so the caller can bind the
// number, but nothing reserves it in the meantime.
std::uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return a.local_endpoint().port();
}

// The error-code overload turns a refused connection into false instead of an exception. Each
// probe that succeeds is a real connection to the server, closed on return.
bool accepts_connections(std::uint16_t port) {
  asio::io_context io;
  tcp::socket s(io);
  boost::system::error_code ec;
  s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
  return !ec;
}

// Waits, bounded, until the listener at `port` is gone.
bool eventually_closed(std::uint16_t port) {
  // 500 tries with 10 ms pauses bound the wait at about five seconds plus the time of the
  // connects.
  for (int i = 0; i < 500; ++i) {
    if (!accepts_connections(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// `io` is declared before `sock` because the socket is built on it and must be destroyed first.
// The constructor connects and throws if that fails, so an existing Client has had a completed
// connection.
struct Client {
  asio::io_context io;
  tcp::socket sock{io};
  std::uint16_t port;
  explicit Client(std::uint16_t p) : port(p) { sock.connect(tcp::endpoint(asio::ip::address_v4::loopback(), p)); }

  http::response<http::string_body> send(http::request<http::string_body> req) {
    // Fills in the Host the server accepts unless the caller set one, which lets the tests forge
    // it.
    if (req.find(http::field::host) == req.end()) req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    // Sets the Content-Length from the body; without it the server could not tell where the body
    // ends.
    req.prepare_payload();
    http::write(sock, req);
    // The buffer lives for one call, so bytes read past this response would be lost. That fits the
    // strict turn of one request, one response; pipelining requests through this helper would not
    // work.
    boost::beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(sock, buf, res);
    return res;
  }
  // A null `type` sends no Content-Type at all. Version 11 is HTTP/1.1, where connections are kept
  // alive by default, so one Client can post repeatedly.
  http::response<http::string_body> post(const std::string& body, const char* type = "application/json") {
    http::request<http::string_body> req(http::verb::post, "/", 11);
    if (type) req.set(http::field::content_type, type);
    req.body() = body;
    return send(std::move(req));
  }
};

// A plain blocking loopback socket, for byte-level requests and for watching the server close.
struct Sock {
  int fd = -1;
  // A failed connect leaves `fd` at -1, and the destructor then has nothing to close.
  explicit Sock(std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  // Closes the descriptor, so a copied Sock would close it twice; code that needs a list of them
  // holds pointers.
  ~Sock() {
    if (fd >= 0) ::close(fd);
  }
  bool send(std::string_view bytes) const {
    // MSG_NOSIGNAL makes a write to a connection the server has already closed return an error;
    // otherwise SIGPIPE would end the test process. A partial write also counts as failure.
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }
};

// Everything the peer sends until it closes the connection, or nullopt when `within` passes first.
std::optional<std::string> read_until_closed(int fd, std::chrono::milliseconds within) {
  std::string got;
  // One deadline for the whole read, so a peer that keeps sending cannot stretch it.
  const auto until = std::chrono::steady_clock::now() + within;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    // A time-out or an interrupted poll goes back to the deadline check at the top, which decides
    // whether to give up.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // A close with nothing sent gives an empty string, not nullopt. Callers rely on the
    // difference: "" means cut without an answer, nullopt means still open.
    if (n <= 0) return got;  // closed (or reset)
    got.append(buf, static_cast<std::size_t>(n));
  }
}

// The count includes the descriptor that the directory iterator itself holds. It is there on each
// call, so it cancels out when two counts are compared.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

using std::chrono::milliseconds;

// Takes what is queued without waiting and stops at the first result that is not an AppEvent.
// Events come back as text so that a whole sequence can be compared at once.
std::vector<std::string> drain(BroadcastReceiver<AppEvent>& rx) {
  std::vector<std::string> out;
  for (;;) {
    auto item = rx.try_recv();
    if (auto* e = std::get_if<AppEvent>(&item))
      out.push_back(app_event_text(*e));
    else
      break;
  }
  return out;
}

// The receiver subscribes while the fixture is built, before a test can start a server, so the
// first status event is already caught. It is declared after `hub` because its initialiser uses
// it.
struct ServerTest : ::testing::Test {
  AppHub hub;
  GsiState state;
  BroadcastReceiver<AppEvent> rx = hub.subscribe();
  std::uint16_t port = free_port();

  void TearDown() override {
    // Stops a server the test left running, going by the recorded state; a test that stopped its
    // own skips this. The check below then makes sure that no listener outlives the test on this
    // port.
    if (state.running.get()) (void)stop_gsi_server(hub, state);
    EXPECT_TRUE(eventually_closed(port));
  }
};

// Both steam ids are "7", so the post counts as the user's own. There is no round count, hence the
// -1 for round_kills in the expected events.
std::string kda_body(int kills, int deaths) {
  return json::dump(Json{{"provider", {{"steamid", "7"}}},
                         {"player", {{"steamid", "7"}, {"match_stats", {{"kills", kills}, {"deaths", deaths}}}}}});
}

}  // namespace

TEST(GsiStatus, before_any_start_reads_stopped_on_the_default_port) {
  GsiState state;
  // The port shown is the default although nothing listens on it yet.
  EXPECT_EQ(json::dump(record::write(get_gsi_status(state))), R"({"deaths":0,"kills":0,"port":31337,"running":false})");
}

TEST(GsiHost, accepts_only_loopback_names_with_the_bound_port) {
  EXPECT_TRUE(is_allowed_host("127.0.0.1:31337", 31337));
  EXPECT_TRUE(is_allowed_host("localhost:31337", 31337));
  EXPECT_TRUE(is_allowed_host("LocalHost:31337", 31337));
  EXPECT_FALSE(is_allowed_host("127.0.0.1:31338", 31337));
  // Without a port the name stands for port 80, so it does not match 31337 but does match in the
  // port 80 case below.
  EXPECT_FALSE(is_allowed_host("127.0.0.1", 31337));
  EXPECT_FALSE(is_allowed_host("attacker.example:31337", 31337));
  // The host part is compared whole; a name that merely ends in the loopback address is refused.
  EXPECT_FALSE(is_allowed_host("x.127.0.0.1:31337", 31337));
  EXPECT_FALSE(is_allowed_host("", 31337));
  EXPECT_TRUE(is_allowed_host("127.0.0.1", 80));
  EXPECT_TRUE(is_allowed_host("localhost:80", 80));
  // 8080 begins with the digits 80, so this guards against matching the port by prefix.
  EXPECT_FALSE(is_allowed_host("127.0.0.1:8080", 80));
  EXPECT_TRUE(is_json_content_type("application/json"));
  EXPECT_TRUE(is_json_content_type("Application/JSON; charset=utf-8"));
  EXPECT_TRUE(is_json_content_type("application/vnd.game+json"));
  EXPECT_FALSE(is_json_content_type("text/json"));
  EXPECT_FALSE(is_json_content_type("application/jsonx"));
  // The "+json" form needs a name before the plus sign.
  EXPECT_FALSE(is_json_content_type("application/+json"));
  EXPECT_FALSE(is_json_content_type(""));
}

TEST_F(ServerTest, routes_only_post_on_root_and_refuses_bad_requests_before_the_handler) {
  ASSERT_TRUE(start_gsi_server(hub, state, port).has_value());
  // Discards the status event of the start, so that the check for an empty queue at the end sees
  // only what the posts published.
  drain(rx);
  Client c(port);

  http::request<http::string_body> other(http::verb::post, "/x", 11);
  other.set(http::field::content_type, "application/json");
  other.body() = "{}";
  // The content type and body are valid here, so the path alone causes the refusal.
  EXPECT_EQ(Client(port).send(other).result_int(), 404);

  auto get = Client(port).send(http::request<http::string_body>(http::verb::get, "/", 11));
  EXPECT_EQ(get.result_int(), 405);
  EXPECT_EQ(get[http::field::allow], "POST");
  // OPTIONS is what a browser sends as a preflight before a cross-origin JSON post; it is refused
  // like other methods that are not POST.
  EXPECT_EQ(Client(port).send(http::request<http::string_body>(http::verb::options, "/", 11)).result_int(), 405);

  struct Case {
    const char* type;
    std::string body;
    int status;
    // A prefix, because the parse failures go on with the parser's own text.
    std::string reply_prefix;
  };
  // A null type means no header. The two accepted bodies carry no totals, so they leave the
  // baseline for the host checks further down.
  const std::vector<Case> cases = {
      {nullptr, "{}", 415, "Expected request with `Content-Type: application/json`"},
      {"text/plain", "{}", 415, "Expected request with `Content-Type: application/json`"},
      {"application/json", "{not json", 400, "Failed to parse the request body as JSON: "},
      {"application/json", "", 400, "Failed to parse the request body as JSON: "},
      {"application/json", std::string(kMaxBodyBytes + 1, ' '), 413,
       "Failed to buffer the request body: length limit exceeded"},
      {"application/json; charset=utf-8", "{}", 200, "OK"},
      {"application/vnd.gsi+json", "[]", 200, "OK"},
  };
  for (const Case& k : cases) {
    Client one(port);
    auto res = one.post(k.body, k.type);
    EXPECT_EQ(res.result_int(), k.status) << (k.type ? k.type : "(none)") << " " << k.body.substr(0, 20);
    EXPECT_TRUE(res.body().starts_with(k.reply_prefix)) << res.body();
    if (k.status == 200) {
      EXPECT_EQ(res[http::field::content_type], "text/plain; charset=utf-8");
    }
  }
  // An announced length over the limit is refused before the body is sent, and a chunked body as
  // soon as it grows past the limit.
  auto raw = [&](const std::string& head, const std::string& rest) {
    Client one(port);
    asio::write(one.sock, asio::buffer(head));
    // The server may refuse and close while the rest is still being written. That write error is
    // expected; what matters is the answer read afterwards.
    boost::system::error_code ignored;
    if (!rest.empty()) asio::write(one.sock, asio::buffer(rest), ignored);
    boost::beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(one.sock, buf, res);
    return std::pair(static_cast<int>(res.result_int()), res.body());
  };
  const std::string head =
      "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nContent-Type: application/json\r\n";
  // 2097153 is one byte over 2 * 1024 * 1024. No body byte is sent, so an answer proves that the
  // announced length alone was enough to refuse.
  EXPECT_EQ(raw(head + "Content-Length: 2097153\r\n\r\n", ""),
            std::pair(413, std::string("Failed to buffer the request body: length limit exceeded")));
  std::string chunks;
  // 0x100000 bytes is 1 MiB, written as "100000" in the chunk header. Two chunks reach the limit
  // exactly and the third passes it, with no total announced beforehand.
  for (int i = 0; i < 3; ++i) chunks += "100000\r\n" + std::string(0x100000, ' ') + "\r\n";
  EXPECT_EQ(raw(head + "Transfer-Encoding: chunked\r\n\r\n", chunks + "0\r\n\r\n").first, 413);

  // A whole 2 MiB body is within the limit.
  std::string big = "[" + std::string(kMaxBodyBytes - 2, ' ') + "]";
  // The two brackets and kMaxBodyBytes - 2 spaces make exactly the limit, which is still allowed.
  EXPECT_EQ(Client(port).post(big).result_int(), 200);

  // Refused hosts and cross-origin posts never reach the handler.
  auto forged = [&](const char* host, const char* origin) {
    // The request is valid except for the host and origin under test, so a 403 can come from
    // nothing else.
    http::request<http::string_body> req(http::verb::post, "/", 11);
    req.set(http::field::content_type, "application/json");
    req.set(http::field::host, host);
    if (origin) req.set(http::field::origin, origin);
    req.body() = kda_body(1, 1);
    return Client(port).send(std::move(req)).result_int();
  };
  const std::string wrong_port = "127.0.0.1:" + std::to_string(port + 1);
  const std::string local = "localhost:" + std::to_string(port);
  EXPECT_EQ(forged("rebind.attacker.example", nullptr), 403);
  EXPECT_EQ(forged(wrong_port.c_str(), nullptr), 403);
  // The Host is acceptable here; the foreign Origin alone causes the refusal.
  EXPECT_EQ(forged(local.c_str(), "http://rebind.attacker.example"), 403);
  EXPECT_EQ(forged(local.c_str(), nullptr), 200);  // the baseline post

  EXPECT_TRUE(drain(rx).empty());
  // The accepted post was the first with totals, so it stored 1 as the baseline and published
  // nothing, which keeps the queue above empty.
  EXPECT_EQ(state.last_kills->get(), 1);
}

TEST_F(ServerTest, a_post_sequence_on_one_keep_alive_connection_publishes_kda_updates) {
  auto started = start_gsi_server(hub, state, port);
  ASSERT_EQ(started, "GSI 服务器已启动在端口 " + std::to_string(port));
  Client c(port);
  // 3 / 1 is the baseline and its repeat changes nothing. 5 / 1 is two kills at once, count 2. 6 /
  // 2 adds a kill and a death: the kill is counted first, so the event says 3 although the death
  // ends the streak. Four posts thus give two events.
  for (auto [k, d] : {std::pair{3, 1}, {3, 1}, {5, 1}, {6, 2}}) {
    auto res = c.post(kda_body(k, d));
    ASSERT_EQ(res.result_int(), 200);
    EXPECT_EQ(res.body(), "OK");
    EXPECT_TRUE(res.keep_alive());
  }
  // The start's status event was not drained, so it heads the list.
  EXPECT_EQ(drain(rx), (std::vector<std::string>{
                           R"({"GsiStatusChanged":{"running":true,"port":)" + std::to_string(port) + "}}",
                           R"({"GsiKdaUpdate":{"kills":5,"deaths":1,"round_kills":-1,"kill_count":2}})",
                           R"({"GsiKdaUpdate":{"kills":6,"deaths":2,"round_kills":-1,"kill_count":3}})",
                       }));
  EXPECT_EQ(json::dump(record::write(get_gsi_status(state))),
            R"({"deaths":2,"kills":6,"port":)" + std::to_string(port) + R"(,"running":true})");
}

TEST_F(ServerTest, start_stop_and_restart_follow_the_recorded_state) {
  ASSERT_TRUE(start_gsi_server(hub, state, port).has_value());
  // The second start fails on the recorded running state and must leave the first server
  // listening.
  EXPECT_EQ(start_gsi_server(hub, state, port), std::unexpected<std::string>("GSI 服务器已在运行中"));
  EXPECT_TRUE(accepts_connections(port));

  // An idle keep-alive connection does not hold the server open after a stop.
  Client idle(port);
  // After this answer the connection is kept open and waits for a next request, which is the state
  // the stop must be able to end.
  ASSERT_EQ(idle.post(kda_body(4, 4)).result_int(), 200);

  EXPECT_EQ(stop_gsi_server(hub, state), "GSI 服务器已停止");
  EXPECT_EQ(stop_gsi_server(hub, state), std::unexpected<std::string>("GSI 服务器未在运行"));
  EXPECT_TRUE(eventually_closed(port));
  boost::beast::flat_buffer buf;
  http::response<http::string_body> res;
  boost::system::error_code ec;
  http::read(idle.sock, buf, res, ec);
  // The read has to fail: a stop closes the waiting connection without sending anything on it.
  EXPECT_TRUE(ec) << "the idle connection was closed";

  // After a stop the status keeps the last totals and the port and changes only `running`, while
  // the published event below carries port 0.
  EXPECT_EQ(json::dump(record::write(get_gsi_status(state))),
            R"({"deaths":4,"kills":4,"port":)" + std::to_string(port) + R"(,"running":false})");
  const std::string p = std::to_string(port);
  // Exactly two events: the refused second start and second stop publish nothing, and the post of
  // 4 / 4 was a baseline.
  EXPECT_EQ(drain(rx), (std::vector<std::string>{R"({"GsiStatusChanged":{"running":true,"port":)" + p + "}}",
                                                 R"({"GsiStatusChanged":{"running":false,"port":0}})"}));

  // A restart takes a new baseline: this post publishes nothing although the totals differ.
  ASSERT_TRUE(start_gsi_server(hub, state, port).has_value());
  EXPECT_EQ(Client(port).post(kda_body(9, 9)).result_int(), 200);
  EXPECT_EQ(drain(rx), (std::vector<std::string>{R"({"GsiStatusChanged":{"running":true,"port":)" + p + "}}"}));
  // The baseline still replaces the stored totals, 4 -> 9, even though no event tells of it.
  EXPECT_EQ(state.last_kills->get(), 9);
}

TEST_F(ServerTest, a_stop_lets_the_request_in_hand_finish_and_then_closes) {
  ASSERT_TRUE(start_gsi_server(hub, state, port).has_value());
  Client c(port);
  const std::string body = kda_body(1, 1);
  // Written by hand so that the body can be cut in two, which Client::send cannot do.
  const std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n";
  asio::write(c.sock, asio::buffer(head + body.substr(0, 10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the server take the first part
  // Returns while the request is still half sent, so the stop does not wait for requests in hand.
  ASSERT_TRUE(stop_gsi_server(hub, state).has_value());
  EXPECT_TRUE(eventually_closed(port));  // the listener goes at once

  // The connection outlives the listener: the rest of the body is still read, handled and
  // answered.
  asio::write(c.sock, asio::buffer(body.substr(10)));
  boost::beast::flat_buffer buf;
  http::response<http::string_body> res;
  http::read(c.sock, buf, res);
  EXPECT_EQ(res.result_int(), 200);
  EXPECT_EQ(res.body(), "OK");
  // The answer announces the close, so the client knows not to send another request on this
  // connection.
  EXPECT_FALSE(res.keep_alive());
  // The handler ran after the stop was recorded, and its totals were still stored.
  EXPECT_EQ(state.last_kills->get(), 1);
}

TEST_F(ServerTest, a_start_that_replaces_the_recorded_sender_shuts_the_older_server_down) {
  ASSERT_TRUE(start_gsi_server(hub, state, port).has_value());
  // Two overlapping starts can both pass the running check; the later one's sender replaces the
  // earlier one's, which stops that server.
  state.running.set(false);
  // The first server still holds `port`, so the system picks a different one here.
  const std::uint16_t second = free_port();
  ASSERT_TRUE(start_gsi_server(hub, state, second).has_value());
  // No stop was called for this server; replacing its sender is what ended it.
  EXPECT_TRUE(eventually_closed(port));
  EXPECT_TRUE(accepts_connections(second));
  EXPECT_EQ(state.port.get(), second);
  // The fixture checks only `port` on teardown, so the second server is stopped and checked here.
  ASSERT_TRUE(stop_gsi_server(hub, state).has_value());
  EXPECT_TRUE(eventually_closed(second));
}

TEST_F(ServerTest, a_port_held_elsewhere_fails_to_bind_and_changes_nothing) {
  asio::io_context io;
  // Binds and listens at once, so the server's own bind on this port must fail.
  tcp::acceptor holder(io, tcp::endpoint(asio::ip::address_v4::loopback(), port));
  auto r = start_gsi_server(hub, state, port);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "绑定端口 " + std::to_string(port) + " 失败: Address already in use");
  EXPECT_FALSE(state.running.get());
  // The state is written after a successful bind, so a failed start leaves the default port in
  // place and publishes no event.
  EXPECT_EQ(state.port.get(), GsiState::kDefaultPort);
  EXPECT_TRUE(drain(rx).empty());
  holder.close();
}

TEST_F(ServerTest, listens_on_loopback_only) {
  ASSERT_TRUE(start_gsi_server(hub, state, port).has_value());
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  int checked = 0;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface may have no address at all, so the pointer is tested before the family is read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    // The socket structure holds the address in network byte order, while address_v4 takes an
    // integer in host order.
    const asio::ip::address_v4 addr(ntohl(in->sin_addr.s_addr));
    if (addr.is_loopback()) continue;
    asio::io_context io;
    tcp::socket s(io);
    boost::system::error_code ec;
    // The server is running on this very port number, so a successful connect would mean that it
    // also listens beyond loopback.
    s.connect(tcp::endpoint(addr, port), ec);
    EXPECT_TRUE(ec) << addr.to_string();
    ++checked;
  }
  freeifaddrs(list);
  // With no other address the loop proves nothing, so the test reports a skip instead of a pass.
  if (checked == 0) GTEST_SKIP() << "no non-loopback IPv4 address on this machine";
}

TEST_F(ServerTest, a_malformed_request_or_two_host_headers_get_400_before_the_close) {
  ASSERT_TRUE(start_gsi_server(hub, state, port).has_value());
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string body = kda_body(2, 2);
  // A complete, valid post with real totals. In the two Host cases only the repeated header is
  // wrong, even when both values are the same and acceptable.
  const std::string json_body =
      "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  struct Case {
    const char* name;
    std::string request;
  };
  const std::vector<Case> cases = {
      {"not HTTP at all", "GARBAGE\r\n\r\n"},
      {"a bad request line", "POST / HTTP/9\r\n" + host + "\r\n"},
      {"a header line without a colon", "POST / HTTP/1.1\r\n" + host + "no colon here\r\n\r\n"},
      {"a Content-Length that is not a number",
       "POST / HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: abc\r\n\r\n"},
      {"two Host headers", "POST / HTTP/1.1\r\n" + host + host + json_body},
      {"two Host headers, one of them foreign", "POST / HTTP/1.1\r\n" + host + "Host: evil.example\r\n" + json_body},
  };
  for (const Case& c : cases) {
    Sock s(port);
    ASSERT_TRUE(s.send(c.request)) << c.name;
    // Waits for the close as well as the answer, so a server that answers 400 but keeps the
    // connection fails here.
    auto reply = read_until_closed(s.fd, milliseconds(30000));
    ASSERT_TRUE(reply.has_value()) << c.name << ": the connection stayed open";
    EXPECT_TRUE(reply->starts_with("HTTP/1.1 400 ")) << c.name << ": " << *reply;
  }
  // The totals in the body are 2 / 2, so a handled post would have left 2.
  EXPECT_EQ(state.last_kills->get(), 0);  // no post reached the handler
}

// Three servers in turn. Each sets the time-out under test to 300 ms and the competing ones that
// matter to 60 s, so a close within the 30 s wait can be put down to the short one.
TEST(GsiDeadlines, slow_requests_meet_the_header_deadline_and_idle_connections_the_idle_time_out) {
  // Atomic because the handler runs on the server's thread.
  std::atomic<int> posts{0};
  auto handler = [&](const Json&) { ++posts; };
  auto post = [](Client& c) { return c.post(kda_body(1, 1)).result_int(); };
  {
    auto server =
        GsiServer::bind(0, handler, {.header_timeout = milliseconds(300), .idle_timeout = milliseconds(60000)});
    ASSERT_TRUE(server.has_value());
    (*server)->start();
    const std::uint16_t p = (*server)->bound_port();

    Sock silent(p);  // never sends a byte
    // Only the close matters, so an empty reply is enough.
    EXPECT_TRUE(read_until_closed(silent.fd, milliseconds(30000)).has_value()) << "a silent connection stayed open";

    // Steady bytes do not extend the deadline: it covers the whole header.
    Sock slow(p);
    ASSERT_TRUE(slow.send("POST / HTTP/1.1\r\nX-Slow: "));
    int sent = 0;
    bool closed = false;
    // About 50 bytes at one per 100 ms would take five seconds, far beyond the 300 ms deadline. A
    // deadline restarted by each byte would never fire at this pace.
    for (; sent < 50 && !closed; ++sent) {
      slow.send("a");
      pollfd pf{slow.fd, POLLIN, 0};
      // The poll both paces the loop and detects the cut, since a closed connection becomes
      // readable.
      closed = ::poll(&pf, 1, 100) > 0;
    }
    EXPECT_TRUE(closed) << "a request trickled over 5 s was not cut off";

    // Between requests the idle time-out applies, not the request deadline.
    Client kept(p);
    EXPECT_EQ(post(kept), 200);
    // Three times the header time-out; if that deadline ran between requests, the second post
    // would fail.
    std::this_thread::sleep_for(milliseconds(900));
    EXPECT_EQ(post(kept), 200);
    (*server)->shutdown();
    (*server)->finished().wait();
  }
  {
    auto server =
        GsiServer::bind(0, handler, {.header_timeout = milliseconds(60000), .idle_timeout = milliseconds(300)});
    ASSERT_TRUE(server.has_value());
    (*server)->start();
    Client kept((*server)->bound_port());
    EXPECT_EQ(post(kept), 200);
    // The header time-out is 60 s here, twice the wait, so the close must come from the idle
    // time-out.
    EXPECT_TRUE(read_until_closed(kept.sock.native_handle(), milliseconds(30000)).has_value())
        << "an idle keep-alive connection stayed open";
    (*server)->shutdown();
    (*server)->finished().wait();
  }
  {
    // The body has a deadline of its own, moved out by each `body_min_rate` bytes that arrive.
    auto server = GsiServer::bind(0, handler,
                                  {.header_timeout = milliseconds(60000),
                                   .body_timeout = milliseconds(300),
                                   .body_min_rate = 1000,
                                   .idle_timeout = milliseconds(60000)});
    ASSERT_TRUE(server.has_value());
    (*server)->start();
    const std::uint16_t p = (*server)->bound_port();
    // "Connection: close" makes the server close after its answer, which is what lets
    // read_until_closed return the reply.
    auto head = [p](std::size_t length) {
      return "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p) +
             "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " + std::to_string(length) +
             "\r\n\r\n";
    };
    Sock slow(p);  // one byte a tenth of a second: under the rate
    // Announces 100000 bytes so that the body stays unfinished throughout the loop.
    ASSERT_TRUE(slow.send(head(100000) + "["));
    bool closed = false;
    // Ten bytes a second against a rate of 1000: each byte earns about a millisecond, so the 300
    // ms deadline hardly moves.
    for (int sent = 0; sent < 50 && !closed; ++sent) {
      slow.send(" ");
      pollfd pf{slow.fd, POLLIN, 0};
      closed = ::poll(&pf, 1, 100) > 0;
    }
    EXPECT_TRUE(closed) << "a body trickled under the minimum rate was not cut off";

    // 10 KB pieces earn ten seconds each: a body longer than the base deadline is read whole.
    Sock steady(p);
    const std::string piece(10000, ' ');
    // The length is ten pieces plus the two brackets, 100002 bytes. The first piece goes out with
    // the header, the loop sends the other nine.
    ASSERT_TRUE(steady.send(head(10 * piece.size() + 2) + "[" + piece));
    for (int i = 1; i < 10; ++i) {
      // Nine pauses make at least 900 ms, three times the base deadline, so the answer depends on
      // the time the pieces earn.
      std::this_thread::sleep_for(milliseconds(100));
      ASSERT_TRUE(steady.send(piece));
    }
    ASSERT_TRUE(steady.send("]"));
    auto reply = read_until_closed(steady.fd, milliseconds(10000));
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->starts_with("HTTP/1.1 200 ")) << *reply;
    (*server)->shutdown();
    (*server)->finished().wait();
  }
  // Two posts on the first server, one on the second and the steady body on the third; the
  // requests that were cut off never reached the handler.
  EXPECT_EQ(posts.load(), 4);
}

TEST(GsiConnectionCap, at_the_cap_a_new_connection_takes_the_place_of_one_that_never_completed_a_request) {
  std::atomic<int> posts{0};
  auto server = GsiServer::bind(0, [&](const Json&) { ++posts; }, {.max_connections = 3});
  ASSERT_TRUE(server.has_value());
  (*server)->start();
  const std::uint16_t p = (*server)->bound_port();
  // A header without its closing blank line, which puts a connection inside a request. `rest`
  // completes it and asks for a close after the answer.
  const std::string partial = "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p) + "\r\n";
  const std::string body = kda_body(2, 2);
  const std::string rest =
      "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
  auto served = [&](int fd) {
    // Reading to the close works because `rest` asks for one; on a kept connection this would wait
    // for the server to drop it.
    auto answered = read_until_closed(fd, milliseconds(30000));
    return answered.has_value() && answered->starts_with("HTTP/1.1 200 ");
  };

  // The three fill the cap. They connect in the order declared, which is what makes `a` the
  // oldest.
  Sock a(p), b(p), c(p);  // idle: nothing sent
  Client d(p);            // a fourth connection takes the place of the oldest idle one
  // This completed request makes `d` a proven connection, which protects it in the next round.
  EXPECT_EQ(d.post(kda_body(1, 1)).result_int(), 200);
  EXPECT_TRUE(read_until_closed(a.fd, milliseconds(30000)).has_value()) << "the oldest idle connection stayed open";

  // b, c and d are inside requests; d has completed one before. A new connection takes the place
  // of b, the oldest that never did, and d's next request is still served.
  ASSERT_TRUE(b.send(partial));
  ASSERT_TRUE(c.send(partial));
  boost::asio::write(d.sock, boost::asio::buffer(partial));
  Sock e(p);
  ASSERT_TRUE(e.send(partial + rest));
  EXPECT_TRUE(served(e.fd));
  auto cut = read_until_closed(b.fd, milliseconds(30000));
  ASSERT_TRUE(cut.has_value()) << "the oldest unproven connection stayed open";
  // A displaced connection gets no answer, just the close.
  EXPECT_EQ(*cut, "");
  // Completes the request `d` had begun before the newcomer came, which shows that its place was
  // kept.
  boost::asio::write(d.sock, boost::asio::buffer(rest));
  EXPECT_TRUE(served(d.sock.native_handle()));
  ASSERT_TRUE(c.send(rest));
  EXPECT_TRUE(served(c.fd));
  // Two from `d` and one each from `e` and `c`; `a` and `b` lost their places before completing a
  // request.
  EXPECT_EQ(posts.load(), 4);
  (*server)->shutdown();
  (*server)->finished().wait();
}

TEST(GsiConnectionCap, a_kept_connection_outlives_idle_newcomers_and_only_proven_requests_in_hand_refuse_one) {
  std::atomic<int> posts{0};
  auto server = GsiServer::bind(0, [&](const Json&) { ++posts; }, {.max_connections = 2});
  ASSERT_TRUE(server.has_value());
  (*server)->start();
  const std::uint16_t p = (*server)->bound_port();
  Client kept(p), other(p);
  ASSERT_EQ(kept.post(kda_body(1, 1)).result_int(), 200);
  // Both slots are now proven. The further post on `kept` below makes `other` the least recently
  // used, so `other` is the one to go.
  ASSERT_EQ(other.post(kda_body(1, 1)).result_int(), 200);
  // Both are proven and idle: a newcomer takes the place of the least recently used one, and
  // further newcomers take each other's.
  ASSERT_EQ(kept.post(kda_body(1, 1)).result_int(), 200);
  {
    Sock n1(p);
    EXPECT_TRUE(read_until_closed(other.sock.native_handle(), milliseconds(30000)).has_value());
    // Held by pointer, since a Sock owns its descriptor and must not be copied when the vector
    // grows.
    std::vector<std::unique_ptr<Sock>> newcomers;
    // The first takes the place of `n1` and each later one that of its predecessor, because an
    // idle unproven connection goes before a proven one. `kept` is therefore never chosen.
    for (int i = 0; i < 5; ++i) newcomers.push_back(std::make_unique<Sock>(p));
    EXPECT_TRUE(read_until_closed(n1.fd, milliseconds(30000)).has_value()) << "an idle newcomer stayed open";
    EXPECT_EQ(kept.post(kda_body(1, 1)).result_int(), 200);
  }
  // Every connection proven and inside a request: a newcomer is refused without an answer.
  Client second(p);
  ASSERT_EQ(second.post(kda_body(1, 1)).result_int(), 200);
  const std::string partial = "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p) + "\r\n";
  // With `second` also partway through a request, neither slot may be given up.
  boost::asio::write(kept.sock, boost::asio::buffer(partial));
  boost::asio::write(second.sock, boost::asio::buffer(partial));
  Sock refused(p);
  auto answer = read_until_closed(refused.fd, milliseconds(30000));
  ASSERT_TRUE(answer.has_value()) << "a connection past the cap stayed open";
  EXPECT_EQ(*answer, "");
  // Three on `kept`, one on `other` and one on `second`.
  EXPECT_EQ(posts.load(), 5);
  // A shutdown lets requests in hand finish. Dropping these two half-sent ones means it need not
  // wait for their header deadline.
  kept.sock.close();
  second.sock.close();
  (*server)->shutdown();
  (*server)->finished().wait();
}

TEST(GsiLimits, binding_raises_the_soft_open_file_limit_to_the_hard_limit) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // The soft limit may not exceed the hard one, and the raise is visible only if the hard limit
  // lies well above the 256 set below.
  if (before.rlim_max < 512) GTEST_SKIP() << "hard open-file limit too low to lower the soft one";
  rlimit low = before;
  low.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // Binding alone raises the limit; the server is never started.
  auto server = GsiServer::bind(0, [](const Json&) {});
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  ::setrlimit(RLIMIT_NOFILE, &before);
  // The limit applies to the whole process, so it has been put back before this assertion can end
  // the test.
  ASSERT_TRUE(server.has_value());
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
}

TEST(GsiLimits, the_connection_cap_is_a_quarter_of_the_descriptors_left_after_a_reserve_within_32_and_512) {
  // The pairs fit a reserve of 256: 1024 gives 768 / 4 = 192, and 2300 gives 2044 / 4 = 511. A
  // limit below the reserve must end at 32 and not wrap round, and the largest value must stop at
  // 512.
  const std::pair<std::uint64_t, std::size_t> cases[] = {
      {0, 32}, {256, 32}, {384, 32}, {1024, 192}, {2304, 512}, {2300, 511}, {20000, 512}, {~std::uint64_t(0), 512},
  };
  for (auto [limit, cap] : cases) EXPECT_EQ(connection_cap_for(limit), cap) << limit;
}

// Another process opens 1,100 connections and holds them; meanwhile a client's posts on fresh
// connections are served, and this process holds no more than the cap's worth of descriptors.
TEST_F(ServerTest, idle_connections_held_by_another_process_starve_neither_a_client_nor_the_process) {
  // More than twice the highest default cap, so the server is at its cap whatever the open-file
  // limit is.
  constexpr int kHeld = 1100;
  ASSERT_TRUE(start_gsi_server(hub, state, port).has_value());
  // Taken once the server is up, so its listener and its other descriptors are already in the
  // count.
  const std::size_t fds_before = open_descriptors();
  // The child reports its number of connections through `ready`. It watches `go` for end of file,
  // so the parent releases it by closing its end without writing.
  int ready[2], go[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  // The server thread does not exist in the child, and a lock it held at this moment stays locked
  // there. Allocating or printing could therefore hang.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only plain system calls from here on.
    ::close(ready[0]);
    ::close(go[1]);
    // The child has just closed its own copy of the write end of `go`. With that copy open, its
    // read would never see end of file.
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    // The soft limit may be too low for 1100 sockets, so the child raises its own; the parent's
    // limit is not affected.
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int held = 0;
    for (; held < kHeld; ++held) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      if (fd < 0) break;
      // The send time-out also bounds connect, so a stalled attempt ends the loop after five
      // seconds instead of hanging the test.
      timeval tv{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) break;
    }
    (void)!::write(ready[1], &held, sizeof held);
    char c;
    // Blocks with the sockets still open until the parent closes its end, then read returns 0 and
    // the exit closes them all.
    while (::read(go[0], &c, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(go[0]);
  int held = 0;
  pollfd pr{ready[0], POLLIN, 0};
  // If the child dies early, its end of the pipe closes and the read returns 0 bytes instead of a
  // count, so this becomes false without using up the minute.
  const bool child_ready = ::poll(&pr, 1, 60000) > 0 && ::read(ready[0], &held, sizeof held) == sizeof held;

  int served = 0;
  auto slowest = std::chrono::steady_clock::duration::zero();
  for (int i = 1; child_ready && i <= 20; ++i) {
    // Timed from before the connect, since waiting for a place at the cap is part of what a client
    // would notice.
    const auto t0 = std::chrono::steady_clock::now();
    Client c(port);
    const int status = c.post(kda_body(i, 0)).result_int();
    slowest = std::max(slowest, std::chrono::steady_clock::now() - t0);
    if (status == 200) ++served;
  }
  // Counted before `go` is closed, while the child still holds its connections.
  const std::size_t fds_during = open_descriptors();
  ::close(go[1]);
  ::close(ready[0]);
  // The child is released and collected before the assertions, because a failing one returns at
  // once and would leave it behind.
  int wstatus = 0;
  ::waitpid(child, &wstatus, 0);

  ASSERT_TRUE(child_ready) << "the connecting process did not report";
  ASSERT_EQ(held, kHeld) << "the other process could not open its connections";
  const auto slowest_ms = std::chrono::duration_cast<milliseconds>(slowest).count();
  std::printf(
      "[gsi-flood] %d connections held elsewhere; %d/20 posts served; slowest %lld ms; descriptors %zu -> %zu\n", held,
      served, static_cast<long long>(slowest_ms), fds_before, fds_during);
  EXPECT_EQ(served, 20);
  // Bounds the growth by the cap, plus 4 for the few descriptors besides the server's connections.
  // Without a cap the 1100 connections would go far past it.
  EXPECT_LE(fds_during, fds_before + default_connection_cap() + 4);
  // The posts carry kills 1 to 20 in order, so the last one handled leaves 20.
  EXPECT_EQ(state.last_kills->get(), 20);
}

// Local processes that trickle requests (cut and gone, back after a pause, back at once) or open
// idle connections without pause, with more connections than the cap: a keep-alive game client
// and one that connects for each post, both posting every half second, get every post answered.
// The server's limits are small so that cuts and comebacks happen many times during the run.
class GsiHostileNeighbours : public ::testing::TestWithParam<hostile::Hostile> {};

TEST_P(GsiHostileNeighbours, a_game_client_posting_every_half_second_gets_every_post_answered) {
  // The hostile side gets twice this many connections, so the cap is under pressure for the whole
  // run.
  constexpr std::size_t kCap = 32;
  constexpr int kPosts = 6;
  std::atomic<int> posts{0};
  auto server = GsiServer::bind(0, [&](const Json&) { ++posts; },
                                {.max_connections = kCap,
                                 .header_timeout = milliseconds(300),
                                 .body_timeout = milliseconds(300),
                                 .idle_timeout = milliseconds(30000)});
  ASSERT_TRUE(server.has_value());
  (*server)->start();
  const std::uint16_t p = (*server)->bound_port();
  // Held by pointer so that the attack can be ended before the server is shut down, not at the end
  // of the scope.
  auto attack =
      std::make_unique<hostile::HostileClients>(p, hostile::HostileOptions{.kind = GetParam(),
                                                                           .connections = 2 * kCap,
                                                                           .byte_every = milliseconds(20),
                                                                           .reconnect_after = milliseconds(100)});
  // The game clients start once this many connections have been made, so they meet a server that
  // is already crowded.
  ASSERT_TRUE(attack->wait_opened(2 * kCap, milliseconds(30000))) << "the hostile connections did not open";

  hostile::GameRun kept, fresh;
  // Runs beside the keep-alive client below, so both kinds compete with the hostile connections at
  // the same time. Six posts 500 ms apart last about 2.5 s, many times the 300 ms deadlines.
  std::thread t([&] { fresh = hostile::run_game_client(p, {.posts = kPosts, .keep_alive = false}); });
  kept = hostile::run_game_client(p, {.posts = kPosts, .keep_alive = true});
  // `fresh` is written by the other thread and may be read only after this.
  t.join();
  std::printf(
      "[gsi-hostile] %s: keep-alive %d/%d slowest %.1f ms; new connections %d/%d slowest %.1f ms; "
      "%zu hostile opened, %zu cut\n",
      hostile::hostile_name(GetParam()), kept.answered, kPosts, kept.slowest_ms(), fresh.answered, kPosts,
      fresh.slowest_ms(), attack->opened(), attack->cut());
  for (const auto& l : kept.losses) ADD_FAILURE() << "keep-alive client: " << l;
  for (const auto& l : fresh.losses) ADD_FAILURE() << "new-connection client: " << l;
  // Six from each client. The hostile requests are never completed, so they add nothing, and a
  // higher count would mean a post was handled twice.
  EXPECT_EQ(posts.load(), 2 * kPosts);
  // Without a single cut the run would say nothing about the cap or the deadlines.
  EXPECT_GT(attack->cut(), 0u) << "the hostile connections never met the cap or a deadline";
  attack.reset();  // before the shutdown, which lets requests in hand finish
  (*server)->shutdown();
  (*server)->finished().wait();
}

// The name function makes each case appear under its pattern's name instead of a number.
INSTANTIATE_TEST_SUITE_P(Patterns, GsiHostileNeighbours,
                         ::testing::Values(hostile::Hostile::trickle_no_reconnect,
                                           hostile::Hostile::trickle_reconnect_after_cut,
                                           hostile::Hostile::trickle_reconnect_at_once, hostile::Hostile::idle_stream),
                         [](const auto& info) { return std::string(hostile::hostile_name(info.param)); });
