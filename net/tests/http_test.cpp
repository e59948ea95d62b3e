/*
 * Runs HttpClient and the curl policy applier against fake servers on loopback and checks what
 * both ends saw. The usual path is that files_server() starts a TLS server and builds a seam
 * leading files.test to it, client() builds a client on that seam, and the test compares the
 * result with what the server recorded. A client needs the TLS policy installed first, which is
 * why files_server() begins with ensure_tls(), whereas the first test needs the policy still
 * absent.
 */
#include <cstdlib>
#include <utility>

#include <curl/curl.h>

#include <gtest/gtest.h>

#include "net/http.hpp"
#include "net/tls.hpp"
#include "testing/fake_server.hpp"

using namespace std::chrono_literals;
using namespace velq;
using fakes::FakeServer;
using fakes::Reply;
using fakes::TestPki;
using net::HttpClient;
using net::HttpOptions;

namespace {

// Owns the server the seam points to, so it has to stay alive for as long as requests are made
// through that seam.
struct Files {
  std::unique_ptr<FakeServer> server;
  net::HttpSeam seam;
};

// When ciphers is given, the server is held to that list, which lets a test offer a single suite
// and see whether the client accepts it.
Files files_server(fakes::CertFiles cert, std::optional<std::string> ciphers = std::nullopt) {
  fakes::ensure_tls();
  auto srv =
      FakeServer::start({.tls = true, .cert = std::move(cert), .tls12_only_ciphers = std::move(ciphers)}).value();
  net::HttpSeam seam{.extra_ca_file = TestPki::shared().ca_file(), .connect_to = {{"files.test", 443, srv->port()}}};
  return {std::move(srv), seam};
}

// The seam argument replaces the one in the options. A total time-out left at 0 would mean no
// limit, so it becomes 20 s and a hang turns into a failed test.
HttpClient client(const net::HttpSeam& seam, HttpOptions o = {}) {
  o.seam = seam;
  if (o.total_timeout.count() == 0) o.total_timeout = 20s;
  return HttpClient::create(o).value();
}

}  // namespace

// The policy belongs to the process and can be installed once, so the order of steps matters:
// creation fails, the install works, a second install fails, and creation then succeeds. If the
// policy is already there, the first step cannot be shown and the test is skipped.
TEST(Tls, refuses_a_client_before_the_policy_is_installed_and_a_second_install) {
  if (net::installed_tls_policy()) GTEST_SKIP() << "policy installed by an earlier test in this process";
  EXPECT_EQ(HttpClient::create({}).error(), "TLS policy not installed");
  ASSERT_TRUE(net::install_tls_policy());
  EXPECT_EQ(net::install_tls_policy().error(), "TLS policy already installed");
  EXPECT_TRUE(HttpClient::create({}));
}

TEST(Http, reaches_a_mapped_host_over_verified_tls_and_records_the_request) {
  auto f = files_server(TestPki::shared().leaf({"files.test"}));
  f.server->on("GET", "/a/b", [](const fakes::RecordedRequest&) {
    return Reply{.headers = {{"Content-Type", "text/plain; charset=GBK"}}, .body = "\xD6\xD0\xCE\xC4"};
  });
  auto r = client(f.seam).get("https://files.test/a/b?x=1");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->text(), "中文");
  // The server's record shows that the query arrived, that Host kept the name instead of the
  // loopback address, and that an empty user_agent sends no such header.
  auto reqs = f.server->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/a/b?x=1");
  EXPECT_EQ(reqs[0].header("host"), "files.test");
  EXPECT_FALSE(reqs[0].header("user-agent"));
}

TEST(Http, fails_before_the_head_on_an_untrusted_or_misnamed_certificate) {
  struct Case {
    const char* what;
    fakes::CertFiles cert;
  } cases[] = {
      {"untrusted issuer", TestPki::shared().leaf({"files.test"}, fakes::Issuer::untrusted)},
      {"wrong host name", TestPki::shared().leaf({"other.test"})},
  };
  // Both certificates must fail during the handshake. The stage is therefore send, and a request
  // count of 0 shows that no request reached the server.
  for (auto& c : cases) {
    auto f = files_server(c.cert);
    f.server->on("GET", "/x", [](const auto&) { return Reply{.body = "secret"}; });
    auto r = client(f.seam).get("https://files.test/x");
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().stage, net::HttpError::Stage::send) << c.what;
    EXPECT_EQ(f.server->request_count(), 0u) << c.what;
  }
}

TEST(Http, trusts_only_the_system_store_without_the_seam_ca) {
  auto f = files_server(TestPki::shared().leaf({"files.test"}));
  // Keeps the port mapping but drops the test CA, so the same server is reached and only the trust
  // in its issuer differs.
  net::HttpSeam no_ca{.connect_to = f.seam.connect_to};
  auto r = client(no_ca).get("https://files.test/x");
  ASSERT_FALSE(r);
  EXPECT_EQ(f.server->request_count(), 0u);
}

TEST(Http, speaks_only_the_policy_suites) {
  auto leaf = TestPki::shared().leaf({"files.test"});
  // This server offers only a CBC suite with SHA-1, so the handshake has no suite in common with
  // the policy and the request fails.
  auto weak = files_server(leaf, "ECDHE-ECDSA-AES128-SHA");
  EXPECT_FALSE(client(weak.seam).get("https://files.test/x"));
  auto good = files_server(leaf, "ECDHE-ECDSA-AES128-GCM-SHA256");
  auto r = client(good.seam).get("https://files.test/x");
  ASSERT_TRUE(r) << r.error().message;
  // No handler is registered for /x, so a 404 is enough to prove that the handshake and the
  // exchange worked. It also shows that get() succeeds on such a status and leaves the error to
  // status_error().
  EXPECT_EQ(r->status, 404);
  EXPECT_NE(r->status_error()->find("404"), std::string::npos);
}

TEST(Http, follows_redirects_only_when_asked) {
  auto f = files_server(TestPki::shared().leaf({"files.test"}));
  f.server->on("GET", "/old", [](const auto&) {
    return Reply{.status = 302, .headers = {{"Location", "/new"}}, .body = "moved"};
  });
  f.server->on("GET", "/new", [](const auto&) { return Reply{.body = "here"}; });
  // Without following, the redirect is an ordinary response with its own status and body.
  auto stay = client(f.seam).get("https://files.test/old");
  ASSERT_TRUE(stay);
  EXPECT_EQ(stay->status, 302);
  EXPECT_EQ(stay->body, "moved");
  auto go = client(f.seam, {.follow_redirects = true}).get("https://files.test/old");
  ASSERT_TRUE(go);
  EXPECT_EQ(go->status, 200);
  EXPECT_EQ(go->body, "here");
  // The relative Location "/new" is resolved against the old address, and url names the final one.
  EXPECT_EQ(go->url, "https://files.test/new");
}

TEST(Http, uses_the_environment_proxy_only_in_environment_mode) {
  auto f = files_server(TestPki::shared().leaf({"files.test"}));
  f.server->on("GET", "/x", [](const auto&) { return Reply{.body = "direct"}; });
  auto proxy = fakes::RecordingProxy::start().value();
  for (const char* var : {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"})
    setenv(var, proxy->url().c_str(), 1);
  // An exemption list inherited from the environment could keep the request away from the proxy
  // and spoil the count below.
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  auto direct = client(f.seam, {.proxy = net::ProxyMode::none}).get("https://files.test/x");
  ASSERT_TRUE(direct) << direct.error().message;
  EXPECT_EQ(direct->body, "direct");
  EXPECT_EQ(proxy->connections(), 0u);
  // The request fails at this proxy, but its connection count goes from 0 to 1, which proves the
  // variables were used. For an https URL the client first asks for a tunnel, hence the CONNECT
  // line.
  EXPECT_FALSE(client(f.seam, {.proxy = net::ProxyMode::environment}).get("https://files.test/x"));
  EXPECT_EQ(proxy->connections(), 1u);
  ASSERT_EQ(proxy->first_lines().size(), 1u);
  EXPECT_EQ(proxy->first_lines()[0].rfind("CONNECT ", 0), 0u) << proxy->first_lines()[0];
}

TEST(Http, streams_the_body_with_progress_and_reports_a_cut_as_a_body_error) {
  auto f = files_server(TestPki::shared().leaf({"files.test"}));
  // At 300000 bytes the body is over four times the 65536-byte buffer set below, so it has to
  // arrive in several chunks.
  const std::string big(300000, 'z');
  f.server->on("GET", "/len", [&](const auto&) { return Reply{.body = big}; });
  f.server->on("GET", "/chunked", [&](const auto&) { return Reply{.body = big, .chunked = true}; });
  f.server->on("GET", "/cut", [&](const auto&) { return Reply{.body = big, .drop_after = 1000}; });
  auto c = client(f.seam, {.buffer_size = 64 * 1024});
  // The two paths send the same bytes and differ in whether the length is announced. One client
  // serves both, and the cut transfer after them.
  for (const char* path : {"/len", "/chunked"}) {
    std::string got;
    long head_status = 0;
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
    net::StreamSink sink{.on_head =
                             [&](const net::HttpResponse& h) {
                               head_status = h.status;
                               return true;
                             },
                         .on_data =
                             [&](std::string_view chunk) {
                               got += chunk;
                               return true;
                             },
                         .on_progress =
                             [&](std::uint64_t n, std::optional<std::uint64_t> t) {
                               progress.push_back({n, t});
                             }};
    auto r = c.stream({.url = std::string("https://files.test") + path}, sink);
    ASSERT_TRUE(r) << path << ": " << r.error().message;
    EXPECT_EQ(head_status, 200);
    EXPECT_EQ(got, big) << path;
    EXPECT_TRUE(r->body.empty());
    ASSERT_GT(progress.size(), 1u) << path;
    // The last progress call has to report the full 300000 bytes. The total is 300000 for /len and
    // empty for /chunked, which has no length to announce.
    EXPECT_EQ(progress.back().first, big.size());
    EXPECT_EQ(progress.back().second,
              std::string(path) == "/len" ? std::optional<std::uint64_t>(big.size()) : std::nullopt);
  }
  // The connection drops after 1000 bytes, when the head has already arrived, so the error belongs
  // to the body stage. on_head and on_progress are left empty here, which stream() has to accept.
  auto cut = c.stream({.url = "https://files.test/cut"}, {.on_data = [](std::string_view) { return true; }});
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().stage, net::HttpError::Stage::body);
}

TEST(Http, a_total_time_out_ends_a_stalled_body) {
  auto f = files_server(TestPki::shared().leaf({"files.test"}));
  f.server->on("GET", "/stall", [](const auto&) { return Reply{.body = "never", .stall_after_head = true}; });
  // Long enough for the connection and the head on a busy machine: the time-out must come in the body.
  auto r = client(f.seam, {.total_timeout = 5000ms}).get("https://files.test/stall");
  // The head arrives and the body never does, so the error must carry both the time-out flag and
  // the body stage. The 5 s limit is not 0, so client() keeps it.
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().timed_out);
  EXPECT_EQ(r.error().stage, net::HttpError::Stage::body);
}

TEST(Http, sends_method_headers_and_body_and_refuses_a_header_with_a_line_break) {
  fakes::ensure_tls();
  // Plain HTTP on the server's own origin needs neither seam nor certificate. The handler echoes
  // the body, so the response proves what was sent.
  auto srv = FakeServer::start({.tls = false}).value();
  srv->on("POST", "/p", [](const fakes::RecordedRequest& q) { return Reply{.status = 201, .body = q.body}; });
  auto c = HttpClient::create({.total_timeout = 20s, .proxy = net::ProxyMode::none}).value();
  net::HttpRequest req{.method = "POST",
                       .url = srv->origin() + "/p",
                       .headers = {{"X-Api-Key", "k"}, {"Content-Type", "application/json"}},
                       .body = "{\"a\":1}"};
  auto r = c.send(req);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->body, "{\"a\":1}");
  EXPECT_EQ(srv->requests().at(0).header("x-api-key"), "k");
  // libcurl can add "Expect: 100-continue" to a POST by itself; the server must not see one.
  EXPECT_FALSE(srv->requests().at(0).header("expect"));
  // Sent as it stands, this value would end its line and start a second header. It has to be
  // refused at setup, and the count staying at 1 shows that nothing went out.
  req.headers = {{"X-Api-Key", "k\r\nX-Evil: 1"}};
  auto bad = c.send(req);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().stage, net::HttpError::Stage::setup);
  EXPECT_EQ(srv->request_count(), 1u);
}

// A bare libcurl handle set up only by the applier: the transfer's result and the status.
static std::pair<CURLcode, long> fetch_with_applier(const Files& f, net::PeerCheck check) {
  CURL* c = curl_easy_init();
  EXPECT_TRUE(net::apply_tls_policy(c, f.seam, check));
  // CONNECT_TO keeps files.test for SNI and the certificate check while the connection goes to
  // loopback. libcurl does not copy the list, so it is freed only after the handle is cleaned up.
  curl_slist* to = curl_slist_append(nullptr, fmt::format("files.test:443:127.0.0.1:{}", f.server->port()).c_str());
  curl_easy_setopt(c, CURLOPT_URL, "https://files.test/x");
  curl_easy_setopt(c, CURLOPT_CONNECT_TO, to);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // An empty string turns proxies off, even those named by environment variables.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 20000L);
  // The callback drops the body but must return the full size, as a smaller count makes libcurl
  // abort the transfer. The plus sign turns the lambda into a plain function pointer, which the
  // variadic setopt needs.
  curl_easy_setopt(
      c, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t s, std::size_t n, void*) { return s * n; });
  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(c);
  curl_slist_free_all(to);
  return {rc, status};
}

// Shows that PeerCheck::unverified lifts only the certificate check: an untrusted issuer then gets
// through, while a suite outside the policy fails in both modes.
TEST(Tls, the_curl_applier_checks_the_peer_as_asked_and_always_holds_to_the_policy_suites) {
  auto& pki = TestPki::shared();
  struct Case {
    const char* what;
    fakes::CertFiles cert;
    std::optional<std::string> server_ciphers;
    net::PeerCheck check;
    bool reaches;
  } cases[] = {
      {"trusted, verified", pki.leaf({"files.test"}), std::nullopt, net::PeerCheck::verify, true},
      {"untrusted, verified", pki.leaf({"files.test"}, fakes::Issuer::untrusted), std::nullopt, net::PeerCheck::verify,
       false},
      {"misnamed, verified", pki.leaf({"other.test"}), std::nullopt, net::PeerCheck::verify, false},
      {"untrusted, unverified", pki.leaf({"files.test"}, fakes::Issuer::untrusted), std::nullopt,
       net::PeerCheck::unverified, true},
      {"weak suite, unverified", pki.leaf({"files.test"}), "ECDHE-ECDSA-AES128-SHA", net::PeerCheck::unverified, false},
      {"weak suite, verified", pki.leaf({"files.test"}), "ECDHE-ECDSA-AES128-SHA", net::PeerCheck::verify, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = files_server(c.cert, c.server_ciphers);
    auto [rc, status] = fetch_with_applier(f, c.check);
    if (c.reaches) {
      EXPECT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
      // As no handler is set, 404 is the sign that the request arrived.
      EXPECT_EQ(status, 404);
    } else {
      EXPECT_NE(rc, CURLE_OK);
      // A failed row must stop in the handshake, before the server has recorded a request.
      EXPECT_EQ(f.server->request_count(), 0u);
    }
  }
}
