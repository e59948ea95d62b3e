/*
 * Decides from plain strings how requests from pages are handled: their content type, the command
 * they name, whether the caller may make them, which bytes they want, and how bodies and replies
 * are converted. Nothing is kept between calls. Where a function returns an optional, empty means
 * that the input does not apply, such as a path that is no command or a range header to ignore,
 * while an error means the request should fail.
 */
#include "shell/ipc.hpp"
#include "base/ascii.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace velq::shell {

namespace {

// The result points into s and lives no longer than its text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string_view mime_for_path(std::string_view path) {
  // The array size is part of the type: a row added without raising it does not compile.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> table{{
      {"html", "text/html"},       {"htm", "text/html"},         {"js", "text/javascript"},
      {"mjs", "text/javascript"},  {"css", "text/css"},          {"png", "image/png"},
      {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},       {"svg", "image/svg+xml"},
      {"mp3", "audio/mpeg"},       {"json", "application/json"}, {"txt", "text/plain"},
      {"gif", "image/gif"},        {"webp", "image/webp"},       {"ico", "image/x-icon"},
      {"wav", "audio/wav"},        {"ogg", "audio/ogg"},         {"woff", "font/woff"},
      {"woff2", "font/woff2"},     {"ttf", "font/ttf"},          {"wasm", "application/wasm"},
      {"map", "application/json"},
  }};
  auto slash = path.find_last_of('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Only the last path segment is searched, so "a.b/readme" has no extension, while "img/Logo.PNG"
  // is looked up as "png".
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return "application/octet-stream";
  std::string ext = ascii::lowered(name.substr(dot + 1));
  for (const auto& [e, m] : table)
    if (e == ext) return m;
  return "application/octet-stream";
}

std::string content_type_header(std::string_view mime) {
  // JSON and SVG are text too, though their types do not start with "text/".
  bool text = mime.starts_with("text/") || mime == "application/json" || mime == "image/svg+xml";
  return text ? std::string(mime) + "; charset=utf-8" : std::string(mime);
}

Result<std::string> percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // A missing digit counts as a bad one, so "%4" at the end is an error. "%41" gives 4 * 16 + 1
    // = 65, the letter A.
    int hi = i + 1 < s.size() ? hex(s[i + 1]) : -1;
    int lo = i + 2 < s.size() ? hex(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) return Err("malformed percent escape");
    char c = static_cast<char>(hi * 16 + lo);
    // A NUL would cut the text short wherever it is used as a C string.
    if (c == '\0') return Err("NUL in percent escape");
    out += c;
    // Skips the two digits; the loop's own step skips the percent sign.
    i += 2;
  }
  return out;
}

std::optional<Result<std::string>> ipc_command(std::string_view path) {
  if (!path.starts_with(kIpcPathPrefix)) return std::nullopt;
  auto rest = path.substr(kIpcPathPrefix.size());
  if (rest.empty()) return Result<std::string>(Err("missing command name"));
  // Tested before decoding, so a slash written as %2F passes and becomes part of the name.
  if (rest.find_first_of("/?#") != std::string_view::npos) return Result<std::string>(Err("malformed command path"));
  return percent_decode(rest);
}

bool is_local_page_uri(std::string_view uri) {
  constexpr std::string_view prefix = "velq://localhost/";
  return uri.starts_with(prefix);
}

bool top_level_allowed(std::string_view uri) { return is_local_page_uri(uri) || uri == "about:blank"; }

namespace {
bool on_our_pages(const char* url) { return url && is_local_page_uri(url); }
}  // namespace

bool invoke_caller_allowed(std::string_view webview_uri, const char* origin, const char* referer) {
  if (!is_local_page_uri(webview_uri)) return false;
  // An origin that is present decides alone. The referer counts only when there is none, and a
  // call with neither is refused.
  if (origin) return std::string_view(origin) == kPageOrigin;
  return on_our_pages(referer);
}

// Unlike for invoke calls, a missing header is no objection here: whichever of the two is present
// must be ours, and a load with neither passes.
bool page_load_allowed(const char* origin, const char* referer) {
  if (origin && std::string_view(origin) != kPageOrigin) return false;
  return !referer || on_our_pages(referer);
}

bool asset_caller_allowed(std::string_view webview_uri, const char* origin) {
  // The origin is required, with no referer to fall back on.
  return is_local_page_uri(webview_uri) && origin && std::string_view(origin) == kPageOrigin;
}

// An empty optional means the header is ignored; both ends of a range are inclusive. With a size
// of 1000, "bytes=500-" gives 500 to 999, "bytes=900-2000" gives 900 to 999, and "bytes=1000-" is
// an error.
Result<std::optional<ByteRange>> byte_range(const char* header, std::size_t size) {
  if (!header) return std::optional<ByteRange>();
  std::string_view h = trim(header);
  if (!h.starts_with("bytes=")) return std::optional<ByteRange>();
  h = trim(h.substr(6));
  auto dash = h.find('-');
  if (dash == std::string_view::npos || h.find(',') != std::string_view::npos) return std::optional<ByteRange>();
  auto number = [](std::string_view t) -> std::optional<std::size_t> {
    t = trim(t);
    // At most 18 digits, so the sum below cannot overflow a 64-bit size.
    if (t.empty() || t.size() > 18 || t.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::size_t v = 0;
    for (char c : t) v = v * 10 + static_cast<std::size_t>(c - '0');
    return v;
  };
  auto first = h.substr(0, dash), last = h.substr(dash + 1);
  if (trim(first).empty()) {  // the last n bytes
    auto n = number(last);
    if (!n) return std::optional<ByteRange>();
    // An empty file must stop here, as size - 1 would wrap around.
    if (*n == 0 || size == 0) return Err("range not satisfiable");
    // Asking for more than there is yields everything: the last 5000 of 1000 bytes are 0 to 999.
    return std::optional<ByteRange>(ByteRange{size - std::min(*n, size), size - 1});
  }
  auto a = number(first);
  if (!a) return std::optional<ByteRange>();
  // An open end borrows the start for now, so that it passes the order test; the real end is
  // filled in once the start is known to lie inside the file.
  std::optional<std::size_t> b = trim(last).empty() ? std::optional<std::size_t>(*a) : number(last);
  if (!b || *b < *a) return std::optional<ByteRange>();
  if (*a >= size) return Err("range not satisfiable");
  if (trim(last).empty()) b = size - 1;
  return std::optional<ByteRange>(ByteRange{*a, std::min(*b, size - 1)});
}

Result<std::variant<Json, Bytes>> decode_invoke_body(std::string_view content_type, std::string_view body) {
  if (body.size() > kMaxInvokeBody) return Errf("invoke body larger than {} bytes", kMaxInvokeBody);
  // Parameters are cut off: "Application/JSON; charset=utf-8" becomes "application/json". Without
  // a semicolon substr keeps the whole string.
  auto semi = content_type.find(';');
  std::string kind = ascii::lowered(trim(content_type.substr(0, semi)));
  if (kind == "application/octet-stream") {
    return std::variant<Json, Bytes>(Bytes(body.begin(), body.end()));
  }
  if (kind == "application/json") {
    auto v = json::parse(body);
    if (!v) return Errf("invalid JSON body: {}", v.error());
    return std::variant<Json, Bytes>(std::move(*v));
  }
  return Errf("unsupported invoke content type: {}", content_type.empty() ? "(none)" : std::string(content_type));
}

Result<TakenBody> take_invoke_body(std::string_view content_type, Bytes body) {
  auto semi = content_type.find(';');
  // A binary body within the limit is moved instead of copied. One over the limit goes on to
  // decode_invoke_body, which makes the error.
  if (body.size() <= kMaxInvokeBody && ascii::lowered(trim(content_type.substr(0, semi))) == "application/octet-stream")
    return TakenBody{std::move(body), {}};
  std::string text(body.begin(), body.end());
  auto decoded = TRY(decode_invoke_body(content_type, text));
  // The text is moved only after decoding, which reads it, and is returned beside the value.
  return TakenBody{std::move(decoded), std::move(text)};
}

std::string_view result_header_value(Reply::Kind kind) {
  switch (kind) {
    case Reply::Kind::Json: return "json";
    case Reply::Kind::Bytes: return "bytes";
    case Reply::Kind::Error: return "error";
  }
  // Reached only by a value outside the enumeration, which is reported as an error.
  return "error";
}

std::string reply_body(const Reply& r) {
  switch (r.kind) {
    case Reply::Kind::Json: return r.text;
    case Reply::Kind::Bytes: return std::string(r.bytes.begin(), r.bytes.end());
    // The message is sent as a JSON string, quoted and escaped, so the page can parse an error
    // like a JSON result.
    case Reply::Kind::Error: return json::dump(Json(r.text));
  }
  return {};
}

}  // namespace velq::shell
