/*
 * Performs HTTP requests through libcurl and returns a buffered response or feeds the data to a
 * sink as it arrives. get builds a request for send, and send is stream with an empty sink, so all
 * three share one path: options go onto a freshly reset handle, libcurl calls on_header and
 * on_write with a Transfer, and stream turns the outcome into a response or an error with its
 * stage. Each client owns one handle, guarded by a mutex, so its requests run one after another. A
 * TLS policy must be installed before a client is created.
 */
#include "net/http.hpp"
#include "base/ascii.hpp"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <curl/curl.h>
#include <iconv.h>

#include "base/unicode.hpp"
#include "net/tls.hpp"

namespace velq::net {

namespace {

using ascii::iequals;

// Line ends are removed only at the back, because libcurl hands over header lines with their CR
// LF.
std::string_view strip(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Global libcurl set-up runs once per process; the stored result lets later create calls report
// the same failure.
std::once_flag g_curl_once;
CURLcode g_curl_init = CURLE_OK;

// State of one request, shared by the two callbacks and stream. A null sink means the body is
// collected in resp.
struct Transfer {
  const HttpOptions* options = nullptr;
  const StreamSink* sink = nullptr;
  HttpResponse resp;
  // Set once the final head is over; it decides whether a failure is reported as send or body
  // stage.
  bool head_done = false;
  // Keeps on_head to a single call per request.
  bool head_delivered = false;
  // Marks an abort requested by the sink, so that the error text says so instead of giving
  // libcurl's write error.
  bool stopped_by_sink = false;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
};

// Called before each body block and once more after the transfer, so a response without a body
// still reaches on_head. False means the sink refused the response.
bool deliver_head(Transfer& t) {
  if (t.head_delivered) return true;
  t.head_delivered = true;
  if (auto len = t.resp.header("content-length")) {
    std::uint64_t v = 0;
    bool ok = !len->empty();
    for (char c : *len) {
      if (c < '0' || c > '9')
        ok = false;
      else
        v = v * 10 + std::uint64_t(c - '0');
    }
    // With compression on, Content-Length counts encoded bytes while received counts decoded ones,
    // so no total is offered.
    if (ok && !t.options->accept_compressed) t.total = v;
  }
  if (t.sink && t.sink->on_head && !t.sink->on_head(t.resp)) {
    t.stopped_by_sink = true;
    return false;
  }
  return true;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // A new response head (interim, redirect hop or final): start over.
    t.resp.headers.clear();
    t.resp.reason.clear();
    t.head_done = false;
    // For "HTTP/1.1 404 Not Found" the rest is "404 Not Found": the digits give 404 and the
    // stripped remainder is the reason. A line without a space leaves the rest empty and the
    // status 0.
    std::string_view rest = line.substr(line.find(' ') == std::string_view::npos ? line.size() : line.find(' ') + 1);
    long code = 0;
    std::size_t i = 0;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') code = code * 10 + (rest[i++] - '0');
    t.resp.status = code;
    t.resp.reason = std::string(strip(rest.substr(i)));
  } else if (strip(line).empty()) {
    // An empty line ends a head, but not always the last one: a 100, or a 302 with a Location that
    // is being followed, has another head after it.
    const bool interim = t.resp.status < 200;
    const bool hop = t.options->follow_redirects && t.resp.status >= 300 && t.resp.status < 400 &&
                     t.resp.header("location").has_value();
    if (!interim && !hop) t.head_done = true;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    // Splitting at the first colon keeps later ones in the value, as in a time or an address.
    // Repeated headers stay separate entries.
    t.resp.headers.push_back({std::string(strip(line.substr(0, colon))), std::string(strip(line.substr(colon + 1)))});
  }
  // libcurl aborts the transfer if the callback returns anything but the number of bytes it was
  // given.
  return size * n;
}

size_t on_write(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t len = size * n;
  t.head_done = true;
  // The head goes out before any data. Returning 0 for a non-empty block makes libcurl stop with a
  // write error.
  if (!deliver_head(t)) return 0;
  t.received += len;
  if (t.sink) {
    if (t.sink->on_data && !t.sink->on_data(std::string_view(data, len))) {
      t.stopped_by_sink = true;
      return 0;
    }
    // Progress is reported only after the sink has accepted the block, which is already counted.
    if (t.sink->on_progress) t.sink->on_progress(t.received, t.total);
  } else {
    t.resp.body.append(data, len);
  }
  return len;
}

}  // namespace

// Names match without regard to case, and the first of several equal names wins.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers)
    if (iequals(h.name, name)) return h.value;
  return std::nullopt;
}

// Walks the parameters after the media type: for text/html; a=b; Charset="GBK" the first pass
// skips a=b and the second returns GBK without quotes. Each pass cuts the text past one semicolon,
// so the loop ends.
std::optional<std::string> HttpResponse::charset() const {
  auto ct = header("content-type");
  if (!ct) return std::nullopt;
  std::string_view s = *ct;
  while (true) {
    auto semi = s.find(';');
    if (semi == std::string_view::npos) return std::nullopt;
    s.remove_prefix(semi + 1);
    std::string_view param = strip(s.substr(0, s.find(';')));
    auto eq = param.find('=');
    if (eq != std::string_view::npos && iequals(strip(param.substr(0, eq)), "charset")) {
      std::string_view v = strip(param.substr(eq + 1));
      // The size test keeps a lone quote, which is both front and back, from being cut as a pair.
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return std::string(v);
    }
  }
}

// Converts to UTF-8 without failing: a charset that is missing or unknown to iconv is read as
// UTF-8, with a leading byte order mark removed.
std::string decode_charset(std::string_view bytes, std::string_view charset) {
  auto as_utf8 = [&] {
    std::string_view b = bytes;
    if (b.starts_with("\xEF\xBB\xBF")) b.remove_prefix(3);
    return unicode::to_valid_utf8(b);
  };
  if (charset.empty() || iequals(charset, "utf-8") || iequals(charset, "utf8")) return as_utf8();
  iconv_t cd = iconv_open("UTF-8", std::string(charset).c_str());
  if (cd == iconv_t(-1)) return as_utf8();
  std::string out;
  std::string in(bytes);
  char* src = in.data();
  size_t left = in.size();
  char buf[4096];
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t rc = iconv(cd, &src, &left, &dst, &room);
    // Appended before looking at rc, since iconv may have converted part of the input before it
    // stopped.
    out.append(buf, size_t(dst - buf));
    if (rc == size_t(-1)) {
      // Only the output buffer was full; src and left already point at the rest, so the next round
      // goes on from there.
      if (errno == E2BIG) continue;
      // An invalid or cut-off sequence: one replacement character, skip one byte.
      out += "\xEF\xBF\xBD";
      // Pointer and count move together, which guarantees progress on bad input. The call with
      // null arguments then resets the conversion state for what follows.
      ++src;
      --left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  // Flushes what a stateful encoding may still hold back after the last input byte.
  char* dst = buf;
  size_t room = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &room);
  out.append(buf, size_t(dst - buf));
  iconv_close(cd);
  return out;
}

std::string HttpResponse::text() const { return decode_charset(body, charset().value_or("")); }

// Stands in when the status line carries no reason, as in HTTP/2. Unlisted codes give an empty
// text, which callers must allow for.
std::string_view reason_phrase(long s) {
  switch (s) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

// A 404 gives "HTTP status client error (404 Not Found) for url (...)". A 499 without a reason
// gives "(499)", with no stray space.
std::optional<std::string> HttpResponse::status_error() const {
  if (status < 400 || status > 599) return std::nullopt;
  const char* kind = status < 500 ? "client error" : "server error";
  std::string_view why = reason.empty() ? reason_phrase(status) : std::string_view(reason);
  return fmt::format("HTTP status {} ({}{}{}) for url ({})", kind, status, why.empty() ? "" : " ", why, url);
}

// Held through a pointer so that a client can be moved although a mutex cannot. The destructor
// frees the handle, also when create returns early after making it.
struct HttpClient::Impl {
  HttpOptions options;
  mutable std::mutex mutex;
  CURL* curl = nullptr;
  ~Impl() {
    if (curl) curl_easy_cleanup(curl);
  }
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defined here, where Impl is complete, as unique_ptr needs that
// to delete it. A moved-from client has no Impl and must not send.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

const HttpOptions& HttpClient::options() const { return impl_->options; }

Result<HttpClient> HttpClient::create(HttpOptions options) {
  if (!installed_tls_policy()) return Err("TLS policy not installed");
  std::call_once(g_curl_once, [] { g_curl_init = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (g_curl_init != CURLE_OK) return Errf("libcurl initialisation failed: {}", curl_easy_strerror(g_curl_init));
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->curl = curl_easy_init();
  if (!impl->curl) return Err("libcurl handle could not be created");
  if (impl->options.proxy == ProxyMode::given && impl->options.proxy_url.empty()) return Err("proxy address missing");
  return HttpClient(std::move(impl));
}

HttpResult<HttpResponse> HttpClient::get(std::string url) const {
  HttpRequest r;
  r.url = std::move(url);
  return send(r);
}

HttpResult<HttpResponse> HttpClient::send(const HttpRequest& request) const { return stream(request, StreamSink{}); }

HttpResult<HttpResponse> HttpClient::stream(const HttpRequest& req, const StreamSink& sink) const {
  // Held for the whole transfer, sink callbacks included, so a sink must not send through the same
  // client.
  std::lock_guard lock(impl_->mutex);
  const HttpOptions& o = impl_->options;
  CURL* c = impl_->curl;
  // Clears the previous request's options but keeps open connections for reuse. It has to come
  // before the TLS policy and the other settings, which it would wipe.
  curl_easy_reset(c);

  Transfer t;
  t.options = &o;
  // One callback is enough to switch off buffering: with only on_progress set, the body is counted
  // and dropped.
  const bool streaming = sink.on_head || sink.on_data || sink.on_progress;
  t.sink = streaming ? &sink : nullptr;

  char errbuf[CURL_ERROR_SIZE] = {};
  struct curl_slist* headers = nullptr;
  struct curl_slist* connect_to = nullptr;
  // libcurl keeps pointers to these lists without copying them, so they must outlive the transfer
  // and are freed on the set-up error path too.
  auto cleanup = [&] {
    curl_slist_free_all(headers);
    curl_slist_free_all(connect_to);
  };
  auto setup_error = [&](std::string what) {
    cleanup();
    return std::unexpected(HttpError{HttpError::Stage::setup, std::move(what)});
  };

  if (auto tls = apply_tls_policy(c, o.seam); !tls) return setup_error(tls.error());

  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Replaces the path on the request line, while the URL still decides where to connect.
  if (req.request_target) curl_easy_setopt(c, CURLOPT_REQUEST_TARGET, req.request_target->c_str());

  if (req.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    // POST brings its own method name; other verbs need it set. A DELETE without a body is sent
    // without one, whereas an empty PUT still goes out as a request with length 0.
    if (req.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    if (!req.body.empty() || req.method == "POST" || req.method == "PUT" || req.method == "PATCH") {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      // The explicit size lets a body contain NUL bytes. The data itself is not copied, so
      // req.body must stay unchanged until the transfer ends.
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(req.body.size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
    }
  }
  for (const auto& h : req.headers) {
    // A line break in a name or value would let it start a further header, so the request is
    // refused before anything is sent.
    for (char ch : h.name + h.value)
      if (ch == '\r' || ch == '\n' || ch == '\0') return setup_error("header contains a line break");
    // In libcurl's syntax "Name;" sends a header with an empty value, while "Name:" would remove
    // the header.
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    headers = curl_slist_append(headers, line.c_str());
  }
  // libcurl adds "Expect: 100-continue" to large posts; we never want the extra round trip.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  if (!o.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, o.user_agent.c_str());
  if (o.accept_compressed) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");

  // A time-out of zero or less is not set, which leaves libcurl's default in force.
  if (o.connect_timeout.count() > 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(o.connect_timeout.count()));
  if (o.total_timeout.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(o.total_timeout.count()));
  if (o.buffer_size) curl_easy_setopt(c, CURLOPT_BUFFERSIZE, long(o.buffer_size));

  switch (o.proxy) {
    case ProxyMode::environment: break;
    case ProxyMode::none:
      curl_easy_setopt(c, CURLOPT_PROXY, "");
      // The star matches every host, so proxies named in the environment are not used either.
      curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
      break;
    case ProxyMode::given:
      curl_easy_setopt(c, CURLOPT_PROXY, o.proxy_url.c_str());
      curl_easy_setopt(c, CURLOPT_NOPROXY, "");
      break;
  }
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, o.follow_redirects ? 1L : 0L);
  if (o.follow_redirects) curl_easy_setopt(c, CURLOPT_MAXREDIRS, o.max_redirects);

  for (const auto& m : o.seam.connect_to) {
    std::string line = fmt::format("{}:{}:127.0.0.1:{}", m.host, m.port, m.loopback_port);
    connect_to = curl_slist_append(connect_to, line.c_str());
  }
  if (connect_to) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to);

  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  const CURLcode rc = curl_easy_perform(c);
  char* eff = nullptr;
  curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &eff);
  // This is the address after any redirects. The text belongs to the handle, so it is copied into
  // the response.
  t.resp.url = eff ? eff : req.url;
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  if (code) t.resp.status = code;
  cleanup();
  // Drop our pointers into this call's locals from the handle.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_CONNECT_TO, nullptr);

  if (rc != CURLE_OK) {
    HttpError e;
    // A time-out while waiting for the final head is therefore a send error, and one after it a
    // body error.
    e.stage = t.head_done ? HttpError::Stage::body : HttpError::Stage::send;
    e.timed_out = rc == CURLE_OPERATION_TIMEDOUT;
    // The buffer holds the more specific text when libcurl filled it; otherwise the general text
    // for the code is used.
    std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    if (t.stopped_by_sink) detail = "transfer stopped by the receiver";
    e.message = e.stage == HttpError::Stage::send
                    ? fmt::format("error sending request for url ({}): {}", req.url, detail)
                    : fmt::format("error reading response body from url ({}): {}", req.url, detail);
    return std::unexpected(std::move(e));
  }
  if (t.resp.reason.empty()) t.resp.reason = std::string(reason_phrase(t.resp.status));
  // Does nothing if a body block already delivered the head. For an empty body this is the sink's
  // first sight of the response, and it can still refuse it.
  if (!deliver_head(t)) {
    return std::unexpected(HttpError{HttpError::Stage::body, "transfer stopped by the receiver"});
  }
  return std::move(t.resp);
}

}  // namespace velq::net
