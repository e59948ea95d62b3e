/*
 * Exercises the gift asset cache without a network: a fake storage supplies the fetch function, a
 * fresh temporary directory plays the data directory, and the tests compare the returned path or
 * error text with what landed on disk. A request flows from resolve through the injected fetch
 * into a sink, which is given the status and declared length first and the body chunks after that.
 * A second, gated storage holds downloads open so that a test can see how many run together. The
 * last test drives the semaphore alone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <thread>

#include "store/clip_store.hpp"
#include "store/gift_assets.hpp"
#include "temp_dir.hpp"

namespace velq {
namespace {

namespace fs = std::filesystem;

struct FakeResponse {
  long status = 200;
  std::optional<std::uint64_t> declared;  // Content-Length
  std::vector<std::string> chunks;
  std::optional<std::string> fail_after_chunks;  // transport error once the chunks are out
};

// A stand-in for the storage: answers URLs from a table and records every request.
struct FakeStorage {
  std::mutex mu;
  std::map<std::string, FakeResponse> routes;
  std::vector<std::string> requested;

  // The returned function keeps a pointer to this storage, so the storage has to outlive the
  // caches built on it. The head reaches the sink before the first chunk, and TRY ends the
  // download at the first refusal, so a refused head means no body is delivered.
  GiftFetch fetch() {
    return [this](const std::string& url, GiftSink& sink) -> Result<void> {
      FakeResponse r;
      {
        // The lock covers the request log and the table lookup; the response is copied out so that
        // the sink runs unlocked.
        std::lock_guard lk(mu);
        requested.push_back(url);
        auto it = routes.find(url);
        // An unknown URL is still logged and then fails like a transport error, not like an HTTP
        // status.
        if (it == routes.end()) return Err("Connection refused");
        r = it->second;
      }
      TRY(sink.on_head({r.status, r.declared}));
      for (const auto& c : r.chunks) TRY(sink.on_body({reinterpret_cast<const std::uint8_t*>(c.data()), c.size()}));
      if (r.fail_after_chunks) return Err(*r.fail_after_chunks);
      return {};
    };
  }
};

constexpr const char* kBase = "https://files.test/brelmondix/gift-wall";

// The environment variable belongs to the whole process, so it is cleared on both sides of a test;
// a value left behind would replace kBase in whichever test runs next.
class GiftCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("VELQ_GIFT_ASSETS_URL"); }
  void TearDown() override { ::unsetenv("VELQ_GIFT_ASSETS_URL"); }
  // A small max_bytes lets a test cross the size limit with a body of about a kilobyte.
  GiftAssetCache make(std::uint64_t max_bytes = kGiftMaxBytes) {
    return GiftAssetCache({.make_client = [this]() -> Result<GiftFetch> { return storage.fetch(); },
                           .default_base = kBase,
                           .max_bytes = max_bytes});
  }
  Result<std::string> resolve(GiftAssetCache& c, std::string_view path) {
    return c.resolve(path, [this]() -> Result<fs::path> { return dir.path; });
  }
  // The table is searched by the literal URL, so rel has to be given percent-encoded, as the cache
  // will request it.
  void route(const std::string& rel, FakeResponse r) { storage.routes[std::string(kBase) + "/" + rel] = std::move(r); }
  fs::path cache() const { return dir.path / "gift-assets"; }
  // Every file below the cache directory, temporary ones included.
  std::vector<std::string> cache_files() const {
    std::vector<std::string> out;
    // The iterator throws on a missing directory; the early return lets a cache that was never
    // created count as empty.
    if (!fs::exists(cache())) return out;
    // Iteration order is unspecified, which is why callers compare a size or a list of at most one
    // name.
    for (const auto& e : fs::recursive_directory_iterator(cache()))
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), cache()).string());
    return out;
  }

  testing::TempDir dir;
  FakeStorage storage;
};

TEST_F(GiftCacheTest, refuses_paths_that_break_a_rule) {
  auto c = make();
  const std::string long_path = std::string(252, 'a') + ".png";  // 256 characters
  // One error text answers all of these: blank input, empty or dotted segments, foreign
  // separators, a drive prefix, an upper-case or unlisted extension, a percent sign. The last
  // entry is one character over the length limit.
  for (std::string bad : {"", "   ", "/a.png", "a//b.png", "a/.hidden.png", "../a.png", "a\\b.png", "C:/a.png", "a.PNG",
                          "a.gif", "a b.png", "a/", "a%2e.png", ".png", "-a.png", long_path.c_str()}) {
    auto r = resolve(c, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "非法的礼物资源路径") << bad;
  }
  EXPECT_TRUE(gift_asset_segments(std::string(251, 'a') + ".png"));  // 255 characters
  // A refused path must stop before the fetch and before a directory is made.
  EXPECT_TRUE(storage.requested.empty());
  EXPECT_FALSE(fs::exists(cache()));
}

TEST_F(GiftCacheTest, downloads_once_to_the_segment_path_and_then_serves_the_cache) {
  route("gifts/rose.png", {.declared = 4, .chunks = {"PN", "G!"}});
  route("a-b/c.d-e.png", {.chunks = {"x"}});
  // These are the UTF-8 bytes of the name requested below; the URL carries them escaped while the
  // file on disk keeps the characters.
  route("%E7%8E%AB%E7%91%B0.svga", {.chunks = {"svga"}});
  auto c = make();
  // The blanks around the path are trimmed, so this call and the next one share a single cache
  // file.
  auto first = resolve(c, "  gifts/rose.png \t");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, (cache() / "gifts" / "rose.png").string());
  EXPECT_EQ(resolve(c, "gifts/rose.png").value(), (cache() / "gifts" / "rose.png").string());
  EXPECT_EQ(read_whole_file(cache() / "gifts" / "rose.png").value(), "PNG!");
  EXPECT_TRUE(resolve(c, "a-b/c.d-e.png"));
  auto cjk = resolve(c, "玫瑰.svga");
  ASSERT_TRUE(cjk) << cjk.error() << " " << storage.requested.back();
  EXPECT_EQ(*cjk, (cache() / "玫瑰.svga").string());
  EXPECT_EQ(storage.requested.size(), 3u);  // the second call for the rose came from the cache
  EXPECT_EQ(storage.requested.back(), std::string(kBase) + "/%E7%8E%AB%E7%91%B0.svga");
}

TEST_F(GiftCacheTest, a_bad_base_address_fails_every_call_even_for_cached_assets) {
  route("a.png", {.chunks = {""}});
  auto c = make();
  // Caching the asset first makes the failures below prove that the address is checked before the
  // cache is consulted.
  ASSERT_TRUE(resolve(c, "a.png"));
  for (const char* bad :
       {"ftp://files.test/x", "https://user@files.test/x", "https://u:p@files.test/x", "https://files.test/x?q=1",
        "https://files.test/x#f", "https://files.test/x?", "not a url", "files.test/x", "https://"}) {
    ::setenv("VELQ_GIFT_ASSETS_URL", bad, 1);
    // The same cache object meets each new value, so the variable has to be read per call and not
    // once at construction.
    auto r = resolve(c, "a.png");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "礼物资源地址无效") << bad;
  }
  EXPECT_TRUE(gift_base_valid(kDefaultGiftAssetsUrl));
  ::setenv("VELQ_GIFT_ASSETS_URL", "  \t ", 1);  // blank: the built-in default
  EXPECT_TRUE(resolve(c, "a.png"));
}

TEST_F(GiftCacheTest, the_environment_base_is_trimmed_and_a_trailing_slash_changes_nothing) {
  EXPECT_EQ(gift_download_url("http://127.0.0.1:8080/base/", {"a", "b.png"}).value(),
            "http://127.0.0.1:8080/base/a/b.png");
  EXPECT_EQ(gift_download_url("http://127.0.0.1:8080/base", {"a", "b.png"}).value(),
            "http://127.0.0.1:8080/base/a/b.png");
  EXPECT_EQ(gift_download_url("https://h", {"x.png"}).value(), "https://h/x.png");
  ::setenv("VELQ_GIFT_ASSETS_URL", " http://127.0.0.1:9/store/ ", 1);
  // Written to the table directly because route() would put kBase in front.
  storage.routes["http://127.0.0.1:9/store/g/x.png"] = {.chunks = {"ok"}};
  auto c = make();
  EXPECT_TRUE(resolve(c, "g/x.png"));
}

TEST_F(GiftCacheTest, failed_downloads_leave_no_file_behind) {
  route("missing.png", {.status = 404, .chunks = {"not found page"}});
  route("huge.png", {.declared = 70000000, .chunks = {"x"}});
  route("stream.png", {.chunks = {std::string(600, 'a'), std::string(600, 'b')}});
  route("short.png", {.declared = 10, .chunks = {"12345"}});
  route("cut.png", {.chunks = {"12345"}, .fail_after_chunks = "transfer closed"});
  // With a limit of 1000, stream.png crosses it in its second chunk (600 + 600 = 1200), whereas
  // huge.png is refused on its declared length although its body is one byte.
  auto c = make(1000);
  struct Case {
    const char* path;
    std::string want;
  } cases[] = {
      {"missing.png", "下载礼物资源失败: HTTP 404"},
      {"huge.png", "礼物资源体积超出限制"},
      {"nowhere.png", "下载礼物资源失败: Connection refused"},
  };
  // These three fail no later than the response head, so they have to run before the cases below,
  // whose accepted heads may create the directory.
  for (const auto& k : cases) EXPECT_EQ(resolve(c, k.path).error(), k.want) << k.path;
  EXPECT_FALSE(fs::exists(cache()));  // not even the directory: nothing was accepted yet

  EXPECT_EQ(resolve(c, "stream.png").error(), "礼物资源体积超出限制");
  EXPECT_EQ(resolve(c, "short.png").error(), "礼物资源下载不完整");
  // No length was declared here, so the transport error is the one sign that the 5 bytes are not
  // the whole asset.
  EXPECT_EQ(resolve(c, "cut.png").error(), "下载礼物资源失败: transfer closed");
  EXPECT_TRUE(cache_files().empty());
}

TEST_F(GiftCacheTest, a_body_of_exactly_the_limit_and_an_empty_body_are_cached) {
  route("full.png", {.declared = 1000, .chunks = {std::string(1000, 'z')}});
  // No chunk follows the head, so the file has to come into being without a single on_body call.
  route("empty.png", {.declared = 0});
  auto c = make(1000);
  EXPECT_TRUE(resolve(c, "full.png"));
  EXPECT_EQ(fs::file_size(cache() / "full.png"), 1000u);
  EXPECT_TRUE(resolve(c, "empty.png"));
  EXPECT_EQ(fs::file_size(cache() / "empty.png"), 0u);
  // With the table empty a new request would be refused, so the next success can come only from
  // the disk, and a file of 0 bytes counts as cached.
  storage.routes.clear();
  EXPECT_TRUE(resolve(c, "empty.png"));  // served as it is; the cache never re-validates
}

TEST_F(GiftCacheTest, reports_client_and_data_directory_failures) {
  // The factory's own text is replaced by a fixed message, while the data directory error below
  // keeps its cause.
  GiftAssetCache no_client({.make_client = []() -> Result<GiftFetch> { return Err("tls"); }, .default_base = kBase});
  EXPECT_EQ(resolve(no_client, "a.png").error(), "构建礼物资源 HTTP 客户端失败");
  auto c = make();
  EXPECT_EQ(c.resolve("a.png", []() -> Result<fs::path> { return Err("no home"); }).error(),
            "获取数据目录失败: no home");
  // A directory where the file would go does not count as cached; the rename fails.
  fs::create_directories(cache() / "d.png" / "inner");
  route("d.png", {.chunks = {"x"}});
  // rfind from position 0 is a prefix test; the rest of the message is left unchecked.
  EXPECT_EQ(resolve(c, "d.png").error().rfind("保存礼物缓存失败: ", 0), 0u);
  EXPECT_EQ(cache_files(), std::vector<std::string>{});
}

// A storage whose downloads wait until the test lets them finish.
struct GatedStorage {
  std::mutex mu;
  std::condition_variable cv;
  // Guarded by mu. A download raises started on arrival and uses up one unit of allowed to go on.
  int in_flight = 0, max_in_flight = 0, started = 0, allowed = 0;

  GiftFetch fetch() {
    return [this](const std::string&, GiftSink& sink) -> Result<void> {
      {
        std::unique_lock lk(mu);
        ++started;
        max_in_flight = std::max(max_in_flight, ++in_flight);
        cv.notify_all();
        cv.wait(lk, [&] { return allowed > 0; });
        --allowed;
      }
      TRY(sink.on_head({200, 4}));
      const std::string body = "data";
      auto r = sink.on_body({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
      std::lock_guard lk(mu);
      --in_flight;
      cv.notify_all();
      return r;
    };
  }
  // The predicate runs with mu held, so it may read the counters directly but must not lock mu
  // itself.
  template <class P>
  void wait_for(P pred) {
    std::unique_lock lk(mu);
    cv.wait(lk, pred);
  }
  void allow(int n) {
    std::lock_guard lk(mu);
    allowed += n;
    cv.notify_all();
  }
};

TEST_F(GiftCacheTest, five_concurrent_downloads_run_at_most_four_at_a_time) {
  GatedStorage gated;
  GiftAssetCache c({.make_client = [&]() -> Result<GiftFetch> { return gated.fetch(); }, .default_base = kBase});
  std::vector<std::thread> calls;
  std::atomic<int> ok{0};
  for (int i = 0; i < 5; ++i)
    calls.emplace_back([&, i] { ok += resolve(c, "g" + std::to_string(i) + ".png").has_value(); });
  // Four started and one queued is a settled state: the fifth cannot start until a permit comes
  // back, so the count checked next cannot change in between.
  gated.wait_for([&] { return gated.started == 4; });
  while (c.waiting_for_permit() != 1) std::this_thread::yield();
  {
    std::lock_guard lk(gated.mu);
    EXPECT_EQ(gated.started, 4);
  }
  // Letting one download finish returns one permit, which admits the fifth; the remaining four are
  // then released together.
  gated.allow(1);
  gated.wait_for([&] { return gated.started == 5; });
  gated.allow(4);
  for (auto& t : calls) t.join();
  EXPECT_EQ(ok.load(), 5);
  // in_flight drops before the fetch returns, and so before the permit is passed on, which keeps
  // the fifth start from raising the maximum to 5.
  EXPECT_EQ(gated.max_in_flight, 4);
  EXPECT_EQ(cache_files().size(), 5u);
}

TEST_F(GiftCacheTest, two_concurrent_calls_for_one_asset_both_get_the_complete_file) {
  GatedStorage gated;
  GiftAssetCache c({.make_client = [&]() -> Result<GiftFetch> { return gated.fetch(); }, .default_base = kBase});
  std::vector<Result<std::string>> got(2);
  std::thread a([&] { got[0] = resolve(c, "same.png"); });
  std::thread b([&] { got[1] = resolve(c, "same.png"); });
  // Both downloads have started before either may finish, so neither call can be served from the
  // cache, and two writers compete for one final name.
  gated.wait_for([&] { return gated.started == 2; });
  gated.allow(2);
  a.join();
  b.join();
  ASSERT_TRUE(got[0] && got[1]);
  EXPECT_EQ(*got[0], *got[1]);
  EXPECT_EQ(read_whole_file(*got[0]).value(), "data");
  EXPECT_EQ(cache_files(), std::vector<std::string>{"same.png"});
}

TEST(FifoSemaphore, serves_waiters_in_arrival_order) {
  FifoSemaphore s(1);
  // Holding the single permit here forces the three threads to queue.
  s.acquire();
  std::mutex mu;
  std::vector<int> order;
  std::vector<std::thread> ts;
  // A thread is started only once its predecessor is queued (i + 1 waiters after round i), which
  // fixes the arrival order.
  for (int i = 0; i < 3; ++i) {
    ts.emplace_back([&, i] {
      s.acquire();
      {
        std::lock_guard lk(mu);
        order.push_back(i);
      }
      s.release();
    });
    while (s.waiting() != static_cast<std::size_t>(i) + 1) std::this_thread::yield();
  }
  // One release is enough, as each thread hands the permit on when it is done.
  s.release();
  for (auto& t : ts) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace velq
