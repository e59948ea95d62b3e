/*
 * Runs the live-client reader against a fake HTTPS server to pin down which replies count as
 * results, which failures are retried, how bodies are decoded and how connections are shared. The
 * fixture builds readers whose sleep records the wait instead of taking it, so the backoff can be
 * checked without spending the time. Tests register handlers, fetch, then compare the returned
 * text with the recorded waits and the server's counts. The last test leaves the fixture and goes
 * through the process-wide command.
 */
#include "game/liveclient/liveclient.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "net/http.hpp"
#include "testing/fake_server.hpp"

using namespace velq;
using namespace std::chrono_literals;
using liveclient::LiveClientReader;
using liveclient::ReaderOptions;

namespace {

// A port on 127.0.0.1 where nothing listens (bound once, then closed).
std::uint16_t closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0, left by the zero-initialisation, makes the kernel pick a free port; getsockname then
  // reads back which one it chose.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    ADD_FAILURE() << "no free loopback port: " << std::strerror(errno);
  ::close(fd);
  return ntohs(a.sin_port);
}

class LiveClient : public ::testing::Test {
 protected:
  // The TLS policy must be installed before a reader is created, because create() fails without
  // it.
  void SetUp() override {
    fakes::ensure_tls();
    // The game's certificate is self-made: here, one from a CA nobody trusts, for another name.
    auto srv =
        fakes::FakeServer::start({.cert = fakes::TestPki::shared().leaf({"game.invalid"}, fakes::Issuer::untrusted)});
    ASSERT_TRUE(srv) << srv.error();
    server = std::move(*srv);
  }
  // Builds a reader on the fixture's server, or on `base` when one is given. The 400 ms limit lets
  // a handler delayed by 2 s time out quickly, while the attempt count and first backoff keep
  // their defaults. The sleep callback holds `this`, so the reader must not outlive the fixture.
  std::shared_ptr<LiveClientReader> reader(const std::string& base = {}) {
    auto r = LiveClientReader::create({.base_url = base.empty() ? server->origin() + "/liveclientdata/" : base,
                                       .total_timeout = 400ms,
                                       .sleep = [this](std::chrono::milliseconds d) { waits.push_back(d); }});
    EXPECT_TRUE(r) << r.error();
    return r ? *r : nullptr;
  }
  std::unique_ptr<fakes::FakeServer> server;
  std::vector<std::chrono::milliseconds> waits;
};

}  // namespace

TEST_F(LiveClient, returns_the_body_of_any_status_through_the_games_own_certificate) {
  server->on("GET", "/liveclientdata/activeplayer", [](const fakes::RecordedRequest&) {
    return fakes::Reply{.status = 200,
                        .headers = {{"Content-Type", "application/json"}},
                        .body = R"({"summonerName":"玩家"})"};
  });
  auto r = reader();
  auto body = r->fetch("activeplayer");
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(*body, R"({"summonerName":"玩家"})");
  // An endpoint the game does not serve: the 404 body is a result, not an error, and not retried.
  auto missing = r->fetch("nothing");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(*missing, "not found");
  EXPECT_TRUE(waits.empty());
  // The second call reuses the first call's connection.
  EXPECT_EQ(server->connection_count(), 1u);
}

TEST_F(LiveClient, verification_is_off_for_this_reader_only) {
  server->on("GET", "/x", [](const fakes::RecordedRequest&) { return fakes::Reply{.body = "ok"}; });
  auto verified = net::HttpClient::create({.total_timeout = 2s});
  ASSERT_TRUE(verified) << verified.error();
  auto refused = verified->get(server->origin() + "/x");
  ASSERT_FALSE(refused) << "the process's other clients still check certificates";
  // The text check makes sure the refusal came from certificate checking and not, say, from a
  // failed connection.
  EXPECT_NE(refused.error().message.find("certificate"), std::string::npos) << refused.error().message;
  EXPECT_EQ(*reader(server->origin() + "/")->fetch("x"), "ok");
}

TEST_F(LiveClient, appends_the_endpoint_unchanged_and_decodes_the_declared_charset) {
  server->on("GET", "/liveclientdata/eventdata", [](const fakes::RecordedRequest&) {
    // Byte 0xE9 is é in ISO-8859-1 but not valid UTF-8 on its own, so the expected text appears
    // only if the declared charset is used.
    return fakes::Reply{.headers = {{"Content-Type", "text/plain; charset=iso-8859-1"}}, .body = "caf\xe9"};
  });
  server->on("GET", "/liveclientdata/raw", [](const fakes::RecordedRequest&) {
    // The literal is split because a hex escape takes in all hex digits that follow it: written
    // together, the b would become part of the escape.
    return fakes::Reply{.body =
                            "a\xff"
                            "b"};
  });
  auto r = reader();
  EXPECT_EQ(*r->fetch("eventdata?eventID=3"), "café");
  EXPECT_EQ(*r->fetch("raw"),
            "a\xEF\xBF\xBD"
            "b")
      << "no charset: UTF-8 with U+FFFD for bad bytes";
  ASSERT_EQ(server->requests().size(), 2u);
  EXPECT_EQ(server->requests()[0].target, "/liveclientdata/eventdata?eventID=3");
}

TEST_F(LiveClient, retries_failed_sends_after_one_then_two_seconds_and_returns_the_last_error) {
  const std::uint16_t port = closed_port();
  auto r = reader(fmt::format("https://127.0.0.1:{}/liveclientdata/", port));
  auto res = r->fetch("activeplayer");
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().starts_with(
      fmt::format("error sending request for url (https://127.0.0.1:{}/liveclientdata/activeplayer): ", port)))
      << res.error();
  EXPECT_NE(res.error().find("Couldn't connect to server"), std::string::npos) << res.error();
  // The wait is 500 ms << n: 500 << 1 = 1000 after the first failure, 500 << 2 = 2000 after the
  // second. None follows the third, as no attempt is left.
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{1000ms, 2000ms}));
}

TEST_F(LiveClient, a_timed_out_attempt_is_retried_and_a_later_answer_wins) {
  // Atomic because the handler runs while this thread is blocked inside fetch, so on another
  // thread.
  std::atomic<int> calls{0};
  server->on("GET", "/liveclientdata/eventdata", [&](const fakes::RecordedRequest&) {
    // First attempt: no answer within the time-out; second: the events.
    return ++calls == 1 ? fakes::Reply{.body = "late", .delay = 2s} : fakes::Reply{.body = R"({"Events":[]})"};
  });
  auto r = reader();
  auto res = r->fetch("eventdata");
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(*res, R"({"Events":[]})");
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{1000ms}));
}

TEST_F(LiveClient, every_attempt_timing_out_gives_the_time_out_text_of_the_third) {
  server->on("GET", "/liveclientdata/eventdata",
             [](const fakes::RecordedRequest&) { return fakes::Reply{.body = "late", .delay = 2s}; });
  auto res = reader()->fetch("eventdata");
  ASSERT_FALSE(res);
  EXPECT_NE(res.error().find("timed out"), std::string::npos) << res.error();
  EXPECT_EQ(server->request_count(), 3u);
  EXPECT_EQ(waits.size(), 2u);
}

TEST_F(LiveClient, a_body_that_cannot_be_read_fails_at_once_without_a_retry) {
  server->on("GET", "/liveclientdata/eventdata", [](const fakes::RecordedRequest&) {
    // The reply breaks off after 10 of its 1000 bytes, when the send itself has already succeeded.
    // What fails is reading the body, which has its own error text and ends the fetch.
    return fakes::Reply{.body = std::string(1000, 'x'), .drop_after = 10};
  });
  auto res = reader()->fetch("eventdata");
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().starts_with("error reading response body from url (")) << res.error();
  EXPECT_EQ(server->request_count(), 1u);
  EXPECT_TRUE(waits.empty());
}

TEST_F(LiveClient, overlapping_calls_from_several_threads_share_the_client) {
  // The handler echoes the request target, so a reply delivered to the wrong caller would show;
  // the 20 ms delay makes calls from different threads overlap.
  server->on("GET", "/liveclientdata/eventdata",
             [](const fakes::RecordedRequest& r) { return fakes::Reply{.body = r.target, .delay = 20ms}; });
  auto r = reader();
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        const std::string q = fmt::format("eventdata?t={}&i={}", t, i);
        if (auto body = r->fetch(q); body && *body == "/liveclientdata/" + q) ++good;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 20);
  EXPECT_LE(server->connection_count(), 4u) << "connections are pooled, not opened per call";
}

// Uses the real command with default options, so its sleeps are real: 1 s + 2 s of waiting when
// the connection is refused. With no fixture to do it, the test installs the TLS policy itself,
// before the process-wide reader is built.
TEST(LiveClientCommand, fails_after_three_attempts_when_the_game_is_not_running) {
  fakes::ensure_tls();
  // Only meaningful when nothing on this machine listens on the game's port.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(2999);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool listening = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  if (listening) GTEST_SKIP() << "something listens on 127.0.0.1:2999";
  auto res = liveclient::fetch_liveclient_data("activeplayer");
  ASSERT_FALSE(res);
  EXPECT_TRUE(
      res.error().starts_with("error sending request for url (https://127.0.0.1:2999/liveclientdata/activeplayer): "))
      << res.error();
}
