/*
 * Tests download_package over real TLS connections to a fake HTTPS server on localhost. The
 * fixture gives each test its own server, an empty temporary folder and options that add the test
 * CA. A test registers replies, downloads into target and then checks the error text, whether the
 * file exists and what the server saw. Request and connection counts show how far a failed
 * download got.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "download.hpp"
#include "recording_ui.hpp"
#include "testing/fake_server.hpp"

using namespace velq;
using namespace velq::updater;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string.
std::string read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct UpdaterDownload : ::testing::Test {
  std::unique_ptr<fakes::FakeServer> server;
  fs::path dir;
  fs::path target;
  DownloadOptions options;
  void SetUp() override {
    fakes::ensure_tls();
    auto& pki = fakes::TestPki::shared();
    server = std::move(*fakes::FakeServer::start({.cert = pki.leaf({"localhost"})}));
    // The server's certificate comes from the test CA, so without this option the downloads would
    // fail at the handshake.
    options.seam.extra_ca_file = pki.ca_file();
    // mkdtemp writes the chosen name into its argument, so this has to be a writable array and not
    // a string literal.
    char tmpl[] = "/tmp/velq-dl-XXXXXX";
    dir = ::mkdtemp(tmpl);
    target = dir / "update.zip";
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string url(std::string_view path) const { return fmt::format("https://localhost:{}{}", server->port(), path); }
};

}  // namespace

TEST_F(UpdaterDownload, sends_the_path_verbatim_with_the_user_agent_and_never_through_a_proxy) {
  // The environment names this proxy in three variables during the download. It records
  // connections, so a count of 0 below shows that the variables had no influence.
  auto proxy = std::move(*fakes::RecordingProxy::start());
  ::setenv("https_proxy", proxy->url().c_str(), 1);
  ::setenv("HTTPS_PROXY", proxy->url().c_str(), 1);
  ::setenv("ALL_PROXY", proxy->url().c_str(), 1);
  server->on("GET", "/brelmondix/a@b/app.zip",
             [](const fakes::RecordedRequest&) { return fakes::Reply{.status = 200, .body = "PK-package"}; });
  test_support::RecordingUi ui;
  auto r = download_package(url("/brelmondix/a@b/app.zip?x=1&y=%2F#frag"), target, ui.st, options);
  ::unsetenv("https_proxy");
  ::unsetenv("HTTPS_PROXY");
  ::unsetenv("ALL_PROXY");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_all(target), "PK-package");
  ASSERT_EQ(server->request_count(), 1u);
  const auto req = server->requests()[0];
  EXPECT_EQ(req.method, "GET");
  // The target must arrive as written: "@" is not escaped, "%2F" is not decoded, and even the
  // fragment is kept.
  EXPECT_EQ(req.target, "/brelmondix/a@b/app.zip?x=1&y=%2F#frag");
  EXPECT_EQ(req.header("user-agent"), "VELQ-Updater/1.0");
  EXPECT_FALSE(req.header("accept-encoding"));
  EXPECT_EQ(proxy->connections(), 0u);
  EXPECT_EQ(ui.percents, (std::vector<int>{70, 70}));  // one read with a length: straight to 70, then the final 70
}

TEST_F(UpdaterDownload, an_address_without_a_path_asks_for_the_root) {
  server->on("GET", "/", [](const fakes::RecordedRequest&) { return fakes::Reply{.status = 200, .body = "x"}; });
  ProgressState st("1");
  ASSERT_TRUE(download_package(fmt::format("https://localhost:{}", server->port()), target, st, options));
  // The address ends at the port, so the "/" can only have been added by the download code.
  EXPECT_EQ(server->requests().at(0).target, "/");
}

TEST_F(UpdaterDownload, any_status_but_200_fails_before_the_file_exists) {
  // The redirect carries a Location, so a client that follows it would make an extra request and
  // report the status of /elsewhere instead of 302.
  server->on("GET", "/moved", [](const fakes::RecordedRequest&) {
    return fakes::Reply{.status = 302, .headers = {{"Location", "/elsewhere"}}, .body = "see"};
  });
  server->on("GET", "/made", [](const fakes::RecordedRequest&) { return fakes::Reply{.status = 201, .body = "x"}; });
  struct Case {
    const char* path;
    const char* text;
  };
  // No reply is registered for /missing, and the fake server answers it with 404. The 201 shows
  // that other success codes are refused too.
  for (const Case& c : {Case{"/missing", "更新包下载失败，HTTP 404"}, Case{"/moved", "更新包下载失败，HTTP 302"},
                        Case{"/made", "更新包下载失败，HTTP 201"}}) {
    ProgressState st("1");
    auto r = download_package(url(c.path), target, st, options);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.text);
    // The status is judged before the target is opened, so a refused reply leaves no empty or
    // partial file behind.
    EXPECT_FALSE(fs::exists(target)) << c.path;
  }
  EXPECT_EQ(server->request_count(), 3u);  // the redirect was not followed
}

TEST_F(UpdaterDownload, refused_addresses_never_connect) {
  // Replacing the first five characters turns "https" into "http" or "HTTPS"; the upper-case form
  // is refused as well. The others carry user information, an empty port and a port above 65535.
  for (const std::string& u : {url("/a").replace(0, 5, "http"), url("/a").replace(0, 5, "HTTPS"),
                               fmt::format("https://user@localhost:{}/a", server->port()),
                               fmt::format("https://localhost:/a"), fmt::format("https://localhost:70000/a")}) {
    ProgressState st("1");
    auto r = download_package(u, target, st, options);
    ASSERT_FALSE(r) << u;
    EXPECT_EQ(r.error(), "更新包地址无效") << u;
  }
  // A host that no connection could use fails the connection step.
  {
    ProgressState st("1");
    // This address passes the first check, so the error names the connection step and not an
    // invalid address.
    auto r = download_package("https://bad host/a.zip", target, st, options);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("连接更新服务器 失败（Win32 错误 0x")) << "[" << r.error() << "]";
  }
  // A target that would break the request line is refused before connecting.
  for (const std::string& u : {url("/a b.zip"), url("/a.zip\r\nX-Injected: 1")}) {
    // A raw space or line break in the target could end the request line early or add a header of
    // its own.
    ProgressState st("1");
    auto r = download_package(u, target, st, options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "创建下载请求 失败（Win32 错误 0x3）");
  }
  // Covers all the addresses above: not even a TCP connection reached the server.
  EXPECT_EQ(server->connection_count(), 0u);
}

TEST_F(UpdaterDownload, without_a_length_the_percentage_climbs_from_1_and_jumps_to_70) {
  server->on("GET", "/chunked", [](const fakes::RecordedRequest&) {
    // Chunked transfer carries no Content-Length, so the download cannot compute a share of the
    // total.
    return fakes::Reply{.status = 200, .body = std::string(3 << 20, 'z'), .chunked = true};
  });
  test_support::RecordingUi ui;
  ASSERT_TRUE(download_package(url("/chunked"), target, ui.st, options));
  EXPECT_EQ(fs::file_size(target), 3u << 20);
  // The first MiB gives 69 / 130 + 1 = 1 in whole numbers. At 3 MiB the formula gives 207 / 130 +
  // 1, which is 2 again, and the last entry is the final jump.
  EXPECT_EQ(ui.percents, (std::vector<int>{1, 2, 70}));  // 2 MiB: 2 × 69 / 130 + 1
}

TEST_F(UpdaterDownload, failures_are_named_by_the_phase_they_happen_in) {
  // Promises 100 bytes and then stalls after the head, so the failure falls into reading the body.
  server->on("GET", "/stall", [](const fakes::RecordedRequest&) {
    return fakes::Reply{.status = 200, .headers = {{"Content-Length", "100"}}, .stall_after_head = true};
  });
  server->on("GET", "/slow-head",
             [](const fakes::RecordedRequest&) { return fakes::Reply{.status = 200, .body = "x", .delay = 3000ms}; });
  // Closes the connection after 1000 of 100000 bytes, a failure in the body without any timeout.
  server->on("GET", "/cut", [](const fakes::RecordedRequest&) {
    return fakes::Reply{.status = 200, .body = std::string(100000, 'c'), .drop_after = 1000};
  });
  // One second is well below the 3000 ms delay of /slow-head and keeps the stalled cases short.
  options.receive_timeout = 1000ms;
  options.send_timeout = 1000ms;
  struct Case {
    const char* path;
    const char* lead;
    // Whether the target exists afterwards: it is created once the head has arrived, so only a
    // failure before that leaves none.
    bool file;
  };
  for (const Case& c : {Case{"/stall", "读取下载数据失败: ", true}, Case{"/slow-head", "读取下载响应失败: ", false},
                        Case{"/cut", "读取下载数据失败: ", true}}) {
    // Removes what the case before left, so the existence check speaks for this case alone.
    fs::remove(target);
    ProgressState st("1");
    auto r = download_package(url(c.path), target, st, options);
    ASSERT_FALSE(r) << c.path;
    EXPECT_TRUE(r.error().starts_with(c.lead)) << c.path << ": " << r.error();
    EXPECT_TRUE(r.error().ends_with(")")) << r.error();  // "... (0x0000001C)"
    EXPECT_EQ(fs::exists(target), c.file) << c.path;
  }
}

TEST_F(UpdaterDownload, an_untrusted_certificate_fails_at_sending) {
  server->on("GET", "/a", [](const fakes::RecordedRequest&) { return fakes::Reply{.status = 200, .body = "x"}; });
  // The certificate names the right host but comes from an untrusted issuer, so the issuer alone
  // causes the failure.
  auto rogue = std::move(
      *fakes::FakeServer::start({.cert = fakes::TestPki::shared().leaf({"localhost"}, fakes::Issuer::untrusted)}));
  rogue->on("GET", "/a", [](const fakes::RecordedRequest&) { return fakes::Reply{.status = 200, .body = "x"}; });
  ProgressState st("1");
  auto r = download_package(fmt::format("https://localhost:{}/a", rogue->port()), target, st, options);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("发送下载请求失败: ")) << r.error();
  // The handshake failed first, so no request line or header was sent.
  EXPECT_EQ(rogue->request_count(), 0u);
  DownloadOptions system_trust_only;  // the test CA is trusted only when a test adds it
  // The same server that other tests download from is refused once the extra CA is left out, which
  // shows that the option is what grants the trust.
  r = download_package(url("/a"), target, st, system_trust_only);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("发送下载请求失败: ")) << r.error();
  EXPECT_FALSE(fs::exists(target));
}
