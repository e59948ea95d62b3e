/*
 * Resolves a relative asset path to a local file, fetching it over HTTP when the cache lacks it.
 * GiftAssetCache::resolve checks the path, looks for the file, waits for a permit, looks again and
 * only then lets download stream the body to disk. Calls on one cache share its lazily built
 * client and its semaphore, while the cached files themselves are the only record of what has been
 * fetched. The HTTP function at the end lends each request its own client from a pool, so
 * downloads can overlap.
 */
#include "store/gift_assets.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "base/crypto.hpp"
#include "base/unicode.hpp"
#include "net/http.hpp"
#include "net/url.hpp"

namespace velq {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int e) { return std::error_code(e, std::system_category()).message(); }

// Since '-' and '.' are refused in first place, "." and ".." can never be segments, nor can hidden
// names such as ".a.png".
bool segment_char(char32_t c, bool first) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') return true;
  if (c >= 0x4E00 && c <= 0x9FA5) return true;
  return !first && (c == '-' || c == '.');
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Works on UTF-8 bytes, not characters: U+73AB is E7 8E AB and becomes "%E7%8E%AB". The unsigned
// type matters, as a negative char would index outside kHex.
void percent_encode_segment(std::string& out, std::string_view seg) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : seg) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

bool regular_file_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && !ec;
}

}  // namespace

std::optional<std::vector<std::string>> gift_asset_segments(std::string_view raw) {
  const std::string_view path = unicode::trim(raw);
  // The minimum counts bytes and the maximum counts code points, so 100 three-byte characters
  // count as 100 towards the 255.
  if (path.empty() || path.size() < 4 || unicode::code_points(path) > 255) return std::nullopt;
  if (!unicode::valid_utf8(path)) return std::nullopt;
  if (!ends_with(path, ".png") && !ends_with(path, ".svga")) return std::nullopt;
  std::vector<std::string> segments;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view seg =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // A leading, trailing or doubled slash ends up here, as in "/a.png" or "a//b.png".
    if (seg.empty()) return std::nullopt;
    std::size_t i = 0;
    bool first = true;
    while (i < seg.size()) {
      // decode_at moves i past the character it reads; the loop has no other step.
      if (!segment_char(unicode::decode_at(seg, i), first)) return std::nullopt;
      first = false;
    }
    segments.emplace_back(seg);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

bool gift_base_valid(std::string_view base) {
  const auto u = net::parse_url(base);
  if (!u || (u->scheme != "http" && u->scheme != "https")) return false;
  if (!u->host || u->host->empty()) return false;
  if (!u->username.empty() || (u->password && !u->password->empty())) return false;
  return !u->query && !u->fragment;
}

Result<std::string> gift_download_url(std::string_view base, const std::vector<std::string>& segments) {
  auto u = net::parse_url(base);
  if (!u) return Err("礼物资源地址无效");
  if (!u->path.empty() && u->path.back() == '/') u->path.pop_back();
  for (const auto& seg : segments) {
    u->path += '/';
    percent_encode_segment(u->path, seg);
  }
  return u->href();
}

std::string gift_base_from_env(const std::string& fallback) {
  const char* v = std::getenv("VELQ_GIFT_ASSETS_URL");
  if (!v || !unicode::valid_utf8(v)) return fallback;
  const auto t = unicode::trim(v);
  return t.empty() ? fallback : std::string(t);
}

// With one permit taken, the next callers get tickets 0 and 1. A release raises granted_until_ to
// 1, which frees ticket 0 alone, and available_ stays 0, so a newcomer cannot overtake ticket 1.
void FifoSemaphore::acquire() {
  std::unique_lock lk(mu_);
  if (available_ > 0 && next_ticket_ == granted_until_) {
    --available_;
    return;
  }
  const std::uint64_t ticket = next_ticket_++;
  cv_.wait(lk, [&] { return ticket < granted_until_; });
}

void FifoSemaphore::release() {
  {
    std::lock_guard lk(mu_);
    if (next_ticket_ != granted_until_)
      ++granted_until_;  // the permit passes straight to the oldest waiter
    else
      ++available_;
  }
  // All waiters share one condition variable, so waking just one could pick a thread whose ticket
  // is not yet granted and leave the right one asleep.
  cv_.notify_all();
}

std::size_t FifoSemaphore::waiting() const {
  std::lock_guard lk(mu_);
  return static_cast<std::size_t>(next_ticket_ - granted_until_);
}

// A failed build leaves client_ empty, so the next call tries again. Once set it is never
// replaced, which keeps the returned pointer valid after the lock is gone; callers then use the
// function concurrently, so it must allow that.
Result<GiftFetch*> GiftAssetCache::client() {
  std::lock_guard lk(client_mu_);
  if (!client_) {
    auto built = opt_.make_client ? opt_.make_client() : Result<GiftFetch>(Err(""));
    if (!built) return Err("构建礼物资源 HTTP 客户端失败");
    client_ = std::move(*built);
  }
  return &*client_;
}

Result<std::string> GiftAssetCache::resolve(std::string_view raw_path,
                                            const std::function<Result<fs::path>()>& app_data_dir) {
  const auto segments = gift_asset_segments(raw_path);
  if (!segments) return Err("非法的礼物资源路径");
  auto data_dir = app_data_dir();
  if (!data_dir) return Errf("获取数据目录失败: {}", data_dir.error());
  fs::path target = *data_dir / "gift-assets";
  // The client and the base address come before the cache lookup, so a failure in either is
  // returned even for a file already cached.
  GiftFetch* fetch = TRY(client());

  const std::string base = gift_base_from_env(opt_.default_base);
  if (!gift_base_valid(base)) return Err("礼物资源地址无效");

  for (const auto& seg : *segments) {
    // Checked again right where segments join the local path, so that target stays below
    // gift-assets.
    if (seg.empty() || seg == "." || seg == ".." || seg.find_first_of("\\:") != std::string::npos)
      return Err("非法的礼物资源路径");
    target /= seg;
  }
  auto as_text = [&] { return unicode::to_valid_utf8(target.native()); };
  // A hit returns without waiting behind running downloads.
  if (regular_file_at(target)) return as_text();

  permits_.acquire();
  // Gives the permit back on every way out, including the early returns inside TRY.
  struct Release {
    FifoSemaphore& s;
    ~Release() { s.release(); }
  } release{permits_};
  // Another call may have stored the same asset while this one waited.
  if (regular_file_at(target)) return as_text();

  const std::string url = TRY(gift_download_url(base, *segments));
  TRY(download(*fetch, url, target));
  return as_text();
}

// The sink's callbacks capture these locals by reference, so fetch must make its last callback
// before it returns.
Result<void> GiftAssetCache::download(GiftFetch& fetch, const std::string& url, const fs::path& target) {
  const fs::path dir = target.parent_path();
  fs::path tmp;
  int fd = -1;
  std::uint64_t total = 0;
  std::optional<std::uint64_t> declared;
  bool head_seen = false;
  std::optional<std::string> refusal;  // our own reason for ending the transfer

  auto drop_tmp = [&] {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!tmp.empty()) ::unlink(tmp.c_str());
  };

  GiftSink sink;
  sink.on_head = [&](const GiftResponseHead& head) -> Result<void> {
    head_seen = true;
    // Redirects are not followed, so a 302 is refused like a 404. The temporary file is created
    // only after the head passes.
    if (head.status < 200 || head.status > 299)
      refusal = fmt::format("下载礼物资源失败: HTTP {}", head.status);
    else if (head.content_length && *head.content_length > opt_.max_bytes)
      refusal = "礼物资源体积超出限制";
    if (!refusal) {
      declared = head.content_length;
      std::error_code ec;
      fs::create_directories(dir, ec);
      if (ec) refusal = fmt::format("创建礼物缓存目录失败: {}", ec.message());
    }
    if (!refusal) {
      tmp = dir / ("." + uuid_v4() + ".tmp");
      fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) {
        refusal = fmt::format("创建礼物缓存文件失败: {}", errno_text(errno));
        tmp.clear();
      }
    }
    if (refusal) return Err(*refusal);
    return {};
  };
  sink.on_body = [&](std::span<const std::uint8_t> chunk) -> Result<void> {
    if (fd < 0) {
      refusal = "下载礼物资源失败: body before head";
      return Err(*refusal);
    }
    // Counts what really arrives, since a response may declare no length. The check precedes the
    // write, so a chunk that crosses the limit never reaches the disk.
    total += chunk.size();
    if (total > opt_.max_bytes) {
      refusal = "礼物资源体积超出限制";
      return Err(*refusal);
    }
    std::size_t off = 0;
    while (off < chunk.size()) {
      const ssize_t n = ::write(fd, chunk.data() + off, chunk.size() - off);
      if (n < 0) {
        if (errno == EINTR) continue;
        refusal = fmt::format("写入礼物缓存失败: {}", errno_text(errno));
        return Err(*refusal);
      }
      off += static_cast<std::size_t>(n);
    }
    return {};
  };

  auto fetched = fetch(url, sink);
  // Looked at before the fetch result, because a transfer stopped by a callback also comes back as
  // an error, with a less exact text.
  if (refusal) {
    drop_tmp();
    return Err(*refusal);
  }
  if (!fetched) {
    drop_tmp();
    return Errf("下载礼物资源失败: {}", fetched.error());
  }
  if (!head_seen || fd < 0) {
    drop_tmp();
    return Err("下载礼物资源失败: no response");
  }
  if (::close(fd) != 0) {
    // Cleared before drop_tmp, which would otherwise close the number again, perhaps after another
    // thread had been given it.
    fd = -1;
    const int e = errno;
    drop_tmp();
    return Errf("写入礼物缓存失败: {}", errno_text(e));
  }
  fd = -1;
  // A declared 1000 with 900 received is an error; with no declared length, completeness rests on
  // the fetch result alone.
  if (declared && *declared != total) {
    drop_tmp();
    return Err("礼物资源下载不完整");
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int e = errno;
    drop_tmp();
    if (regular_file_at(target)) return {};  // a concurrent download of the same asset won
    return Errf("保存礼物缓存失败: {}", errno_text(e));
  }
  return {};
}

Result<GiftFetch> make_gift_http_fetch(const net::HttpSeam& seam, std::size_t clients) {
  using namespace std::chrono_literals;
  // One client runs one request at a time, so the "one client" of the cache is a small pool.
  struct Pool {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<net::HttpClient> idle;
  };
  // Copies of the returned function share this pool through the pointer, which also keeps it
  // alive.
  auto pool = std::make_shared<Pool>();
  // At least one client, or every request would wait forever.
  for (std::size_t i = 0; i < std::max<std::size_t>(clients, 1); ++i) {
    auto c = net::HttpClient::create({.connect_timeout = 30s,
                                      .total_timeout = 300s,
                                      .proxy = net::ProxyMode::none,
                                      .follow_redirects = false,
                                      .seam = seam});
    if (!c) return Err(c.error());
    pool->idle.push_back(std::move(*c));
  }
  return GiftFetch([pool](const std::string& url, GiftSink& sink) -> Result<void> {
    std::optional<net::HttpClient> client;
    {
      std::unique_lock lk(pool->mu);
      pool->cv.wait(lk, [&] { return !pool->idle.empty(); });
      // The client is moved out under the lock but used outside it, so a slow transfer does not
      // block the others.
      client.emplace(std::move(pool->idle.back()));
      pool->idle.pop_back();
    }
    net::StreamSink ss;
    ss.on_head = [&](const net::HttpResponse& h) {
      // Nineteen digits always fit in 64 unsigned bits, so stoull cannot overflow; a longer or
      // non-numeric value counts as undeclared.
      GiftResponseHead head{h.status, std::nullopt};
      if (auto len = h.header("content-length");
          len && !len->empty() && len->find_first_not_of("0123456789") == std::string::npos && len->size() <= 19)
        head.content_length = std::stoull(*len);
      // False only stops the stream; the reason itself stays with the sink's owner.
      return sink.on_head(head).has_value();
    };
    ss.on_data = [&](std::string_view d) {
      return sink.on_body({reinterpret_cast<const std::uint8_t*>(d.data()), d.size()}).has_value();
    };
    // The client goes back to the pool whether or not the request succeeded, otherwise failures
    // would drain it.
    auto r = client->stream({.method = "GET", .url = url}, ss);
    {
      std::lock_guard lk(pool->mu);
      pool->idle.push_back(std::move(*client));
    }
    pool->cv.notify_one();
    if (!r) return Err(r.error().message);
    return {};
  });
}

Result<std::string> resolve_gift_asset(std::string_view path, const std::function<Result<fs::path>()>& app_data_dir) {
  // Being static, it gives all callers the same permits and client. Its construction is
  // thread-safe and builds no client yet.
  static GiftAssetCache cache(
      {.make_client = [] { return make_gift_http_fetch(); }, .default_base = kDefaultGiftAssetsUrl});
  return cache.resolve(path, app_data_dir);
}

}  // namespace velq
