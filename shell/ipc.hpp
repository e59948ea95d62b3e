// The invoke transport's rules as pure functions, shared by the GTK backend and its tests:
// which requests are invoke calls, which callers may make them, how bodies are read and how
// replies are told apart. Page origin velq://localhost; invoke = POST to
// velq://localhost/__velq_ipc__/<percent-encoded command> with Content-Type application/json
// (JSON text) or application/octet-stream (bytes); the reply header X-Velq-Result says json,
// bytes or error (the body of an error is the JSON string of its text).
//
//   if (auto cmd = ipc_command(path)) { std::string name = TRY(*cmd); ... }
//   if (!caller_allowed(webview_uri, origin_header)) refuse("forbidden origin");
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
// Invoke is accepted only from a webview showing one of our pages, with no Origin header or
// Origin velq://localhost. `origin` is null when the request had none.
bool caller_allowed(std::string_view webview_uri, const char* origin);

// The body of an invoke request as its Content-Type says (parameters after ";" ignored).
Result<std::variant<Json, Bytes>> decode_invoke_body(std::string_view content_type, std::string_view body);
// As above, taking the body's buffer (a byte body is moved, not copied).
Result<std::variant<Json, Bytes>> decode_invoke_body(std::string_view content_type, Bytes&& body);

// X-Velq-Result value for a reply kind.
std::string_view result_header_value(Reply::Kind kind);
// The reply body: JSON text, raw bytes, or the JSON string of an error text.
std::string reply_body(const Reply& r);

}  // namespace velq::shell
