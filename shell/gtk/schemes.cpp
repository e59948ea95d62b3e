// The page scheme (our bundle, byte-bodied invokes and byte replies) and the asset scheme of the
// GTK backend.
#include "shell/gtk/app_impl.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "shell/assets.hpp"
#include "shell/gtk/message_bridge.hpp"
#include "shell/ipc.hpp"

namespace velq::shell::gtk {

// Deletes the string behind a GBytes when its last reference is dropped.
static void free_string(gpointer p) { delete static_cast<std::string*>(p); }
static void free_bytes(gpointer p) { delete static_cast<Bytes*>(p); }

using Headers = std::vector<std::pair<const char*, std::string>>;

// Statuses not listed read as Bad Request, so answering with a new code needs its own case here.
static const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    default: return "Bad Request";
  }
}

// Finishes a request with a body that WebKit reads without a copy.
static void respond(WebKitURISchemeRequest* req, int status, const std::string& content_type, GBytes* body,
                    const Headers& headers) {
  // Takes over the caller's reference to body. The stream holds its own, so the release at the end
  // leaves the data alive for as long as WebKit reads it.
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  const auto size = g_bytes_get_size(body);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(status), reason_of(status));
  webkit_uri_scheme_response_set_content_type(resp, content_type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Content-Type", content_type.c_str());
  soup_message_headers_set_content_length(h, static_cast<goffset>(size));
  for (const auto& [k, v] : headers) soup_message_headers_append(h, k, v.c_str());
  webkit_uri_scheme_response_set_http_headers(resp, h);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(body);
}

static GBytes* bytes_of(std::string s) {
  // The pointer is taken from the string on the heap, not from s: a short string keeps its
  // characters inside the object, so their address changes with the move.
  auto* p = new std::string(std::move(s));
  return g_bytes_new_with_free_func(p->data(), p->size(), free_string, p);
}

static void respond_text(WebKitURISchemeRequest* req, int status, std::string text) {
  respond(req, status, "text/plain; charset=utf-8", bytes_of(std::move(text)), {});
}

// A file, or the byte range the request asks for (media elements read by ranges).
static void respond_file(WebKitURISchemeRequest* req, std::string content, std::string_view mime, Headers headers) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req);
  // Three outcomes: an error gives 416, an empty value gives the whole file with 200, and a pair
  // gives 206. For a file of 1000 bytes with first 0 and last 499, the part is 499 - 0 + 1 = 500
  // bytes and the header reads bytes 0-499/1000.
  auto range = byte_range(h ? soup_message_headers_get_one(h, "Range") : nullptr, content.size());
  headers.emplace_back("Accept-Ranges", "bytes");
  if (!range) {
    headers.emplace_back("Content-Range", fmt::format("bytes */{}", content.size()));
    return respond(req, 416, "text/plain; charset=utf-8", bytes_of(range.error()), headers);
  }
  const std::string type = content_type_header(mime);
  if (!*range) return respond(req, 200, type, bytes_of(std::move(content)), headers);
  const auto [first, last] = **range;
  // The size must be read here, before content is moved away below.
  headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", first, last, content.size()));
  GBytes* whole = bytes_of(std::move(content));
  // The part shares the data of whole and holds a reference to it, so no bytes are copied and
  // whole can be released at once.
  GBytes* part = g_bytes_new_from_bytes(whole, first, last - first + 1);
  g_bytes_unref(whole);
  respond(req, 206, type, part, headers);
}

static void respond_reply(WebKitURISchemeRequest* req, int status, Reply r) {
  // The page needs this header to tell an error from a result; the status does not show it, as
  // handle_invoke answers 200 for a failed command too.
  std::string kind(result_header_value(r.kind));
  if (r.kind == Reply::Kind::Bytes) {
    auto* p = new Bytes(std::move(r.bytes));
    GBytes* b = g_bytes_new_with_free_func(p->data(), p->size(), free_bytes, p);
    respond(req, status, "application/octet-stream", b, {{kResultHeader.data(), kind}});
    return;
  }
  respond(req, status, "application/json", bytes_of(reply_body(r)), {{kResultHeader.data(), kind}});
}

// The headers that name a request's caller (null when absent).
static std::pair<const char*, const char*> origin_and_referer(WebKitURISchemeRequest* req) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req);
  if (!h) return {nullptr, nullptr};
  return {soup_message_headers_get_one(h, "Origin"), soup_message_headers_get_one(h, "Referer")};
}

void GtkAppImpl::handle_page_request(WebKitURISchemeRequest* req) {
  const char* raw_path = webkit_uri_scheme_request_get_path(req);
  std::string_view path = raw_path ? raw_path : "/";
  // These two paths come first because they check their caller in caller_ok and need POST, which
  // the GET and HEAD test for the bundle below would turn down.
  if (auto cmd = ipc_command(path)) return handle_invoke(req, std::move(*cmd));
  if (auto token = reply_token(path)) return handle_byte_reply(req, *token);
  auto [origin, referer] = origin_and_referer(req);
  if (!page_load_allowed(origin, referer)) return respond_text(req, 403, "forbidden origin");
  const char* method = webkit_uri_scheme_request_get_http_method(req);
  if (method && std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0)
    return respond_text(req, 400, "method not allowed");
  auto decoded = percent_decode(path);
  // A path that cannot be decoded is looked up as it stands.
  const EmbeddedAsset* a = find_asset(context_.assets, decoded ? *decoded : std::string(path));
  if (!a) return respond_text(req, 404, "not found");
  auto text = decompress(*a);
  if (!text) return respond_text(req, 400, text.error());
  // Loads that name no caller (images, media) go to our origin only, and our documents are never
  // framed by another origin's.
  Headers headers{{"Cross-Origin-Resource-Policy", "same-origin"}};
  const std::string_view mime = mime_for_path(a->path);
  if (mime == "text/html") headers.emplace_back("Content-Security-Policy", "frame-ancestors 'self'");
  respond_file(req, std::move(*text), mime, std::move(headers));
}

void GtkAppImpl::handle_asset_request(WebKitURISchemeRequest* req) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(req);
  auto w = window_of_view(view);
  auto [origin, referer] = origin_and_referer(req);
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  // The view must belong to one of our windows, and its address and the origin must pass. This
  // refusal carries no cross-origin headers; those after it do, through the local respond_text
  // that shadows the function above.
  if (!w || !asset_caller_allowed(uri ? uri : "", origin)) return respond_text(req, 403, "forbidden origin");
  const Headers cors{{"Access-Control-Allow-Origin", std::string(kPageOrigin)},
                     {"Cross-Origin-Resource-Policy", "same-origin"}};
  // Our pages may read the refusal too.
  auto respond_text = [&](WebKitURISchemeRequest* r, int status, std::string text) {
    respond(r, status, "text/plain; charset=utf-8", bytes_of(std::move(text)), cors);
  };
  const char* method = webkit_uri_scheme_request_get_http_method(req);
  if (method && std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0)
    return respond_text(req, 400, "method not allowed");
  const char* raw = webkit_uri_scheme_request_get_path(req);
  auto decoded = percent_decode(raw ? raw : "");
  if (!decoded) return respond_text(req, 400, decoded.error());
  std::string p = *decoded;
  // The request path starts with a slash and the encoded absolute path adds its own, so
  // //home/a.png becomes /home/a.png.
  if (p.starts_with("//")) p.erase(0, 1);
  auto data = app_data_dir();
  if (!data) return respond_text(req, 403, data.error());
  // The decoded path goes in, since the scope has to apply to the name that is opened.
  auto bytes = read_scoped_file(context_.asset_scope, *data, p);
  // The status rests on the exact error text of read_scoped_file; rewording it there would turn a
  // 404 into a 403.
  if (!bytes) return respond_text(req, bytes.error() == "asset not found" ? 404 : 403, bytes.error());
  respond_file(req, std::move(*bytes), mime_for_path(p), cors);
}

bool GtkAppImpl::caller_ok(WebKitURISchemeRequest* req, std::shared_ptr<GtkWindowImpl>* window) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(req);
  auto w = window_of_view(view);
  auto [origin, referer] = origin_and_referer(req);
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  // window is written only on success, so a caller must not use it after false.
  if (!w || !invoke_caller_allowed(uri ? uri : "", origin, referer)) return false;
  if (window) *window = std::move(w);
  return true;
}

// Reads a request body into a buffer sized from its declared length (one byte spare to see the
// end) or, as WebKit sends none, grown geometrically by realloc (no zero-fill; large blocks are
// remapped, not copied); never past the cap. The result is one copy of exactly the body.
static Bytes read_body(GInputStream* in, SoupMessageHeaders* h) {
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  const goffset declared = h ? soup_message_headers_get_content_length(h) : 0;
  // With 10 bytes declared the buffer has 11, so once the 10 are in, the next read has room to
  // report the end and nothing grows. Without a length the size starts at 16384 and doubles to
  // 32768 and on, up to kMaxInvokeBody + 1.
  std::size_t size =
      declared > 0 ? std::min<std::size_t>(static_cast<std::size_t>(declared), kMaxInvokeBody) + 1 : 16384;
  std::unique_ptr<std::uint8_t, Free> buf(static_cast<std::uint8_t*>(std::malloc(size)));
  std::size_t len = 0;
  while (buf) {
    if (len == size) {
      // A full buffer of this size holds one byte more than the cap, so an oversized body comes
      // back longer than kMaxInvokeBody and can be told from one that just fits.
      if (size > kMaxInvokeBody) break;
      std::size_t bigger = std::min<std::size_t>(size * 2, kMaxInvokeBody + 1);
      // On success realloc has already freed or reused the old block, so buf must let go of it
      // before it takes the new one; reset alone would free it again. On failure the old block
      // still belongs to buf.
      auto* grown = static_cast<std::uint8_t*>(std::realloc(buf.get(), bigger));
      if (!grown) break;
      (void)buf.release();
      buf.reset(grown);
      size = bigger;
    }
    gssize n = g_input_stream_read(in, buf.get() + len, size - len, nullptr, nullptr);
    if (n <= 0) break;
    len += static_cast<std::size_t>(n);
  }
  return buf ? Bytes(buf.get(), buf.get() + len) : Bytes();
}

void GtkAppImpl::handle_invoke(WebKitURISchemeRequest* req, Result<std::string> command) {
  const char* method = webkit_uri_scheme_request_get_http_method(req);
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req);
  std::shared_ptr<GtkWindowImpl> w;
  // The caller is checked first, so a page that is not allowed learns nothing about the method,
  // the command or the body. A command that could not be parsed is reported only after that.
  if (!caller_ok(req, &w)) return respond_reply(req, 403, Reply::error("forbidden origin"));
  if (!method || std::strcmp(method, "POST") != 0) return respond_reply(req, 400, Reply::error("invoke needs POST"));
  if (!command) return respond_reply(req, 400, Reply::error(command.error()));

  // The engine cannot hand over a body it holds as a Blob (reading one crashes it), and only the
  // page bridge vouches for its bodies being bytes in memory.
  if (!h || !soup_message_headers_get_one(h, std::string(kBodyHeader).c_str()))
    return respond_reply(req, 400, Reply::error("invoke bodies come from the page bridge"));
  Bytes body;
  if (GInputStream* in = webkit_uri_scheme_request_get_http_body(req)) {
    body = read_body(in, h);
    g_object_unref(in);
  }
  const char* ctype = h ? soup_message_headers_get_one(h, "Content-Type") : nullptr;
  auto taken = take_invoke_body(ctype ? ctype : "", std::move(body));
  if (!taken) return respond_reply(req, 400, Reply::error(taken.error()));
  Invocation inv;
  inv.command = std::move(*command);
  inv.body = std::move(taken->body);
  inv.body_text = std::move(taken->text);
  inv.label = w->label();
  inv.window = w;
  // Holds the request until the command answers, which may be after this function has returned.
  inv.responder = main_thread_responder(*this, [ref = GRef<WebKitURISchemeRequest>(req)](Reply r) {
    respond_reply(ref.p, 200, std::move(r));
  });
  router_.route(*this, std::move(inv), /*local_page=*/true);
}

void GtkAppImpl::handle_byte_reply(WebKitURISchemeRequest* req, std::string_view token) {
  // Tested before the token is used: take_reply removes the entry, so a refused request must not
  // get that far.
  if (!caller_ok(req)) return respond_reply(req, 403, Reply::error("forbidden origin"));
  const char* method = webkit_uri_scheme_request_get_http_method(req);
  if (!method || std::strcmp(method, "POST") != 0) return respond_reply(req, 400, Reply::error("invoke needs POST"));
  auto bytes = bridge_->take_reply(token);
  // A token that is unknown, already used or dropped for its age ends here.
  if (!bytes) return respond_reply(req, 404, Reply::error("reply not found"));
  respond_reply(req, 200, Reply::binary(std::move(*bytes)));
}

void GtkAppImpl::register_schemes() {
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(web_context_);
  // The asset scheme is another origin than the page scheme, so a page can fetch files from it
  // only when it takes part in CORS.
  for (std::string_view scheme : {kPageScheme, kAssetScheme}) {
    std::string s(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(sm, s.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, s.c_str());
  }
  auto on_page =
      +[](WebKitURISchemeRequest* req, gpointer self) { static_cast<GtkAppImpl*>(self)->handle_page_request(req); };
  auto on_asset =
      +[](WebKitURISchemeRequest* req, gpointer self) { static_cast<GtkAppImpl*>(self)->handle_asset_request(req); };
  // Both handlers get the app as a plain pointer with no destroy function, so the app must stay
  // alive while the web context can still deliver requests.
  webkit_web_context_register_uri_scheme(web_context_, std::string(kPageScheme).c_str(), on_page, this, nullptr);
  webkit_web_context_register_uri_scheme(web_context_, std::string(kAssetScheme).c_str(), on_asset, this, nullptr);
}

}  // namespace velq::shell::gtk
