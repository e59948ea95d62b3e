#include "shell/gtk/gtk_app.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>
#include <map>
#include <mutex>
#include <thread>

#include "shell/assets.hpp"
#include "shell/gtk/automation.hpp"
#include "shell/gtk/bridge_js.hpp"
#include "shell/gtk/event_batcher.hpp"
#include "shell/gtk/facilities.hpp"
#include "shell/gtk/first_show.hpp"
#include "shell/gtk/inspector.hpp"
#include "shell/gtk/web_process_watch.hpp"
#include "shell/gtk/media_js.hpp"
#include "shell/gtk/window_frame.hpp"
#include "shell/gtk/message_bridge.hpp"
#include "shell/gtk/page_settings_script.hpp"
#include "shell/ipc.hpp"
#include "shell/page_message.hpp"
#include "shell/paths.hpp"
#include "shell/router.hpp"
#include "shell/runtime.hpp"
#include "shell/single_instance.hpp"

namespace velq::shell::gtk {

namespace fs = std::filesystem;

namespace {

// Holds one reference of a GObject; the last release must happen on the main thread.
template <class T>
struct GRef {
  T* p = nullptr;
  GRef() = default;
  explicit GRef(T* x, bool take = false) : p(x) {
    if (p && !take) g_object_ref(p);
  }
  GRef(GRef&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
  GRef& operator=(GRef&& o) noexcept {
    std::swap(p, o.p);
    return *this;
  }
  GRef(const GRef&) = delete;
  ~GRef() {
    if (p) g_object_unref(p);
  }
};

bool allowed_top_level(const char* uri) {
  if (!uri) return true;
  std::string_view u(uri);
  return is_local_page_uri(u) || u == "about:blank";
}

std::vector<std::string> own_args() {
  std::vector<std::string> out;
  auto text = read_file_cloexec("/proc/self/cmdline");
  if (!text) return out;
  std::istringstream in(*text);
  std::string a;
  while (std::getline(in, a, '\0')) out.push_back(a);
  return out;
}

}  // namespace

class GtkAppImpl;

class GtkWindowImpl : public Window {
 public:
  GtkWindowImpl(GtkAppImpl& app, std::string label) : app_(app), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<void> close() override;
  Result<void> destroy() override;
  Result<bool> is_maximized() override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<void> minimize() override;
  Result<bool> is_minimized() override;
  Result<bool> is_visible() override;
  Result<bool> is_focused() override;
  Result<void> start_dragging() override;
  Result<Size> inner_size() override;
  Result<Size> outer_size() override;
  Result<Position> inner_position() override;
  Result<Position> outer_position() override;
  Result<void> set_inner_size(Size size) override;
  Result<double> scale_factor() override;
  Result<std::string> title() override;
  Result<void> navigate(std::string url) override;
  Result<std::string> url() override;
  Result<void> emit(std::string_view event, std::string payload_json) override;
  Result<void> deliver_channel(std::uint64_t channel, std::string message_json) override;

  // Main thread only.
  template <class F>
  auto on_main_alive(F&& f) -> decltype(f());
  bool local_page() const {
    return view_ && is_local_page_uri(webkit_web_view_get_uri(view_) ? webkit_web_view_get_uri(view_) : "");
  }

  GtkAppImpl& app_;
  std::string label_;
  GtkWidget* win_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::atomic<bool> destroyed_{false};
  bool minimized_ = false;
  std::uint64_t seq_ = 0;  // creation order
  bool maximizable_ = true;
};

class GtkAppImpl : public App, public AppHandle {
 public:
  GtkAppImpl(AppBuilder&& b, AppContext ctx, Options opt)
      : context_(std::move(ctx)),
        options_(std::move(opt)),
        registry_(std::move(b.registry)),
        setup_(std::move(b.setup_hook)),
        window_event_(std::move(b.window_event)),
        second_instance_(std::move(b.on_second_instance)),
        page_settings_(b.page_settings) {
    router_.handler = std::move(b.invoke);
    router_.facilities = std::move(b.facilities);
    if (!registry_) registry_ = std::make_shared<StateRegistry>();
  }

  Result<void> init();

  // App
  AppHandle& handle() override { return *this; }
  int run(RunHandler handler) override;

  // AppHandle
  WindowPtr get_window(std::string_view label) override {
    std::lock_guard lk(mu_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }
  std::vector<WindowPtr> windows() override {
    std::lock_guard lk(mu_);
    std::vector<WindowPtr> out;
    for (auto& [_, w] : windows_) out.push_back(w);
    return out;
  }
  Result<WindowPtr> build_window(const WindowSpec& spec) override {
    return on_main([&]() -> Result<WindowPtr> { return create_window(spec); });
  }
  Result<void> emit_all(std::string_view event, std::string payload_json) override {
    if (!Json::accept(payload_json)) return Errf("event payload for {} is not JSON", event);
    events_->to_all(event_name(event), payload_json);
    return {};
  }
  Result<void> emit_to(std::string_view label, std::string_view event, std::string payload_json) override {
    if (!Json::accept(payload_json)) return Errf("event payload for {} is not JSON", event);
    events_->to(label, event_name(event), payload_json);
    return {};
  }
  void request_exit(int code) override {
    if (loop_done_.load() && !options_.return_from_run) {
      std::fflush(stderr);
      _exit(code);
    }
    post_main([this, code] {
      if (exiting_) return;
      exiting_ = true;
      exit_code_ = code;
      RunEvent ev{RunEvent::Kind::ExitRequested, {}, code};
      if (run_handler_) run_handler_(*this, ev);
      unload_pages_then_quit();
    });
  }
  void post_main(std::move_only_function<void()> task) override {
    bool schedule = false;
    {
      std::lock_guard lk(qmu_);
      queue_.push_back(std::move(task));
      if (!scheduled_) scheduled_ = schedule = true;
    }
    if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &GtkAppImpl::drain, this, nullptr);
  }
  bool is_main_thread() const override { return std::this_thread::get_id() == main_; }
  const AppContext& context() const override { return context_; }
  StateRegistry& registry() override { return *registry_; }
  Runtime& runtime() override { return Runtime::shared(); }
  std::string page_url(std::string_view page) const override { return fmt::format("{}{}", kPageOrigin, page); }
  Result<fs::path> app_data_dir() override { return app_data_dir_for(context_.identifier); }
  Result<fs::path> resource_dir() override { return TRY(current_exe()).parent_path(); }
  Result<fs::path> exe_path() override { return current_exe(); }
  Result<void> open_url(std::string_view url) override {
    if (!context_.permissions.url_allowed(url)) return Errf("URL not allowed: {}", url);
    std::string u(url);
    return on_main([&]() -> Result<void> {
      GError* err = nullptr;
      if (!g_app_info_launch_default_for_uri(u.c_str(), nullptr, &err)) {
        std::string msg = err ? err->message : "unknown error";
        if (err) g_error_free(err);
        return Errf("cannot open {}: {}", u, msg);
      }
      return {};
    });
  }
  Result<void> build_tray(TraySpec spec) override {
    return on_main([&]() -> Result<void> {
      tray_ = TRY(make_tray(*this, std::move(spec), context_.identifier));
      return {};
    });
  }
  bool tray_shown() override {
    return on_main([&] { return tray_ && tray_->shown(); });
  }
  std::optional<double> primary_scale_factor() override {
    return on_main([]() -> std::optional<double> {
      GdkDisplay* d = gdk_display_get_default();
      if (!d) return std::nullopt;
      GdkMonitor* m = gdk_display_get_primary_monitor(d);
      if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
      if (!m) return std::nullopt;
      return static_cast<double>(gdk_monitor_get_scale_factor(m));
    });
  }

  // Internals.
  static gboolean drain(gpointer self);
  void unload_pages_then_quit();
  Result<WindowPtr> create_window(const WindowSpec& spec);
  void on_window_destroyed(GtkWindowImpl* w);
  void handle_page_request(WebKitURISchemeRequest* req);
  void handle_asset_request(WebKitURISchemeRequest* req);
  void handle_invoke(WebKitURISchemeRequest* req, Result<std::string> command);
  void handle_byte_reply(WebKitURISchemeRequest* req, std::string_view token);
  bool caller_ok(WebKitURISchemeRequest* req, std::shared_ptr<GtkWindowImpl>* window = nullptr);
  std::shared_ptr<GtkWindowImpl> window_of_view(WebKitWebView* view);
  std::vector<EventBatcher::Target> event_targets();
  // An event name as a JSON string; plain names (the usual case) skip the JSON writer.
  static std::string event_name(std::string_view event) {
    bool plain = std::all_of(event.begin(), event.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
    if (!plain) return json::dump(Json(std::string(event)));
    std::string out;
    out.reserve(event.size() + 2);
    out += '"';
    out += event;
    out += '"';
    return out;
  }

  std::thread::id main_ = std::this_thread::get_id();
  AppContext context_;
  Options options_;
  std::shared_ptr<StateRegistry> registry_;
  SetupHook setup_;
  WindowEventHandler window_event_;
  SecondInstanceHandler second_instance_;
  PageSettingsScript page_settings_;
  Router router_;
  RunHandler run_handler_;

  WebKitWebContext* web_context_ = nullptr;
  WebKitUserScript* bridge_script_ = nullptr;
  WebKitUserScript* media_script_ = nullptr;
  std::unique_ptr<SingleInstance> single_;
  std::unique_ptr<KeybinderShortcuts> shortcuts_;
  std::unique_ptr<TrayHandle> tray_;
  std::unique_ptr<EventBatcher> events_;
  std::unique_ptr<MessageBridge> bridge_;

  std::mutex mu_;
  std::map<std::string, std::shared_ptr<GtkWindowImpl>, std::less<>> windows_;
  std::mutex qmu_;
  std::deque<std::move_only_function<void()>> queue_;
  bool scheduled_ = false;
  std::uint64_t created_ = 0;
  bool exiting_ = false;
  int exit_code_ = 0;
  std::atomic<bool> loop_done_{false};
};

// ---- scheme callbacks ----

static void on_page_scheme(WebKitURISchemeRequest* req, gpointer self) {
  static_cast<GtkAppImpl*>(self)->handle_page_request(req);
}
static void on_asset_scheme(WebKitURISchemeRequest* req, gpointer self) {
  static_cast<GtkAppImpl*>(self)->handle_asset_request(req);
}

static void free_string(gpointer p) { delete static_cast<std::string*>(p); }
static void free_bytes(gpointer p) { delete static_cast<Bytes*>(p); }

using Headers = std::vector<std::pair<const char*, std::string>>;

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
  auto* p = new std::string(std::move(s));
  return g_bytes_new_with_free_func(p->data(), p->size(), free_string, p);
}

static void respond_text(WebKitURISchemeRequest* req, int status, std::string text) {
  respond(req, status, "text/plain; charset=utf-8", bytes_of(std::move(text)), {});
}

// A file, or the byte range the request asks for (media elements read by ranges).
static void respond_file(WebKitURISchemeRequest* req, std::string content, std::string_view mime, Headers headers) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req);
  auto range = byte_range(h ? soup_message_headers_get_one(h, "Range") : nullptr, content.size());
  headers.emplace_back("Accept-Ranges", "bytes");
  if (!range) {
    headers.emplace_back("Content-Range", fmt::format("bytes */{}", content.size()));
    return respond(req, 416, "text/plain; charset=utf-8", bytes_of(range.error()), headers);
  }
  const std::string type = content_type_header(mime);
  if (!*range) return respond(req, 200, type, bytes_of(std::move(content)), headers);
  const auto [first, last] = **range;
  headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", first, last, content.size()));
  GBytes* whole = bytes_of(std::move(content));
  GBytes* part = g_bytes_new_from_bytes(whole, first, last - first + 1);
  g_bytes_unref(whole);
  respond(req, 206, type, part, headers);
}

static void respond_reply(WebKitURISchemeRequest* req, int status, Reply r) {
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
  if (auto cmd = ipc_command(path)) return handle_invoke(req, std::move(*cmd));
  if (auto token = reply_token(path)) return handle_byte_reply(req, *token);
  auto [origin, referer] = origin_and_referer(req);
  if (!page_load_allowed(origin, referer)) return respond_text(req, 403, "forbidden origin");
  const char* method = webkit_uri_scheme_request_get_http_method(req);
  if (method && std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0)
    return respond_text(req, 400, "method not allowed");
  auto decoded = percent_decode(path);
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
  if (p.starts_with("//")) p.erase(0, 1);
  auto data = app_data_dir();
  if (!data) return respond_text(req, 403, data.error());
  auto bytes = read_scoped_file(context_.asset_scope, *data, p);
  if (!bytes) return respond_text(req, bytes.error() == "asset not found" ? 404 : 403, bytes.error());
  respond_file(req, std::move(*bytes), mime_for_path(p), cors);
}

std::shared_ptr<GtkWindowImpl> GtkAppImpl::window_of_view(WebKitWebView* view) {
  if (!view) return nullptr;
  std::lock_guard lk(mu_);
  for (auto& [_, w] : windows_)
    if (w->view_ == view && !w->destroyed_) return w;
  return nullptr;
}

bool GtkAppImpl::caller_ok(WebKitURISchemeRequest* req, std::shared_ptr<GtkWindowImpl>* window) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(req);
  auto w = window_of_view(view);
  auto [origin, referer] = origin_and_referer(req);
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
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
  std::size_t size = declared > 0 ? std::min<std::size_t>(static_cast<std::size_t>(declared), kMaxInvokeBody) + 1 : 16384;
  std::unique_ptr<std::uint8_t, Free> buf(static_cast<std::uint8_t*>(std::malloc(size)));
  std::size_t len = 0;
  while (buf) {
    if (len == size) {
      if (size > kMaxInvokeBody) break;
      std::size_t bigger = std::min<std::size_t>(size * 2, kMaxInvokeBody + 1);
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
  Invocation inv;
  auto decoded = decode_invoke_body(ctype ? ctype : "", std::move(body));
  if (!decoded) return respond_reply(req, 400, Reply::error(decoded.error()));
  inv.command = std::move(*command);
  // A JSON body was only read from `body`, never moved out of it: keep its text.
  if (std::holds_alternative<Json>(*decoded)) inv.body_text.assign(body.begin(), body.end());
  inv.body = std::move(*decoded);
  inv.label = w->label_;
  inv.window = w;
  inv.responder = Responder([this, ref = GRef<WebKitURISchemeRequest>(req)](Reply r) mutable {
    if (is_main_thread()) {
      respond_reply(ref.p, 200, std::move(r));
      return;
    }
    post_main([ref = std::move(ref), r = std::move(r)]() mutable { respond_reply(ref.p, 200, std::move(r)); });
  });
  router_.route(*this, std::move(inv), /*local_page=*/true);
}

void GtkAppImpl::handle_byte_reply(WebKitURISchemeRequest* req, std::string_view token) {
  if (!caller_ok(req)) return respond_reply(req, 403, Reply::error("forbidden origin"));
  const char* method = webkit_uri_scheme_request_get_http_method(req);
  if (!method || std::strcmp(method, "POST") != 0) return respond_reply(req, 400, Reply::error("invoke needs POST"));
  auto bytes = bridge_->take_reply(token);
  if (!bytes) return respond_reply(req, 404, Reply::error("reply not found"));
  respond_reply(req, 200, Reply::binary(std::move(*bytes)));
}

std::vector<EventBatcher::Target> GtkAppImpl::event_targets() {
  std::vector<EventBatcher::Target> out;
  for (auto& w : windows()) {
    auto* gw = static_cast<GtkWindowImpl*>(w.get());
    if (!gw->destroyed_ && gw->local_page()) out.push_back({gw->label_, gw->view_});  // foreign pages get nothing
  }
  return out;
}

// ---- main queue and event batches ----

gboolean GtkAppImpl::drain(gpointer p) {
  auto* self = static_cast<GtkAppImpl*>(p);
  for (;;) {
    std::deque<std::move_only_function<void()>> batch;
    {
      std::lock_guard lk(self->qmu_);
      if (self->queue_.empty()) {
        self->scheduled_ = false;
        break;
      }
      batch.swap(self->queue_);
    }
    for (auto& t : batch) {
      try {
        t();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "[shell] main-thread task failed: %s\n", e.what());
      }
    }
  }
  return G_SOURCE_REMOVE;
}

// ---- quitting ----

// The windows hide at once; their pages go away as on a navigation (pagehide and unload run,
// keep-alive requests leave) by loading about:blank, and the loop ends when every page has gone
// or after a short deadline.
void GtkAppImpl::unload_pages_then_quit() {
  struct Unload {
    std::vector<std::pair<GRef<WebKitWebView>, gulong>> views;
    int pending = 0;
    guint timer = 0;
    bool done = false;
    void finish() {
      if (done) return;
      done = true;
      if (timer) g_source_remove(timer);
      for (auto& [v, id] : views) g_signal_handler_disconnect(v.p, id);
      gtk_main_quit();
      // Freed on a later turn: finish() may run inside one of the disconnected handlers.
      g_idle_add(+[](gpointer p) -> gboolean {
        delete static_cast<Unload*>(p);
        return G_SOURCE_REMOVE;
      }, this);
    }
  };
  auto* u = new Unload;
  for (auto& w : windows()) {
    auto* gw = static_cast<GtkWindowImpl*>(w.get());
    if (gw->destroyed_ || !gw->view_) continue;
    gtk_widget_hide(gw->win_);
    if (!gw->local_page()) continue;
    gulong id = g_signal_connect(gw->view_, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer p) {
                                   auto* u = static_cast<Unload*>(p);
                                   const char* uri = webkit_web_view_get_uri(v);
                                   if (e == WEBKIT_LOAD_FINISHED && uri && std::strcmp(uri, "about:blank") == 0 &&
                                       --u->pending == 0)
                                     u->finish();
                                 }),
                                 u);
    u->views.emplace_back(GRef<WebKitWebView>(gw->view_), id);
    ++u->pending;
    webkit_web_view_load_uri(gw->view_, "about:blank");
  }
  if (u->pending == 0) return u->finish();
  u->timer = g_timeout_add(1500, +[](gpointer p) -> gboolean {
    auto* u = static_cast<Unload*>(p);
    u->timer = 0;
    u->finish();
    return G_SOURCE_REMOVE;
  }, u);
}

// ---- windows ----

template <class F>
auto GtkWindowImpl::on_main_alive(F&& f) -> decltype(f()) {
  return app_.on_main([&]() -> decltype(f()) {
    if (destroyed_) return std::unexpected(fmt::format("window `{}` is gone", label_));
    return f();
  });
}

Result<void> GtkWindowImpl::show() {
  return on_main_alive([&]() -> Result<void> {
    show_when_painted(win_, true);
    return {};
  });
}
Result<void> GtkWindowImpl::hide() {
  return on_main_alive([&]() -> Result<void> {
    gtk_widget_hide(win_);
    return {};
  });
}
Result<void> GtkWindowImpl::set_focus() {
  return on_main_alive([&]() -> Result<void> {
    gtk_window_present(GTK_WINDOW(win_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return {};
  });
}
Result<void> GtkWindowImpl::close() {
  return on_main_alive([&]() -> Result<void> {
    gtk_window_close(GTK_WINDOW(win_));
    return {};
  });
}
Result<void> GtkWindowImpl::destroy() {
  return on_main_alive([&]() -> Result<void> {
    gtk_widget_destroy(win_);
    return {};
  });
}
Result<bool> GtkWindowImpl::is_maximized() {
  return on_main_alive([&]() -> Result<bool> { return gtk_window_is_maximized(GTK_WINDOW(win_)) != FALSE; });
}
Result<void> GtkWindowImpl::maximize() {
  return on_main_alive([&]() -> Result<void> {
    if (!maximizable_) return Errf("window `{}` cannot be maximized", label_);
    gtk_window_maximize(GTK_WINDOW(win_));
    return {};
  });
}
Result<void> GtkWindowImpl::unmaximize() {
  return on_main_alive([&]() -> Result<void> {
    gtk_window_unmaximize(GTK_WINDOW(win_));
    return {};
  });
}
Result<void> GtkWindowImpl::minimize() {
  return on_main_alive([&]() -> Result<void> {
    gtk_window_iconify(GTK_WINDOW(win_));
    return {};
  });
}
Result<bool> GtkWindowImpl::is_minimized() {
  return on_main_alive([&]() -> Result<bool> { return minimized_; });
}
Result<bool> GtkWindowImpl::is_visible() {
  return on_main_alive([&]() -> Result<bool> { return gtk_widget_get_visible(win_) != FALSE; });
}
Result<bool> GtkWindowImpl::is_focused() {
  return on_main_alive([&]() -> Result<bool> { return gtk_window_is_active(GTK_WINDOW(win_)) != FALSE; });
}
Result<void> GtkWindowImpl::start_dragging() {
  return on_main_alive([&]() -> Result<void> {
    GdkDisplay* d = gtk_widget_get_display(win_);
    GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
    GdkDevice* ptr = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!ptr) return Err("no pointer to drag the window with");
    int x = 0, y = 0;
    GdkModifierType held{};
    gdk_window_get_device_position(gdk_get_default_root_window(), ptr, &x, &y, &held);
    // A request that arrives after the press ended has nothing to drag; a move begun then would
    // take the next click away from the window.
    if ((held & GDK_BUTTON1_MASK) == 0) return {};
    gtk_window_begin_move_drag(GTK_WINDOW(win_), 1, x, y, gtk_get_current_event_time());
    return {};
  });
}
Result<Size> GtkWindowImpl::inner_size() {
  return on_main_alive([&]() -> Result<Size> {
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(win_), &w, &h);
    return Size{w, h};
  });
}
Result<Size> GtkWindowImpl::outer_size() {
  return on_main_alive([&]() -> Result<Size> {
    GdkWindow* gw = gtk_widget_get_window(win_);
    if (!gw) return inner_size();
    GdkRectangle r{};
    gdk_window_get_frame_extents(gw, &r);
    return Size{r.width, r.height};
  });
}
Result<Position> GtkWindowImpl::inner_position() {
  return on_main_alive([&]() -> Result<Position> {
    GdkWindow* gw = gtk_widget_get_window(win_);
    int x = 0, y = 0;
    if (gw) gdk_window_get_origin(gw, &x, &y);
    return Position{x, y};
  });
}
Result<Position> GtkWindowImpl::outer_position() {
  return on_main_alive([&]() -> Result<Position> {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(win_), &x, &y);
    return Position{x, y};
  });
}
Result<void> GtkWindowImpl::set_inner_size(Size s) {
  return on_main_alive([&]() -> Result<void> {
    gtk_window_resize(GTK_WINDOW(win_), std::max(1, s.width), std::max(1, s.height));
    return {};
  });
}
Result<double> GtkWindowImpl::scale_factor() {
  return on_main_alive([&]() -> Result<double> { return static_cast<double>(gtk_widget_get_scale_factor(win_)); });
}
Result<std::string> GtkWindowImpl::title() {
  return on_main_alive([&]() -> Result<std::string> {
    const char* t = gtk_window_get_title(GTK_WINDOW(win_));
    return std::string(t ? t : "");
  });
}
Result<void> GtkWindowImpl::navigate(std::string url) {
  return on_main_alive([&]() -> Result<void> {
    std::string target = url.starts_with("/") ? app_.page_url(url) : url;
    if (!allowed_top_level(target.c_str())) return Errf("navigation refused: {}", target);
    webkit_web_view_load_uri(view_, target.c_str());
    return {};
  });
}
Result<std::string> GtkWindowImpl::url() {
  return on_main_alive([&]() -> Result<std::string> {
    const char* u = webkit_web_view_get_uri(view_);
    return std::string(u ? u : "");
  });
}
Result<void> GtkWindowImpl::emit(std::string_view event, std::string payload_json) {
  if (destroyed_) return Errf("window `{}` is gone", label_);
  return app_.emit_to(label_, event, std::move(payload_json));
}
Result<void> GtkWindowImpl::deliver_channel(std::uint64_t channel, std::string message_json) {
  if (destroyed_) return Errf("window `{}` is gone", label_);
  if (!Json::accept(message_json)) return Err("channel message is not JSON");
  app_.events_->to(label_, std::to_string(channel), message_json);
  return {};
}

// Signals.
static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer p) {
  auto* w = static_cast<GtkWindowImpl*>(p);
  if (!w->app_.window_event_) return FALSE;
  auto keep = w->app_.get_window(w->label_);  // alive during the handler
  WindowEvent ev;
  ev.kind = WindowEvent::Kind::CloseRequested;
  w->app_.window_event_(w->app_, *w, ev);
  return ev.close_prevented() ? TRUE : FALSE;
}
static gboolean on_focus(GtkWidget*, GdkEventFocus* e, gpointer p) {
  auto* w = static_cast<GtkWindowImpl*>(p);
  (void)w->app_.emit_to(w->label_, kWindowFocusEvent, e->in ? R"({"focused":true})" : R"({"focused":false})");
  if (w->app_.window_event_) {
    WindowEvent ev;
    ev.kind = WindowEvent::Kind::Focused;
    ev.focused = e->in != 0;
    w->app_.window_event_(w->app_, *w, ev);
  }
  return FALSE;
}
static gboolean on_state(GtkWidget*, GdkEventWindowState* e, gpointer p) {
  static_cast<GtkWindowImpl*>(p)->minimized_ = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}
static void on_destroy(GtkWidget*, gpointer p) {
  auto* w = static_cast<GtkWindowImpl*>(p);
  w->app_.on_window_destroyed(w);
}
static void on_load_changed(WebKitWebView* view, WebKitLoadEvent ev, gpointer) {
  // Top-level navigation stays on our pages (or about:blank).
  if (ev == WEBKIT_LOAD_STARTED || ev == WEBKIT_LOAD_REDIRECTED) {
    if (!allowed_top_level(webkit_web_view_get_uri(view))) webkit_web_view_stop_loading(view);
  } else if (ev == WEBKIT_LOAD_COMMITTED) {
    if (!allowed_top_level(webkit_web_view_get_uri(view))) webkit_web_view_load_uri(view, "about:blank");
  }
}
static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // A top-level document from outside our origin is never loaded (frames may be remote).
    auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(d);
    WebKitURIRequest* req = webkit_response_policy_decision_get_request(rd);
    if (webkit_response_policy_decision_is_main_frame_main_resource(rd) &&
        !allowed_top_level(req ? webkit_uri_request_get_uri(req) : nullptr)) {
      webkit_policy_decision_ignore(d);
      return TRUE;
    }
  }
  return FALSE;
}
static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

static void apply_view_settings(WebKitSettings* settings) {
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // No inspector in any window (a remote one is kept out by the process's start-up).
  webkit_settings_set_enable_developer_extras(settings, FALSE);
}
// Our own top-level pages may capture audio (and the screen, for screen sharing); a camera,
// device listings, notifications, locations and every request of any other page are refused.
// Frames of other origins inside our pages never reach here: WebKit's permissions policy keeps
// capture to the page's own origin.
static bool capture_allowed(WebKitPermissionRequest* req, const char* view_uri) {
  if (!view_uri || !is_local_page_uri(view_uri) || !WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(req)) return false;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(req);
  if (webkit_user_media_permission_is_for_video_device(media)) return false;
  return webkit_user_media_permission_is_for_audio_device(media) || webkit_user_media_permission_is_for_display_device(media);
}

static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* req, gpointer) {
  if (capture_allowed(req, webkit_web_view_get_uri(view))) webkit_permission_request_allow(req);
  else webkit_permission_request_deny(req);
  return TRUE;
}

Result<WindowPtr> GtkAppImpl::create_window(const WindowSpec& spec) {
  if (spec.label.empty()) return Err("a window needs a label");
  if (get_window(spec.label)) return Errf("a window labelled `{}` already exists", spec.label);
  auto w = std::make_shared<GtkWindowImpl>(*this, spec.label);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win), std::max(1, spec.inner.width), std::max(1, spec.inner.height));
  if (spec.min_inner) {
    GdkGeometry g{};
    g.min_width = spec.min_inner->width;
    g.min_height = spec.min_inner->height;
    gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(GTK_WINDOW(win), spec.resizable);
  gtk_window_set_decorated(GTK_WINDOW(win), spec.decorations);
  if (spec.centered) gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
  if (spec.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(win);
    if (GdkVisual* v = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, v);
    gtk_widget_set_app_paintable(win, TRUE);
  }

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  page_settings_.add_to(ucm);
  webkit_user_content_manager_add_script(ucm, bridge_script_);
  webkit_user_content_manager_add_script(ucm, media_script_);
  // Every window shows our one origin, so later views join a live view's web process; the
  // related view is only read while constructing, its window may close later.
  WebKitWebView* related = nullptr;
  {
    std::lock_guard lk(mu_);
    for (auto& [_, other] : windows_)
      if (other->view_ && !other->destroyed_) related = other->view_;
  }
  const gboolean automated = options_.automation;
  // Our windows are an application's own pages: their sounds may start without a gesture.
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // A related view takes its automation setting from the view it relates to.
  auto* view = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                      "user-content-manager", ucm, "website-policies", policies,
                                                      nullptr))
                       : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                                      "user-content-manager", ucm, "is-controlled-by-automation",
                                                      automated, "website-policies", policies, nullptr));
  g_object_unref(policies);
  watch_first_content(win, view, ucm);
  watch_web_process(view, spec.label, web_process_watch_options());
  g_object_unref(ucm);
  if (automated) prepare_automated_view(view);
  apply_view_settings(webkit_web_view_get_settings(view));
  if (spec.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  if (!spec.decorations && spec.resizable) gtk_container_add(GTK_CONTAINER(win), add_resize_band(win, GTK_WIDGET(view)));
  else gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  w->win_ = win;
  w->view_ = view;
  w->seq_ = ++created_;
  w->maximizable_ = spec.maximizable;
  if (!spec.maximizable) forbid_maximize(win);
  bridge_->attach(webkit_web_view_get_user_content_manager(view), view, spec.label);

  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), w.get());
  g_signal_connect(win, "focus-in-event", G_CALLBACK(on_focus), w.get());
  g_signal_connect(win, "focus-out-event", G_CALLBACK(on_focus), w.get());
  g_signal_connect(win, "window-state-event", G_CALLBACK(on_state), w.get());
  g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), w.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), nullptr);

  {
    std::lock_guard lk(mu_);
    windows_.emplace(spec.label, w);
  }
  std::string target = spec.page.starts_with("/") ? page_url(spec.page) : spec.page;
  if (allowed_top_level(target.c_str())) webkit_web_view_load_uri(view, target.c_str());
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_realize(win);
  if (spec.visible) show_when_painted(win, false);
  return WindowPtr(w);
}

void GtkAppImpl::on_window_destroyed(GtkWindowImpl* w) {
  w->destroyed_ = true;
  w->view_ = nullptr;
  w->win_ = nullptr;
  std::shared_ptr<GtkWindowImpl> keep;
  {
    std::lock_guard lk(mu_);
    auto it = windows_.find(w->label_);
    if (it != windows_.end() && it->second.get() == w) {
      keep = it->second;
      windows_.erase(it);
    }
  }
  if (exiting_ || !keep) return;
  post_main([this, label = w->label_, keep] {
    RunEvent ev{RunEvent::Kind::WindowDestroyed, label, 0};
    if (run_handler_) run_handler_(*this, ev);
  });
}

// ---- build and run ----

Result<void> GtkAppImpl::init() {
  auto has = [&](Facility f) { return router_.enabled(f); };
  if (has(Facility::SingleInstance)) {
    auto dir = TRY(private_runtime_dir(context_.identifier));
    char cwd[4096];
    std::string here = getcwd(cwd, sizeof cwd) ? cwd : "";
    auto args = options_.args.empty() ? own_args() : options_.args;
    auto got = TRY(SingleInstance::acquire(dir, context_.identifier, args, here));
    if (!got.primary) {
      if (!got.handover_error.empty()) std::fprintf(stderr, "[single-instance] %s\n", got.handover_error.c_str());
      std::fflush(stderr);
      _exit(0);
    }
    single_ = std::move(got.primary);
  }
  close_inspector(options_.automation);  // before the first web context (main() did, before any thread)
  if (!gtk_init_check(nullptr, nullptr)) return Err("cannot open a display");
  main_ = std::this_thread::get_id();

  // Without a data directory the views keep nothing; the setup hook reports the failure.
  auto data = app_data_dir();
  WebKitWebsiteDataManager* mgr = nullptr;
  if (data) {
    const std::string base = (*data / "webview").string();
    const std::string cache = (*data / "webview-cache").string();
    mgr = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(),
                                          nullptr);
  } else {
    mgr = webkit_website_data_manager_new_ephemeral();
  }
  web_context_ = webkit_web_context_new_with_website_data_manager(mgr);
  g_object_unref(mgr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(web_context_);
  for (std::string_view scheme : {kPageScheme, kAssetScheme}) {
    std::string s(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(sm, s.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, s.c_str());
  }
  if (options_.automation) {
    if (!automation_supported()) return Err("this build does not allow automation");
    allow_automation(web_context_, [this]() -> WebKitWebView* {
      GtkWindowImpl* first = nullptr;
      std::lock_guard lk(mu_);
      for (auto& [_, w] : windows_)
        if (w->view_ && !w->destroyed_ && (!first || w->seq_ < first->seq_)) first = w.get();
      return first ? first->view_ : nullptr;
    });
  }
  webkit_web_context_register_uri_scheme(web_context_, std::string(kPageScheme).c_str(), on_page_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(web_context_, std::string(kAssetScheme).c_str(), on_asset_scheme, this,
                                         nullptr);
  const char* allow[] = {"velq://localhost/*", nullptr};
  bridge_script_ = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  media_script_ = webkit_user_script_new(kMediaScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  bridge_ = std::make_unique<MessageBridge>(*this, [this](Invocation inv) { router_.route(*this, std::move(inv), true); });
  events_ = std::make_unique<EventBatcher>([this] { return event_targets(); });

  if (has(Facility::GlobalShortcut)) {
    shortcuts_ = std::make_unique<KeybinderShortcuts>(*this);
    router_.shortcuts = shortcuts_.get();
  }
  if (single_) {
    single_->serve([this](SecondInstance m) {
      post_main([this, m = std::move(m)]() mutable {
        if (second_instance_) second_instance_(*this, std::move(m.args), std::move(m.cwd));
      });
    });
  }
  return {};
}

int GtkAppImpl::run(RunHandler handler) {
  run_handler_ = std::move(handler);
  if (setup_) {
    auto r = setup_(*this);
    if (!r) {
      std::fprintf(stderr, "Failed to setup app: %s\n", r.error().c_str());
      std::fflush(stderr);
      if (options_.return_from_run) return 1;
      _exit(1);
    }
  }
  post_main([this] {
    RunEvent ev{RunEvent::Kind::Ready, {}, 0};
    if (run_handler_) run_handler_(*this, ev);
  });
  gtk_main();
  loop_done_ = true;
  RunEvent ev{RunEvent::Kind::Exit, {}, exit_code_};
  if (run_handler_) run_handler_(*this, ev);
  std::fflush(stderr);
  if (options_.return_from_run) return exit_code_;
  _exit(exit_code_);
}

Backend backend(Options options) {
  return [options](AppBuilder&& b, AppContext ctx) -> Result<std::unique_ptr<App>> {
    auto app = std::make_unique<GtkAppImpl>(std::move(b), std::move(ctx), options);
    TRY(app->init());
    return std::unique_ptr<App>(std::move(app));
  };
}

WebKitWebContext* web_context(AppHandle& app) {
  auto* g = dynamic_cast<GtkAppImpl*>(&app);
  return g ? g->web_context_ : nullptr;
}

std::string page_key(Window& window) {
  auto* g = dynamic_cast<GtkWindowImpl*>(&window);
  if (!g || g->destroyed_) return {};
  return g->app_.on_main([&] { return g->app_.bridge_->key_of(g->view_); });
}

WebKitWebView* web_view(Window& window) {
  auto* g = dynamic_cast<GtkWindowImpl*>(&window);
  return g && !g->destroyed_ ? g->view_ : nullptr;
}

}  // namespace velq::shell::gtk
