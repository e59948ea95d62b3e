/*
 * Downloads the update package over HTTPS with libcurl into a given file and reports progress from
 * 0 to 70 percent. download_package splits the address, configures one handle and runs it; libcurl
 * then calls on_prereq, on_header and on_write, which share a Transfer. The header callback opens
 * the target once a final 200 head is complete, and the write callback fills it. What they left in
 * the Transfer then decides which error text the caller gets.
 */
#include "download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>

#include "net/tls.hpp"
#include "work_files.hpp"

namespace velq::updater {

namespace fs = std::filesystem;

std::optional<PackageAddress> parse_package_address(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() < scheme.size() || !url.starts_with(scheme)) return std::nullopt;
  std::string_view rest = url.substr(scheme.size());
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  PackageAddress a;
  a.path = slash == std::string_view::npos ? std::string("/") : std::string(rest.substr(slash));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    std::string_view port = authority.substr(colon + 1);
    host = authority.substr(0, colon);
    if (port.starts_with('+')) port.remove_prefix(1);
    if (port.empty()) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + std::uint32_t(c - '0');
      // Checked after each digit, so v cannot overflow however long the port is; 65536 fails here
      // at its last digit.
      if (v > 65535) return std::nullopt;
    }
    a.port = std::uint16_t(v);
  }
  if (host.empty()) return std::nullopt;
  a.host = std::string(host);
  return a;
}

// With a known length the share is scaled to 70: 50 of 200 bytes gives 17. Without one (0) the
// value climbs ever more slowly with the whole MiB received: 0 gives 1, 128 gives 128 * 69 / 256 +
// 1 = 35, and it stays below 70, which download_package sets at the end.
std::uint8_t download_percent(std::uint64_t received, std::uint32_t content_length) {
  if (content_length > 0) {
    const unsigned __int128 p = static_cast<unsigned __int128>(received) * 70 / content_length;
    return std::uint8_t(std::min<unsigned __int128>(p, 70));
  }
  const std::uint64_t m = received / 1048576;
  const unsigned __int128 q = static_cast<unsigned __int128>(m) * 69 / (static_cast<unsigned __int128>(m) + 128);
  return std::uint8_t(std::min<unsigned __int128>(q, 69) + 1);
}

namespace {

constexpr std::size_t kBufferSize = 262144;

std::once_flag g_curl_once;
CURLcode g_curl_init = CURLE_OK;

// "{step} 失败（Win32 错误 0x{code}）"
std::string step_failed(std::string_view step, unsigned code) {
  return fmt::format("{} 失败（Win32 错误 0x{:x}）", step, code);
}

std::string curl_text(CURLcode rc, const char* errbuf) {
  const std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  return fmt::format("{} (0x{:08X})", text, unsigned(rc));
}

struct Transfer {
  const fs::path* target = nullptr;
  ProgressState* state = nullptr;
  long status = 0;
  std::string content_length_text;
  bool have_content_length = false;
  std::uint32_t content_length = 0;
  bool request_sent = false;  // libcurl is about to send the request (connection and TLS are up)
  bool head_done = false;
  std::optional<long> bad_status;
  std::optional<std::string> own_error;  // file errors, which win over libcurl's code
  int fd = -1;
  std::uint64_t received = 0;
  std::optional<std::uint8_t> last_percent;
};

int on_prereq(void* user, char*, char*, int, int) {
  static_cast<Transfer*>(user)->request_sent = true;
  return CURL_PREREQFUNC_OK;
}

std::string_view strip(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Line ends go too, so the blank line that closes a head strips to nothing, which on_header
  // looks for.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A Content-Length that is not a plain decimal fitting 32 bits counts as absent.
std::uint32_t parse_length(std::string_view s) {
  if (s.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + std::uint64_t(c - '0');
    if (v > 0xFFFFFFFFu) return 0;
  }
  return std::uint32_t(v);
}

// Called at the end of the final response head: check the status, then create the file.
bool on_head_complete(Transfer& t) {
  t.head_done = true;
  if (t.status != 200) {
    t.bad_status = t.status;
    return false;
  }
  t.content_length = t.have_content_length ? parse_length(t.content_length_text) : 0;
  // O_NOFOLLOW makes the open fail if the last path component is a symbolic link; O_TRUNC discards
  // an earlier download.
  t.fd = ::open(t.target->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (t.fd < 0) {
    t.own_error = "创建下载文件失败: " + os_error_text(errno);
    return false;
  }
  return true;
}

// libcurl passes one header line per call. A status line starts the record afresh, so values from
// an interim 1xx head do not carry over to the final one, and the blank line after a 1xx head is
// passed over. Returning 0 differs from the line's size, which makes libcurl abort the transfer.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    t.status = 0;
    t.have_content_length = false;
    std::size_t i = line.find(' ');
    if (i != std::string_view::npos) {
      ++i;
      while (i < line.size() && line[i] >= '0' && line[i] <= '9') t.status = t.status * 10 + (line[i++] - '0');
    }
  } else if (strip(line).empty()) {
    if (t.status >= 200 && !on_head_complete(t)) return 0;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    if (iequals(strip(line.substr(0, colon)), "content-length") && !t.have_content_length) {
      t.have_content_length = true;
      t.content_length_text = std::string(strip(line.substr(colon + 1)));
    }
  }
  return size * n;
}

size_t on_write(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view bytes(data, size * n);
  if (t.fd < 0) return 0;
  while (!bytes.empty()) {
    const ssize_t w = ::write(t.fd, bytes.data(), bytes.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      t.own_error = "写入下载文件失败: " + os_error_text(errno);
      return 0;
    }
    bytes.remove_prefix(std::size_t(w));
  }
  t.received += size * n;
  const std::uint8_t p = download_percent(t.received, t.content_length);
  // Repaints only when the whole percentage changes, not for each block; last_percent starts
  // empty, so even a first 0 is posted.
  if (t.last_percent != p) {
    t.state->set_percent(p);
    post_repaint();
    t.last_percent = p;
  }
  return size * n;
}

// A request target goes into the request line as it is: refuse what would break that line.
bool target_fits_request_line(std::string_view path) {
  return std::none_of(path.begin(), path.end(), [](char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // as below 0x20.
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
}

}  // namespace

Result<void> download_package(std::string_view url, const fs::path& target, ProgressState& state,
                              const DownloadOptions& options) {
  const auto address = parse_package_address(url);
  if (!address) return Err("更新包地址无效");

  const net::TlsPolicy* policy = net::installed_tls_policy();
  std::call_once(g_curl_once, [] { g_curl_init = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (g_curl_init != CURLE_OK) return Err(step_failed("初始化下载会话", unsigned(g_curl_init)));
  if (!policy) return Err(step_failed("初始化下载会话", unsigned(CURLE_FAILED_INIT)));
  CURL* c = curl_easy_init();
  if (!c) return Err(step_failed("初始化下载会话", unsigned(CURLE_FAILED_INIT)));

  Transfer t;
  t.target = &target;
  t.state = &state;
  std::vector<char> errbuf(CURL_ERROR_SIZE, '\0');
  curl_slist* connect_to = nullptr;
  // Every return from here on goes through this, so file, handle and list are released once. The
  // list must live until the transfer ends, as libcurl does not copy it. A partly written target
  // stays on disk.
  auto finish = [&](Result<void> r) -> Result<void> {
    if (t.fd >= 0) ::close(t.fd);
    curl_easy_cleanup(c);
    curl_slist_free_all(connect_to);
    return r;
  };

  // The host is checked here, as a connection attempt would: an unusable one fails this step.
  const std::string base = fmt::format("https://{}:{}/", address->host, address->port);
  CURLU* parsed = curl_url();
  const CURLUcode uc = parsed ? curl_url_set(parsed, CURLUPART_URL, base.c_str(), 0) : CURLUE_OUT_OF_MEMORY;
  curl_url_cleanup(parsed);
  if (uc != CURLUE_OK) return finish(Err(step_failed("连接更新服务器", unsigned(uc))));
  if (curl_easy_setopt(c, CURLOPT_URL, base.c_str()) != CURLE_OK ||
      curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") != CURLE_OK) {
    return finish(Err(step_failed("连接更新服务器", unsigned(CURLE_URL_MALFORMAT))));
  }
  // The URL holds just host and port; the path is sent separately as the literal request target,
  // so libcurl does not normalise it.
  if (!target_fits_request_line(address->path) ||
      curl_easy_setopt(c, CURLOPT_REQUEST_TARGET, address->path.c_str()) != CURLE_OK) {
    return finish(Err(step_failed("创建下载请求", unsigned(CURLE_URL_MALFORMAT))));
  }
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf.data());
  // run_update calls this on a worker thread, where libcurl's signal-based timeouts must not be
  // used.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  // An empty proxy string also overrides proxy environment variables such as https_proxy.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  // A redirect is therefore an ordinary non-200 status and ends as the HTTP error below.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, long(kBufferSize));
  // Name resolution, connection and TLS set-up together; then a stall rule for sending and receiving.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long((options.resolve_timeout + options.connect_timeout).count()));
  const auto stall = std::max(options.send_timeout, options.receive_timeout);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Whole seconds, rounded up: 1500 ms gives 2. The minimum of 1 matters because 0 would switch
  // the stall check off.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(std::max<std::int64_t>(1, (stall.count() + 999) / 1000)));

  if (!net::apply_tls_policy(c, options.seam))
    return finish(Err(step_failed("初始化下载会话", unsigned(CURLE_FAILED_INIT))));
  // For a mapping of files.test:443 only the TCP destination changes to loopback; the certificate
  // is still checked against files.test.
  for (const auto& m : options.seam.connect_to) {
    connect_to =
        curl_slist_append(connect_to, fmt::format("{}:{}:127.0.0.1:{}", m.host, m.port, m.loopback_port).c_str());
  }
  if (connect_to) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to);

  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &on_prereq);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  const CURLcode rc = curl_easy_perform(c);
  // These come before rc: when a callback stops the transfer, rc is just libcurl's generic write
  // error.
  if (t.own_error) return finish(Err(*t.own_error));
  if (t.bad_status) return finish(Errf("更新包下载失败，HTTP {}", *t.bad_status));
  // The flags tell how far it got: head finished means the body failed, request begun means the
  // response failed, otherwise connecting or sending did. CURLE_SEND_ERROR counts as sending even
  // after on_prereq ran.
  if (rc != CURLE_OK) {
    const std::string text = curl_text(rc, errbuf.data());
    if (t.head_done) return finish(Err("读取下载数据失败: " + text));
    if (t.request_sent && rc != CURLE_SEND_ERROR) return finish(Err("读取下载响应失败: " + text));
    return finish(Err("发送下载请求失败: " + text));
  }
  if (!t.head_done) return finish(Err("读取下载响应头失败: 响应头不完整 (0x00000000)"));
  // Needed for an empty body and for an unknown length, where the estimate ends below 70.
  state.set_percent(70);
  post_repaint();
  return finish({});
}

}  // namespace velq::updater
