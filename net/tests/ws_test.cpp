/*
 * Runs the WebSocket client against an in-process fake server, where a script registered for a
 * path plays the peer. For TLS, speech_server supplies the server and client options that trust
 * the test CA and redirect the public name to it. Scripts share locals with the test body by
 * reference, so a local may be read only once the client has seen a reply sent after the write, or
 * once the server is gone. Failures are told apart by the error's kind: setup, handshake, io,
 * timeout or closed.
 */
#include <gtest/gtest.h>

#include "net/ws.hpp"
#include "testing/fake_server.hpp"

using namespace std::chrono_literals;
using namespace velq;
using fakes::FakeServer;
using fakes::TestPki;
using fakes::WsPeer;
using net::WsClient;
using net::WsError;

namespace {

// The options carry this server's port, so they are of use only while the server runs.
struct Speech {
  std::unique_ptr<FakeServer> server;
  net::WsOptions options;
};

Speech speech_server(fakes::CertFiles cert) {
  fakes::ensure_tls();
  auto srv = FakeServer::start({.cert = std::move(cert)}).value();
  // The client still asks for speech.test on port 443 and only the connection is redirected, so
  // the certificate name and the Host header are tested as for a public host.
  net::WsOptions o{.connect_timeout = 10s,
                   .read_timeout = 10s,
                   .headers = {{"Authorization", "Bearer sk-test"}, {"X-DashScope-WorkSpace", "ws1"}},
                   .seam = {.extra_ca_file = TestPki::shared().ca_file(),
                            .connect_to = {{"speech.test", 443, srv->port()}}}};
  return {std::move(srv), o};
}

}  // namespace

TEST(Ws, exchanges_text_and_binary_over_verified_tls_and_sees_the_peer_close) {
  auto s = speech_server(TestPki::shared().leaf({"speech.test"}));
  std::string got_text;
  s.server->on_websocket("/api-ws/v1/inference", [&](WsPeer& peer) {
    auto m = peer.receive_message();
    if (!m) return;
    got_text = m->payload;
    peer.send_text("task-started");
    // The client's next receive() must return the binary message, so a ping between messages is
    // not handed to the caller.
    peer.send_ping("p");
    // The length is given because the data starts with a zero byte, where a C string would end.
    peer.send_binary(std::string("\x00\xFF\x01", 3));
    peer.send_close(1000, "done");
    // Reads on until the client's close frame or the end of the connection, so the script does not
    // return halfway through the closing exchange.
    while (auto f = peer.receive())
      if (f->is_close()) break;
  });
  auto ws = WsClient::connect("wss://speech.test/api-ws/v1/inference?x=1", s.options);
  ASSERT_TRUE(ws) << ws.error().message;
  ASSERT_TRUE(ws->send_text("run-task"));
  auto a = ws->receive();
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_FALSE(a->binary);
  EXPECT_EQ(a->data, "task-started");
  auto b = ws->receive();
  ASSERT_TRUE(b) << b.error().message;
  EXPECT_TRUE(b->binary);
  EXPECT_EQ(b->data, std::string("\x00\xFF\x01", 3));
  auto end = ws->receive();
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().kind, WsError::Kind::closed) << end.error().message;
  EXPECT_EQ(end.error().close_code, 1000);
  EXPECT_EQ(end.error().close_reason, "done");
  // The script stored this before it sent "task-started", which the client has already read.
  EXPECT_EQ(got_text, "run-task");

  auto hs = s.server->requests().at(0);
  EXPECT_EQ(hs.target, "/api-ws/v1/inference?x=1");
  // No port is expected here, as 443 is the default for wss.
  EXPECT_EQ(hs.header("host"), "speech.test");
  EXPECT_EQ(hs.header("authorization"), "Bearer sk-test");
  EXPECT_EQ(hs.header("x-dashscope-workspace"), "ws1");
}

TEST(Ws, closes_with_a_frame_without_a_code) {
  auto s = speech_server(TestPki::shared().leaf({"speech.test"}));
  // Set by the script, so it is read only after the server has been reset below.
  std::optional<WsPeer::Frame> close_frame;
  s.server->on_websocket("/ws", [&](WsPeer& peer) {
    while (auto f = peer.receive()) {
      if (f->is_close()) {
        close_frame = f;
        peer.send_close();
        return;
      }
    }
  });
  auto ws = WsClient::connect("wss://speech.test/ws", s.options);
  ASSERT_TRUE(ws) << ws.error().message;
  EXPECT_TRUE(ws->close());
  s.server.reset();  // joins the script
  ASSERT_TRUE(close_frame);
  EXPECT_EQ(close_frame->payload, "");
  // close() without an argument must send an empty frame, which differs from one that carries code
  // 1000.
  EXPECT_EQ(close_frame->close_code(), std::nullopt);
}

TEST(Ws, refuses_an_untrusted_or_misnamed_server_before_the_upgrade) {
  // Each certificate breaks one rule only: the first has the right name but an untrusted issuer,
  // the second a trusted issuer but another name.
  for (const auto& cert :
       {TestPki::shared().leaf({"speech.test"}, fakes::Issuer::untrusted), TestPki::shared().leaf({"x.test"})}) {
    auto s = speech_server(cert);
    bool ran = false;
    s.server->on_websocket("/ws", [&](WsPeer&) { ran = true; });
    auto ws = WsClient::connect("wss://speech.test/ws", s.options);
    ASSERT_FALSE(ws);
    EXPECT_EQ(ws.error().kind, WsError::Kind::handshake);
    // The server saw no request, so the Authorization header did not reach it either.
    EXPECT_EQ(s.server->request_count(), 0u);
    EXPECT_FALSE(ran);
  }
}

TEST(Ws, reports_a_declined_upgrade_a_dropped_connection_and_silence) {
  auto s = speech_server(TestPki::shared().leaf({"speech.test"}));
  s.server->on_websocket("/drop", [](WsPeer& peer) { peer.drop(); });
  // Waits for a frame the client does not send, so only the client's read timeout can end the
  // exchange.
  s.server->on_websocket("/silent", [](WsPeer& peer) { peer.receive(); });
  auto declined = WsClient::connect("wss://speech.test/nowhere", s.options);
  ASSERT_FALSE(declined);
  EXPECT_EQ(declined.error().kind, WsError::Kind::handshake);
  EXPECT_NE(declined.error().message.find("404"), std::string::npos) << declined.error().message;

  auto dropped = WsClient::connect("wss://speech.test/drop", s.options);
  ASSERT_TRUE(dropped) << dropped.error().message;
  auto r = dropped->receive();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, WsError::Kind::io);

  auto o = s.options;
  // Replaces the 10 s timeout in a copy, to keep the silent case short.
  o.read_timeout = 200ms;
  auto silent = WsClient::connect("wss://speech.test/silent", o);
  ASSERT_TRUE(silent) << silent.error().message;
  auto t = silent->receive();
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().kind, WsError::Kind::timeout);
}

TEST(Ws, speaks_plain_ws_and_refuses_header_injection) {
  fakes::ensure_tls();
  auto srv = FakeServer::start({.tls = false}).value();
  srv->on_websocket("/echo", [](WsPeer& peer) {
    while (auto m = peer.receive_message()) peer.send(m->opcode, m->payload);
  });
  const std::string url = "ws://127.0.0.1:" + std::to_string(srv->port()) + "/echo";
  auto ws = WsClient::connect(url);
  ASSERT_TRUE(ws) << ws.error().message;
  ASSERT_TRUE(ws->send_binary("bin"));
  auto m = ws->receive();
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->binary);
  EXPECT_EQ(m->data, "bin");
  EXPECT_TRUE(ws->close(1000));

  // The line break would turn one header value into two header lines. The setup kind sets this
  // apart from a handshake the server refused.
  auto bad = WsClient::connect(url, {.headers = {{"Authorization", "Bearer k\r\nX: y"}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, WsError::Kind::setup);
  EXPECT_FALSE(WsClient::connect("https://127.0.0.1/echo"));
}

TEST(Ws, checks_an_address_literal_against_the_certificate_ip) {
  auto s = speech_server(TestPki::shared().leaf({"speech.test"}));
  s.server->on_websocket("/ws", [](WsPeer& peer) {
    while (auto m = peer.receive_message()) peer.send_text(m->payload);
  });
  auto o = s.options;
  // Without the redirect the client connects to the address itself. The extra CA stays in the
  // options, so the chain can still be verified.
  o.seam.connect_to.clear();
  auto ws = WsClient::connect("wss://127.0.0.1:" + std::to_string(s.server->port()) + "/ws", o);
  ASSERT_TRUE(ws) << ws.error().message;
  ASSERT_TRUE(ws->send_text("ping?"));
  EXPECT_EQ(ws->receive().value().data, "ping?");
  EXPECT_TRUE(ws->close());
}
