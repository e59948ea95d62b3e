// Gift-asset cache: turns the relative path of a gift-wall picture or animation into a file in
// <app data>/gift-assets, downloading it once from the configured base address. Paths and the base
// address are checked strictly; at most four downloads run at a time across the process; a body
// goes to a temporary file beside the target and is renamed into place only when complete.
//
// The HTTP side is a GiftFetch: any function that sends one GET and streams the response into a
// GiftSink. Tests give a fake; the program gives the libcurl client.
//
//   std::string file = TRY(resolve_gift_asset(" gifts/rose.png ", [&] { return shell.app_data_dir(); }));
//   GiftAssetCache cache({.make_client = [] { return make_gift_http_fetch(test_seam); }, .default_base = kBase});
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "net/seam.hpp"

#include "settings.hpp"

namespace velq {

inline constexpr const char* kDefaultGiftAssetsUrl = "https://" VELQ_FILE_STORAGE_HOST "/brelmondix/gift-wall";

struct GiftResponseHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;  // only when the response declares an exact length
};

// What a fetch reports into. A callback's error ends the transfer; the fetch then returns any error.
struct GiftSink {
  std::function<Result<void>(const GiftResponseHead&)> on_head;  // once, when the head is complete
  std::function<Result<void>(std::span<const std::uint8_t>)> on_body;
};

// One GET of `url` without extra headers; the error is the client's own text for a failure to
// connect, to receive the head, or to receive the body.
using GiftFetch = std::function<Result<void>(const std::string& url, GiftSink& sink)>;

inline constexpr std::uint64_t kGiftMaxBytes = 67108864;  // 64 MiB; exactly this much is accepted

// The path rules: trimmed, 4..255, ".png"/".svga", non-empty '/' segments of [0-9A-Za-z_] or
// U+4E00..U+9FA5 first, then also '-' and '.'. Returns the segments, or nullopt.
std::optional<std::vector<std::string>> gift_asset_segments(std::string_view path);
// The base address rules: absolute http(s) URL with a host, no user, password, query or fragment.
bool gift_base_valid(std::string_view base);
// Base (one empty last segment dropped) + each segment percent-encoded as a path segment.
Result<std::string> gift_download_url(std::string_view base, const std::vector<std::string>& segments);
// VELQ_GIFT_ASSETS_URL trimmed, or `fallback` when unset, not UTF-8 or blank.
std::string gift_base_from_env(const std::string& fallback);

// A counting semaphore that serves waiters in arrival order.
class FifoSemaphore {
 public:
  explicit FifoSemaphore(std::size_t permits) : available_(permits) {}
  void acquire();
  void release();
  std::size_t waiting() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::size_t available_;
  std::uint64_t next_ticket_ = 0, granted_until_ = 0;  // waiters hold tickets; those below granted_until_ go
};

class GiftAssetCache {
 public:
  struct Options {
    // Builds the shared HTTP client on the first call that needs it.
    std::function<Result<GiftFetch>()> make_client;
    std::string default_base;
    std::uint64_t max_bytes = kGiftMaxBytes;
    std::size_t permits = 4;
  };
  explicit GiftAssetCache(Options o) : opt_(std::move(o)), permits_(opt_.permits) {}

  // Command `resolve_gift_asset`: the absolute path of the cached file.
  Result<std::string> resolve(std::string_view path,
                              const std::function<Result<std::filesystem::path>()>& app_data_dir);
  // Calls waiting for a download permit (for observing the limit).
  std::size_t waiting_for_permit() const { return permits_.waiting(); }

 private:
  Result<GiftFetch*> client();
  Result<void> download(GiftFetch& fetch, const std::string& url, const std::filesystem::path& target);

  Options opt_;
  std::mutex client_mu_;
  std::optional<GiftFetch> client_;
  FifoSemaphore permits_;
};

// The gift client over net::HttpClient: connect time-out 30 s, 300 s per request (body included),
// no proxy of any kind, no redirects. `clients` handles so that that many downloads run at once.
Result<GiftFetch> make_gift_http_fetch(const net::HttpSeam& seam = {}, std::size_t clients = 4);

// Command `resolve_gift_asset`: the process-wide cache over the gift client (built on first use).
Result<std::string> resolve_gift_asset(std::string_view path,
                                       const std::function<Result<std::filesystem::path>()>& app_data_dir);

}  // namespace velq
