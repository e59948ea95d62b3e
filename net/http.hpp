// HTTP client over libcurl (HTTP/1.1 and HTTP/2), with the process TLS policy applied to every request.
// Per client: connect and total time-outs, proxy control (environment, none, or one given proxy),
// redirects followed or not, a user agent, and the test seam (extra CA, host:port -> loopback).
// Responses carry the raw body; `text()` decodes it by the charset of the Content-Type (UTF-8 when none is
// named or the name is unknown; invalid bytes become U+FFFD). `stream()` hands the body over in chunks
// with progress, for downloads of any size.
//
// A failure is an HttpError that says whether it happened before the response head arrived (`send`) or
// while the body was read (`body`); a status of 400 and above is not a failure of `send()`, ask
// `status_error()`.
//
//   auto client = TRY(HttpClient::create({.connect_timeout = 10s, .total_timeout = 120s,
//                                         .proxy = ProxyMode::none}));
//   auto resp = client.get("https://files.example/latest.json");
//   if (!resp) return Errf("检查更新失败: {}", resp.error().message);
//   if (auto e = resp->status_error()) return Errf("检查更新失败: {}", *e);
//   std::string text = resp->text();
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "net/seam.hpp"

namespace velq::net {

enum class ProxyMode {
  environment,  // http_proxy / https_proxy / all_proxy / no_proxy, as libcurl reads them
  none,         // never a proxy, whatever the environment says
  given,        // exactly HttpOptions::proxy_url
};

struct HttpOptions {
  std::chrono::milliseconds connect_timeout{0};  // 0: libcurl's default
  std::chrono::milliseconds total_timeout{0};    // 0: no limit; covers the whole exchange, body included
  ProxyMode proxy = ProxyMode::environment;
  std::string proxy_url;
  bool follow_redirects = false;
  long max_redirects = 10;
  std::string user_agent;          // empty: no User-Agent header
  bool accept_compressed = false;  // send Accept-Encoding and decode gzip/br/zstd bodies
  std::size_t buffer_size = 0;     // receive chunk size; 0: libcurl's default (16 KiB)
  HttpSeam seam;
};

struct Header {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;
  std::optional<std::string> request_target;  // sent verbatim instead of the URL's path and query
};

struct HttpResponse {
  long status = 0;
  std::string reason;  // the server's reason phrase, or the standard one (HTTP/2 sends none)
  std::vector<Header> headers;
  std::string body;  // raw bytes (empty after stream())
  std::string url;   // the address of this response (after redirects)

  // First header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  std::optional<std::string> charset() const;
  // The body as UTF-8 text, decoded by the Content-Type charset.
  std::string text() const;
  // A text naming the status when it is 400 to 599, else nothing.
  std::optional<std::string> status_error() const;
};

struct HttpError {
  enum class Stage { setup, send, body };
  Stage stage = Stage::send;
  std::string message;
  bool timed_out = false;
  operator std::string() const { return message; }  // lets TRY pass it on as a plain error text
};

template <class T>
using HttpResult = std::expected<T, HttpError>;

struct StreamSink {
  // Called once with the final response head before any body byte; return false to stop.
  std::function<bool(const HttpResponse& head)> on_head;
  // Each body chunk; return false to stop the transfer (the result is then a body-stage error).
  std::function<bool(std::string_view chunk)> on_data;
  // Bytes received so far and the announced length, if any.
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress;
};

// Decodes bytes in the named charset to UTF-8 (unknown names are taken as UTF-8).
std::string decode_charset(std::string_view bytes, std::string_view charset);
// The standard reason phrase of a status code ("Not Found"), empty when unknown.
std::string_view reason_phrase(long status);

class HttpClient {
 public:
  // Fails when the TLS policy is not installed or libcurl cannot be set up.
  static Result<HttpClient> create(HttpOptions options);
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  const HttpOptions& options() const;

  // One request; requests on one client run one at a time and reuse its connections.
  HttpResult<HttpResponse> send(const HttpRequest& request) const;
  HttpResult<HttpResponse> get(std::string url) const;
  // Like send(), but the body goes to the sink; the returned response has an empty body.
  HttpResult<HttpResponse> stream(const HttpRequest& request, const StreamSink& sink) const;

 private:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velq::net
