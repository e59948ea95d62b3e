/*
 * Checks the fake HTTPS and HTTP servers and the recording proxy from outside, by running curl.
 * Each test starts its own fake, builds the command from the port or address it reports, and
 * compares curl's exit code or output with what the fake recorded.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/fake_server.hpp"

using namespace velq::fakes;

namespace {
// Runs the curl command line against the fake, so the fixtures are checked by a client that is not ours.
int run(const std::string& cmd, std::string* out = nullptr) {
  // Only standard output is captured; the result is the command's exit code, or -1 when popen
  // fails.
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  std::string s;
  while (size_t n = fread(buf, 1, sizeof buf, p)) s.append(buf, n);
  int rc = pclose(p);
  if (out) *out = s;
  return WEXITSTATUS(rc);
}
}  // namespace

TEST(FakeServer, serves_https_that_curl_trusts_with_the_test_ca_only) {
  auto& pki = TestPki::shared();
  auto srv = FakeServer::start({.cert = pki.leaf({"files.test"})}).value();
  srv->on("GET", "/hello", [](const RecordedRequest&) { return Reply{.body = "hi"}; });
  // --resolve maps the name to loopback, so curl verifies files.test without needing DNS.
  const std::string resolve = " --noproxy '*' --resolve files.test:" + std::to_string(srv->port()) + ":127.0.0.1 ";
  const std::string url = "https://files.test:" + std::to_string(srv->port()) + "/hello";
  std::string body;
  EXPECT_EQ(run("curl -s --cacert " + pki.ca_file() + resolve + url, &body), 0);
  EXPECT_EQ(body, "hi");
  // 60 is curl's code for a peer certificate it cannot verify. The handshake fails before a
  // request is sent, hence two connections but one request below.
  EXPECT_EQ(run("curl -s --cacert " + pki.untrusted_ca_file() + resolve + url), 60);
  EXPECT_EQ(srv->request_count(), 1u);
  EXPECT_EQ(srv->connection_count(), 2u);
}

TEST(FakeServer, answers_unknown_routes_with_404_and_records_everything) {
  auto srv = FakeServer::start({.tls = false}).value();
  std::string body;
  EXPECT_EQ(run("curl -s --noproxy '*' -o /dev/null -w '%{http_code}' -d 'abc' " + srv->origin() + "/nope?q=1", &body),
            0);
  EXPECT_EQ(body, "404");
  auto reqs = srv->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/nope?q=1");
  EXPECT_EQ(reqs[0].path, "/nope");
  EXPECT_EQ(reqs[0].body, "abc");
}

TEST(RecordingProxy, records_each_connection_and_its_first_line) {
  auto proxy = RecordingProxy::start().value();
  // The proxy closes without answering, so curl must fail, yet its request line is already
  // recorded.
  EXPECT_NE(run("curl -s -x " + proxy->url() + " http://example.test/"), 0);
  EXPECT_EQ(proxy->connections(), 1u);
  ASSERT_EQ(proxy->first_lines().size(), 1u);
  EXPECT_EQ(proxy->first_lines()[0], "GET http://example.test/ HTTP/1.1");
}
