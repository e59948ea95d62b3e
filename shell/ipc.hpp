// The invoke transport's rules as pure functions, shared by the GTK backend and its tests:
// which requests are invoke calls, which callers may make them, how bodies are read and how
// replies are told apart. Page origin velq://localhost; invoke = POST to
// velq://localhost/__velq_ipc__/<percent-encoded command> with Content-Type application/json
// (JSON text) or application/octet-stream (bytes); the reply header X-Velq-Result says json,
// bytes or error (the body of an error is the JSON string of its text).
//
//   if (auto cmd = ipc_command(path)) { std::string name = TRY(*cmd); ... }
//   if (!invoke_caller_allowed(webview_uri, origin_header, referer_header)) refuse("forbidden origin");
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/shell.hpp"

namespace velq::shell {

inline constexpr std::string_view kPageScheme = "velq";
inline constexpr std::string_view kPageOrigin = "velq://localhost";
inline constexpr std::string_view kAssetScheme = "velq-asset";
inline constexpr std::string_view kIpcPathPrefix = "/__velq_ipc__/";
inline constexpr std::string_view kResultHeader = "X-Velq-Result";
// Set by the page bridge on its invoke requests, whose bodies are bytes in memory. A body the
// engine keeps as a Blob cannot be read by the scheme handler, so a request without it is
// refused before its body is touched.
inline constexpr std::string_view kBodyHeader = "X-Velq-Body";
inline constexpr std::size_t kMaxInvokeBody = 64u << 20;  // 64 MiB

// Content type by file extension (ASCII case-insensitive); application/octet-stream otherwise.
std::string_view mime_for_path(std::string_view path);
// The Content-Type header for a served file: text types carry "; charset=utf-8".
std::string content_type_header(std::string_view mime);

// Decodes %XX escapes; refuses a bad escape and a decoded NUL.
Result<std::string> percent_decode(std::string_view s);

// For a request path under the IPC prefix, the decoded command name (or why it is malformed);
// nullopt for any other path.
std::optional<Result<std::string>> ipc_command(std::string_view path);

// Whether a URI lies on our page origin ("velq://localhost/...").
bool is_local_page_uri(std::string_view uri);
// Whether a window's top-level document may show `uri`: one of our pages, or about:blank.
bool top_level_allowed(std::string_view uri);
// Callers are told by what the engine puts on a request: the Origin and Referer headers (null
// when absent). A frame may drop its Referer but cannot forge either; a request from our pages
// names our origin in one of them, except plain loads (images, media) that carry neither.
//
// Invoke: from a webview showing one of our pages, with Origin velq://localhost, or no Origin
// and a Referer on our page origin; neither is refused.
bool invoke_caller_allowed(std::string_view webview_uri, const char* origin, const char* referer);
// Files of the page bundle: refused when the Origin or Referer names anything but our pages.
// Loads with neither are served marked same-origin only (the engine keeps them from other frames).
bool page_load_allowed(const char* origin, const char* referer);
// The asset scope: CORS requests (Origin velq://localhost) from a webview showing our pages.
bool asset_caller_allowed(std::string_view webview_uri, const char* origin);

// A single byte range of a Range header ("bytes=a-b", "bytes=a-", "bytes=-n"), inclusive.
struct ByteRange {
  std::size_t first = 0, last = 0;
  bool operator==(const ByteRange&) const = default;
};
// nullopt: serve the whole file (no header, another unit, several ranges or a malformed one);
// an error: the range lies outside the file (416).
Result<std::optional<ByteRange>> byte_range(const char* header, std::size_t size);

// The body of an invoke request as its Content-Type says (parameters after ";" ignored).
Result<std::variant<Json, Bytes>> decode_invoke_body(std::string_view content_type, std::string_view body);
// A body taken whole from a request: a byte body is moved, not copied; a JSON body keeps the text
// it was parsed from (for Invocation::body_text).
struct TakenBody {
  std::variant<Json, Bytes> body;
  std::string text;
};
Result<TakenBody> take_invoke_body(std::string_view content_type, Bytes body);

// X-Velq-Result value for a reply kind.
std::string_view result_header_value(Reply::Kind kind);
// The reply body: JSON text, raw bytes, or the JSON string of an error text.
std::string reply_body(const Reply& r);

}  // namespace velq::shell
