// The gift cache over the real HTTP client against a local HTTPS storage.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "store/clip_store.hpp"
#include "store/gift_assets.hpp"
#include "temp_dir.hpp"
#include "testing/fake_server.hpp"

namespace velq {
namespace {

namespace fs = std::filesystem;
using fakes::Reply;

constexpr const char* kBase = "https://files.test/brelmondix/gift-wall";
// The path part of kBase. The server matches on paths, so the two constants have to change
// together.
constexpr const char* kPrefix = "/brelmondix/gift-wall/";

// Puts the real HTTP fetch between the cache and a local TLS server. The certificate is issued for
// files.test and the seam adds the test authority and sends that host's port 443 to the local
// server, so the URLs keep their host name and default port.
class GiftHttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("VELQ_GIFT_ASSETS_URL");
    fakes::ensure_tls();
    server = fakes::FakeServer::start({.tls = true, .cert = fakes::TestPki::shared().leaf({"files.test"})}).value();
    // The port is known only after the server has started, so the seam is filled in last.
    seam = {.extra_ca_file = fakes::TestPki::shared().ca_file(), .connect_to = {{"files.test", 443, server->port()}}};
  }
  GiftAssetCache make() {
    return GiftAssetCache({.make_client = [this] { return make_gift_http_fetch(seam); }, .default_base = kBase});
  }
  Result<std::string> resolve(GiftAssetCache& c, std::string_view path) {
    return c.resolve(path, [this]() -> Result<fs::path> { return dir.path; });
  }
  // The reply is captured by value and copied out per request, so a route can answer more than
  // once.
  void serve(const std::string& rel, Reply r) {
    server->on("GET", kPrefix + rel, [r = std::move(r)](const fakes::RecordedRequest&) { return r; });
  }
  fs::path cache() const { return dir.path / "gift-assets"; }
  std::vector<std::string> cache_files() const {
    std::vector<std::string> out;
    if (!fs::exists(cache())) return out;
    for (const auto& e : fs::recursive_directory_iterator(cache()))
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), cache()).string());
    return out;
  }

  testing::TempDir dir;
  std::unique_ptr<fakes::FakeServer> server;
  net::HttpSeam seam;
};

TEST_F(GiftHttpsTest, downloads_over_verified_tls_with_the_segments_percent_encoded) {
  serve("%E7%8E%AB%E7%91%B0.svga", {.body = "SVGA-BYTES"});
  serve("gifts/empty.png", {.body = ""});
  auto c = make();
  auto r = resolve(c, "玫瑰.svga");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_whole_file(*r).value(), "SVGA-BYTES");
  auto e = resolve(c, "gifts/empty.png");
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(fs::file_size(*e), 0u);
  const auto reqs = server->requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The server sees the name still escaped. The Host header has no port because 443 is the default
  // for https and the switch to the local port happens below HTTP.
  EXPECT_EQ(reqs[0].path, std::string(kPrefix) + "%E7%8E%AB%E7%91%B0.svga");
  EXPECT_EQ(reqs[0].header("host"), "files.test");
}

TEST_F(GiftHttpsTest, refusals_of_the_storage_leave_no_file_and_no_directory) {
  serve("missing.png", {.status = 404, .body = "<html>not here</html>"});
  serve("moved.png", {.status = 302, .headers = {{"Location", "http://elsewhere.test/x.png"}}});
  // The length is announced but the connection drops after one byte, so the size error can come
  // only from the header.
  serve("declared.png", {.headers = {{"Content-Length", "70000000"}}, .body = "x", .drop_after = 1});
  auto c = make();
  EXPECT_EQ(resolve(c, "missing.png").error(), "下载礼物资源失败: HTTP 404");
  EXPECT_EQ(resolve(c, "moved.png").error(), "下载礼物资源失败: HTTP 302");  // redirects are not followed
  EXPECT_EQ(resolve(c, "declared.png").error(), "礼物资源体积超出限制");
  EXPECT_FALSE(fs::exists(cache()));
  // Three assets make three requests, so no refusal led to a retry.
  EXPECT_EQ(server->request_count(), 3u);
}

TEST_F(GiftHttpsTest, a_streamed_body_past_the_limit_and_a_short_body_are_discarded) {
  // A chunked reply announces no length, so the limit can be noticed only while the bytes are
  // counted; one byte too many is enough.
  serve("big.svga", {.body = std::string(kGiftMaxBytes + 1, 'b'), .chunked = true});
  serve("short.png", {.headers = {{"Content-Length", "100"}}, .body = std::string(100, 's'), .drop_after = 40});
  auto c = make();
  EXPECT_EQ(resolve(c, "big.svga").error(), "礼物资源体积超出限制");
  auto s = resolve(c, "short.png");
  ASSERT_FALSE(s);
  // The client may report the early end itself, or deliver the 40 bytes and stop.
  EXPECT_TRUE(s.error() == "礼物资源下载不完整" || s.error().rfind("下载礼物资源失败: ", 0) == 0) << s.error();
  // Both bodies had begun to arrive, so this also covers partly written temporary files.
  EXPECT_EQ(cache_files(), std::vector<std::string>{});
}

TEST_F(GiftHttpsTest, five_concurrent_downloads_keep_at_most_four_requests_in_flight) {
  std::mutex mu;
  std::condition_variable cv;
  int in_flight = 0, max_in_flight = 0, arrived = 0;
  bool open = false;
  for (int i = 0; i < 5; ++i)
    server->on("GET", std::string(kPrefix) + "g" + std::to_string(i) + ".png", [&](const fakes::RecordedRequest&) {
      // Each handler stays blocked until the gate opens, so the requests that got through remain
      // countable.
      std::unique_lock lk(mu);
      ++arrived;
      max_in_flight = std::max(max_in_flight, ++in_flight);
      cv.notify_all();
      cv.wait(lk, [&] { return open; });
      --in_flight;
      return Reply{.body = "png"};
    });
  auto c = make();
  std::vector<std::thread> calls;
  std::atomic<int> ok{0};
  for (int i = 0; i < 5; ++i)
    calls.emplace_back([&, i] { ok += resolve(c, "g" + std::to_string(i) + ".png").has_value(); });
  {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return arrived == 4; });
  }
  while (c.waiting_for_permit() != 1) std::this_thread::yield();
  {
    std::lock_guard lk(mu);
    // The fifth call is waiting inside the cache, so the server must still have seen four. The
    // flag is set under the mutex the handlers wait with; otherwise one could check it, miss the
    // notification and sleep on.
    EXPECT_EQ(arrived, 4);
    open = true;
  }
  cv.notify_all();
  for (auto& t : calls) t.join();
  EXPECT_EQ(ok.load(), 5);
  // Read without the lock: the callers have joined, so the replies are in and the handlers have
  // finished with the counters.
  EXPECT_EQ(max_in_flight, 4);
  EXPECT_EQ(cache_files().size(), 5u);
}

TEST_F(GiftHttpsTest, uses_no_proxy_from_the_environment) {
  // The proxy counts connections, so a client that honoured either spelling of the variable would
  // show up there.
  auto proxy = fakes::RecordingProxy::start().value();
  ::setenv("https_proxy", proxy->url().c_str(), 1);
  ::setenv("HTTPS_PROXY", proxy->url().c_str(), 1);
  serve("p.png", {.body = "p"});
  auto c = make();
  auto r = resolve(c, "p.png");
  ::unsetenv("https_proxy");
  ::unsetenv("HTTPS_PROXY");
  // The variables are cleared before this check because a failing ASSERT leaves the test at once
  // and would pass them on to later tests.
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(proxy->connections(), 0u);
}

}  // namespace
}  // namespace velq
