// Written over libcurl directly rather than net::HttpClient: that client always verifies the peer
// (by design it has no switch to turn verification off), and the game's endpoint cannot be verified.
// The process TLS policy's versions and suites still apply; only verification is off, on these
// handles alone.
#include "game/liveclient/liveclient.hpp"

#include <curl/curl.h>

#include <array>
#include <mutex>
#include <thread>

#include "net/http.hpp"
#include "net/tls.hpp"

namespace velq::liveclient {

// Each transfer gets a new easy handle, so what outlives one request sits in the share: open
// connections, TLS sessions and DNS results. The lock callbacks hold a raw pointer to this object,
// so it must stay at one heap address for as long as the share exists.
struct LiveClientReader::Impl {
  ReaderOptions options;
  CURLSH* share = nullptr;
  // One mutex per kind of shared data, indexed directly by curl_lock_data, so work on the DNS
  // cache does not block work on the connection cache.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ~Impl() {
    // Runs before the members are destroyed, which matters because libcurl may call the lock
    // callbacks during cleanup and they use locks. The share is null if curl_share_init failed.
    if (share) curl_share_cleanup(share);
  }
};

namespace {

void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<LiveClientReader::Impl*>(user)->locks[data].lock();
}
void share_unlock(CURL*, curl_lock_data data, void* user) {
  static_cast<LiveClientReader::Impl*>(user)->locks[data].unlock();
}

struct Transfer {
  net::HttpResponse resp;
  // Set once the final response head has ended; attempt() uses it to tell a send failure from a
  // body failure.
  bool head_done = false;
};

// libcurl calls this once per header line, line ending included.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {  // a new response head (after 1xx answers too)
    t.resp.headers.clear();
    const auto sp = line.find(' ');
    // For "HTTP/1.1 200 OK" the space is at index 8, so the three characters from index 9 give
    // 200. Without a space the status is 0.
    t.resp.status = sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
  } else if (line.empty()) {
    // A blank line ends a head, but a 1xx head is followed by another one, so only a status of 200
    // or more counts as final.
    if (t.resp.status >= 200) t.head_done = true;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    t.resp.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  // Returning any other count would make libcurl abort the transfer.
  return size * n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  t.head_done = true;
  t.resp.body.append(data, size * n);
  return size * n;
}

// The outcome of one attempt: the body, or an error that is retried (send) or not (body).
struct Attempt {
  std::optional<std::string> body;
  std::string error;
  bool retry = false;
};

Attempt attempt(LiveClientReader::Impl& impl, const std::string& url) {
  CURL* c = curl_easy_init();
  if (!c) return {std::nullopt, fmt::format("error sending request for url ({}): curl_easy_init failed", url), true};
  char errbuf[CURL_ERROR_SIZE] = {};
  Transfer t;
  const ReaderOptions& o = impl.options;
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_SHARE, impl.share);
  // Keeps libcurl from using signals for timeouts, which is unsafe in a multithreaded process.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // An empty string also overrides proxy settings from the environment, so requests go straight to
  // the host.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  // Limits one whole attempt, from connecting to the last body byte; retries and the sleeps
  // between them come on top.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(o.total_timeout.count()));
  // The game's own certificate: neither its chain nor its name can be checked. This handle only.
  static const net::HttpSeam no_seam;
  if (auto tls = net::apply_tls_policy(c, no_seam, net::PeerCheck::unverified); !tls) {
    curl_easy_cleanup(c);
    return {std::nullopt, fmt::format("error sending request for url ({}): {}", url, tls.error()), true};
  }
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  const CURLcode rc = curl_easy_perform(c);
  curl_easy_cleanup(c);
  if (rc != CURLE_OK) {
    // errbuf stays empty when libcurl has no specific message, hence the generic text as fallback.
    const std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    if (t.head_done)
      return {std::nullopt, fmt::format("error reading response body from url ({}): {}", url, detail), false};
    return {std::nullopt, fmt::format("error sending request for url ({}): {}", url, detail), true};
  }
  // The HTTP status is not consulted: a completed transfer yields its body, even for a 404.
  return {t.resp.text(), {}, false};
}

}  // namespace

LiveClientReader::LiveClientReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LiveClientReader::~LiveClientReader() = default;

Result<std::shared_ptr<LiveClientReader>> LiveClientReader::create(ReaderOptions options) {
  // Runs once per process, and later calls reuse the stored result, so a failure here is
  // permanent. The TLS policy is looked up on each call and must be installed beforehand.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  const net::TlsPolicy* policy = net::installed_tls_policy();
  if (global != CURLE_OK || !policy) return Err(kBuildFailed);
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  if (!impl->options.sleep) impl->options.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  impl->share = curl_share_init();
  if (!impl->share) return Err(kBuildFailed);
  // Moving the unique_ptr into the reader leaves the Impl where it is, so this pointer stays valid
  // as the callbacks' user data. On an early return, ~Impl frees the share.
  Impl* raw = impl.get();
  if (curl_share_setopt(raw->share, CURLSHOPT_LOCKFUNC, &share_lock) != CURLSHE_OK ||
      curl_share_setopt(raw->share, CURLSHOPT_UNLOCKFUNC, &share_unlock) != CURLSHE_OK ||
      curl_share_setopt(raw->share, CURLSHOPT_USERDATA, raw) != CURLSHE_OK ||
      curl_share_setopt(raw->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK ||
      curl_share_setopt(raw->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK ||
      curl_share_setopt(raw->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK)
    return Err(kBuildFailed);
  return std::shared_ptr<LiveClientReader>(new LiveClientReader(std::move(impl)));
}

// The endpoint is appended to base_url as is, with no separator added. If attempts is zero or
// less, the loop is skipped and the error is empty.
Result<std::string> LiveClientReader::fetch(std::string_view endpoint) const {
  const std::string url = impl_->options.base_url + std::string(endpoint);
  std::string last_error;
  for (int made = 0; made < impl_->options.attempts; ++made) {
    // The first try has no delay. With a first_backoff of 100 ms, the second waits 200 ms (100 *
    // 2) and the third 400 ms (100 * 4).
    if (made > 0) impl_->options.sleep(impl_->options.first_backoff * (1 << made));
    Attempt a = attempt(*impl_, url);
    if (a.body) return std::move(*a.body);
    if (!a.retry) return Err(std::move(a.error));
    last_error = std::move(a.error);
  }
  return Err(std::move(last_error));
}

Result<std::string> fetch_liveclient_data(const std::string& endpoint) {
  static std::mutex build_mutex;
  static std::shared_ptr<LiveClientReader> reader;
  std::shared_ptr<LiveClientReader> r;
  {
    // The lock covers only building and copying the pointer, so a slow fetch does not hold up
    // other callers. A failed build leaves reader empty, and the next call tries again.
    std::lock_guard lk(build_mutex);
    if (!reader) reader = TRY(LiveClientReader::create());
    r = reader;
  }
  return r->fetch(endpoint);
}

}  // namespace velq::liveclient
