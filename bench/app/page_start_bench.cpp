// Cold start and idle memory of the real client (tessarine with its embedded pages, built for a
// local run) against a bare GTK 3 + WebKitGTK program showing the same built pages. Run under a
// display: xvfb-run -a build/bench/bench/app/page_start_bench [rounds]. Every round starts fresh
// processes, ours and the reference in alternating order, against one fake API (the real-client
// scenarios' server, seed "test", port 0, page_start_api.mjs):
//   login first content : process start until the login window shows its first content, on a
//                         first-ever start (empty data folder; caches outside it stay warm).
//   main first content  : process start until the main window shows its first content, with the
//                         seeded user's session stored. Ours starts as it always does: the hidden
//                         login window puts the stored token to the server, then opens the main
//                         window; the reference loads the main page at once.
//   idle PSS            : proportional memory of the process and its descendants (web and network
//                         processes) 2 s after the main window's first content; ours also holds its
//                         hidden voice window.
// First content is the shell's first-show moment (first_show.cpp): two animation frames after the
// top frame first shows text, once the view has drawn the page. Ours is watched from outside: it
// maps a window that waits for its content with an empty input shape (and a one-pixel bounding
// shape) and takes the shapes off then, so the moment is the X server's report of the input shape
// restored (or of the window mapped without one). The reference injects the same first-show script
// (kFirstShowScript, in the same script world) and, on the idle after the next draw of its view that
// follows the script's message (as the shell reveals), sets a property on its window; the moment is
// the X server's report of that property. Both moments carry the X server's timestamps. Ours
// additionally waits until its view's drawing holds the page's frame (an offscreen probe), which the
// reference does not check.
//
// The session is stored the way a user stores it: the reference signs in on the real login page
// (the scenarios' SMS login: phone 13800000001, code 123456, through the fake API) in a template data
// folder, ours then starts once on it (so its own files exist, as for a returning user), and every
// main run copies that folder. Before each main run the fake API starts again from its state after
// that, so the stored token is valid again.
//
// Ours : tessarine as built (update check against a closed loopback port, so it fails at once),
//        all of its start-up: single instance, TLS policy, tray, databases, hidden voice window,
//        page bridge and settings scripts, pages decompressed from the embedded bundle.
// Reference: the same scheme and origin (velq://localhost), the same website-data layout, window
//        sizes, RGBA visual and clear background; files read from the built page folder; the page
//        settings global with the API origin; a stand-in page bridge whose every call answers null
//        at once (listeners never fire), except `plugin:app|version` (the version string).
// Both run with the same environment: their own data and runtime folders, a private session bus
// (started here when the caller has none), no accessibility bridge. "main window created" tells
// when the bench saw the window's creation (ours: after the login window's session check), "login
// window mapped" its map (ours: at its creation, veiled, so its page renders before it is shown; a
// view renders only while mapped).
// VELQ_BENCH_VERBOSE=1 shows the children's output, the X events that gave each moment and the
// calls the stand-in bridge answered.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../common.hpp"
#include "shell/gtk/first_show_js.hpp"

extern char** environ;
namespace fs = std::filesystem;

namespace {

constexpr const char* kLoginTitle = "Brelmond电竞 - 登录";
constexpr const char* kMainTitle = "Brelmond电竞";
constexpr const char* kMark = "_VELQ_BENCH_FIRST_CONTENT";
constexpr double kSettleMs = 2000;

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool verbose() { return std::getenv("VELQ_BENCH_VERBOSE") != nullptr; }

// ---- the reference ----

std::string g_pages;
bool g_seed = false;
bool g_content = false, g_reported = false;
GtkWidget* g_win = nullptr;
WebKitWebView* g_view = nullptr;

const char* mime_of(const std::string& path) {
  static const std::map<std::string, const char*> types = {
      {".html", "text/html"},    {".js", "text/javascript"},    {".css", "text/css"},   {".json", "application/json"},
      {".svg", "image/svg+xml"}, {".png", "image/png"},         {".jpg", "image/jpeg"}, {".webp", "image/webp"},
      {".woff2", "font/woff2"},  {".woff", "font/woff"},        {".ttf", "font/ttf"},   {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},     {".wasm", "application/wasm"}, {".gif", "image/gif"},  {".ico", "image/x-icon"}};
  auto it = types.find(fs::path(path).extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

void on_page(WebKitURISchemeRequest* req, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(req);
  if (path.empty() || path == "/") path = "/index.html";
  if (path.find("..") != std::string::npos) path = "/missing";
  auto* body = new std::string(read_text(g_pages + path));
  if (body->empty() && !fs::exists(g_pages + path)) {
    delete body;
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(req, e);
    g_error_free(e);
    return;
  }
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(resp, mime_of(path));
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean mark_window(gpointer) {
  GdkWindow* gw = gtk_widget_get_window(g_win);
  const long one = 1;
  gdk_property_change(gw, gdk_atom_intern_static_string(kMark), gdk_atom_intern_static_string("CARDINAL"), 32,
                      GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(&one), 1);
  gdk_display_flush(gdk_window_get_display(gw));
  return G_SOURCE_REMOVE;
}

gboolean on_draw(GtkWidget*, cairo_t*, gpointer) {
  if (g_content && !g_reported) {
    g_reported = true;
    g_idle_add(mark_window, nullptr);
  }
  return FALSE;
}

void on_first_content(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  if (g_content) return;
  g_content = true;
  gtk_widget_queue_draw(GTK_WIDGET(g_view));
}

// What the stand-in bridge tells: the name of every call.
void on_call(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer) {
  char* cmd = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
  if (verbose()) std::fprintf(stderr, "[reference] call %s\n", cmd);
  if (g_seed && std::strcmp(cmd, "login_success") == 0) {
    // Leaving the page lets the network process write local storage before the end.
    g_signal_connect(g_view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
                       const char* uri = webkit_web_view_get_uri(v);
                       if (e == WEBKIT_LOAD_FINISHED && uri && std::strcmp(uri, "about:blank") == 0)
                         g_timeout_add(
                             500,
                             [](gpointer) -> gboolean {
                               gtk_main_quit();
                               return G_SOURCE_REMOVE;
                             },
                             nullptr);
                     }),
                     nullptr);
    webkit_web_view_load_uri(g_view, "about:blank");
  }
  g_free(cmd);
}

void add_script(WebKitUserContentManager* ucm, const std::string& js, WebKitUserScriptInjectionTime at) {
  WebKitUserScript* s = webkit_user_script_new(js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, at, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, s);
  webkit_user_script_unref(s);
}

// --reference login|main|seed <page folder> <data folder> <API origin> <version>
int run_reference(const std::string& mode, const std::string& pages, const fs::path& data, const std::string& origin,
                  const std::string& version) {
  g_pages = pages;
  g_seed = mode == "seed";
  const bool main_page = mode == "main";
  gtk_init(nullptr, nullptr);
  const std::string base = (data / "webview").string(), cache = (data / "webview-cache").string();
  WebKitWebsiteDataManager* mgr = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                                  "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(mgr);
  g_object_unref(mgr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sm, "velq");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "velq");
  webkit_web_context_register_uri_scheme(ctx, "velq", on_page, nullptr, nullptr);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  add_script(ucm,
             "Object.defineProperty(window, '__VELQ_PAGE_SETTINGS__', { value: Object.freeze({ apiOrigin: '" + origin +
                 "' }) });",
             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  add_script(
      ucm,
      "(() => {\n"
      "  const tell = (c) => window.webkit.messageHandlers.velqBench.postMessage(String(c));\n"
      "  const answers = { 'plugin:app|version': '" +
          version +
          "' };\n"
          "  const invoke = (cmd, args) => { tell(cmd); return Promise.resolve(cmd in answers ? answers[cmd] : null); "
          "};\n"
          "  const none = () => Promise.resolve(null);\n"
          "  const ipc = Object.freeze({ invoke, listen: () => Promise.resolve(() => {}), dispatch() {}, batch() {},\n"
          "    channel: () => 0, deliver() {}, emit: none, emitTo: none });\n"
          "  Object.defineProperty(window, '__VELQ_IPC__', { value: ipc });\n"
          "})();",
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  if (g_seed)
    // The scenarios' SMS sign-in: fill the form as typing would, then submit.
    add_script(ucm,
               "(() => {\n"
               "  const fill = () => {\n"
               "    const phone = document.querySelector('input[aria-label=\"手机号\"]');\n"
               "    const code = document.querySelector('input[aria-label=\"验证码\"]');\n"
               "    const go = document.querySelector('button[type=\"submit\"]');\n"
               "    if (!phone || !code || !go) return void setTimeout(fill, 50);\n"
               "    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;\n"
               "    set.call(phone, '13800000001'); phone.dispatchEvent(new Event('input', { bubbles: true }));\n"
               "    set.call(code, '123456'); code.dispatchEvent(new Event('input', { bubbles: true }));\n"
               "    setTimeout(() => go.click(), 100);\n"
               "  };\n"
               "  fill();\n"
               "})();",
               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);
  webkit_user_content_manager_register_script_message_handler(ucm, "velqBench");
  g_signal_connect(ucm, "script-message-received::velqBench", G_CALLBACK(on_call), nullptr);
  WebKitUserScript* first =
      webkit_user_script_new_for_world(velq::shell::gtk::kFirstShowScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, "velq-first-show", nullptr,
                                       nullptr);
  webkit_user_content_manager_add_script(ucm, first);
  webkit_user_script_unref(first);
  webkit_user_content_manager_register_script_message_handler_in_world(ucm, "velqFirstContent", "velq-first-show");
  g_signal_connect(ucm, "script-message-received::velqFirstContent", G_CALLBACK(on_first_content), nullptr);

  g_win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(g_win), main_page ? "reference main" : "reference login");
  gtk_window_set_default_size(GTK_WINDOW(g_win), main_page ? 1280 : 1232, main_page ? 800 : 692);
  gtk_window_set_decorated(GTK_WINDOW(g_win), FALSE);
  if (GdkVisual* v = gdk_screen_get_rgba_visual(gtk_widget_get_screen(g_win))) gtk_widget_set_visual(g_win, v);
  gtk_widget_set_app_paintable(g_win, TRUE);
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm,
                                        "website-policies", policies, nullptr));
  g_object_unref(policies);
  webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(g_view), TRUE);
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(g_view, &clear);
  g_signal_connect_after(g_view, "draw", G_CALLBACK(on_draw), nullptr);
  gtk_container_add(GTK_CONTAINER(g_win), GTK_WIDGET(g_view));
  webkit_web_view_load_uri(g_view, main_page ? "velq://localhost/index.html" : "velq://localhost/login.html");
  gtk_widget_show_all(g_win);
  gtk_main();
  // As the shell does: the toolkit's and the engine's objects are left to the end of the process.
  std::fflush(stderr);
  std::_Exit(0);
}

// ---- processes ----

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env, int out_fd = -1) {
  // The run's own variables replace inherited ones of the same name.
  std::vector<std::string> env = extra_env;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    bool replaced = std::any_of(extra_env.begin(), extra_env.end(), [&](const std::string& x) {
      auto eq = x.find('=');
      return v.substr(0, eq + 1) == std::string_view(x).substr(0, eq + 1);
    });
    if (!replaced) env.emplace_back(*e);
  }
  std::vector<char*> envp, argv;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> a = args;
  for (auto& v : a) argv.push_back(v.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  if (!verbose()) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, a[0].c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Ends `root` and what it started (by their ids, gathered before the first signal).
void end_tree(pid_t root) {
  if (root <= 0) return;
  auto tree = velq::bench::process_tree(root);
  for (pid_t p : tree) kill(p, SIGKILL);
  waitpid(root, nullptr, 0);
}

// ---- watching the X server ----

// Moments are taken from the X server's timestamps where its events carry one (shape and property
// changes), so a busy bench process does not delay them; mapping carries none (the bench's clock).
struct XWatch {
  Display* d = nullptr;
  Window root = 0, own = 0;
  Atom net_name = 0, utf8 = 0, mark = 0;
  int shape_event = 0;
  Time server_t0 = 0;
  double local_t0 = 0;
  std::map<Window, double> created;  // top-level windows of the current run, with their creation time
  std::map<Window, double> mapped;   // ... and the time of their first map
  // Whether the last input-shape event of a window told an empty shape. A window waiting for its
  // content has an empty input shape and a one-pixel bounding shape; GDK sends the input shape at
  // once and the bounding one later (after the map, or not at all when the wait ended meanwhile),
  // so the input shape tells when the shell ended the wait.
  std::map<Window, bool> no_input;

  bool open() {
    d = XOpenDisplay(nullptr);
    if (!d) return false;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows that went away meanwhile
    root = DefaultRootWindow(d);
    net_name = XInternAtom(d, "_NET_WM_NAME", False);
    utf8 = XInternAtom(d, "UTF8_STRING", False);
    mark = XInternAtom(d, kMark, False);
    int err = 0;
    if (!XShapeQueryExtension(d, &shape_event, &err)) return false;
    XSetWindowAttributes attrs{};
    attrs.event_mask = PropertyChangeMask;
    own = XCreateWindow(d, root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &attrs);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);
    return true;
  }
  // Starts a run: forgets earlier windows and takes the server's time; answers the bench's time.
  double start() {
    XSync(d, True);  // drops what earlier runs left queued
    created.clear();
    mapped.clear();
    no_input.clear();
    titles.clear();
    const long one = 1;
    XChangeProperty(d, own, mark, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&one), 1);
    XEvent e;
    XWindowEvent(d, own, PropertyChangeMask, &e);
    server_t0 = e.xproperty.time;
    local_t0 = now_ms();
    return local_t0;
  }
  double at(Time t) const { return local_t0 + static_cast<double>(static_cast<long>(t - server_t0)); }
  std::map<Window, std::string> titles;
  std::string title(Window w) {
    if (auto it = titles.find(w); it != titles.end()) return it->second;
    Atom type{};
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* v = nullptr;
    if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &left, &v) != Success || !v)
      return {};
    std::string t(reinterpret_cast<char*>(v), n);
    XFree(v);
    if (!t.empty()) titles.emplace(w, t);  // set before the window maps, and never changed by a page
    return t;
  }
  bool marked(Window w) {
    Atom type{};
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* v = nullptr;
    if (XGetWindowProperty(d, w, mark, 0, 1, False, AnyPropertyType, &type, &format, &n, &left, &v) != Success)
      return false;
    if (v) XFree(v);
    return type != None;
  }
  // Mapped, and no longer waiting for its content.
  bool shown(Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
    auto input = no_input.find(w);
    if (input == no_input.end()) {
      int n = 0, order = 0;
      XRectangle* r = XShapeGetRectangles(d, w, ShapeInput, &n, &order);
      if (r) XFree(r);
      input = no_input.emplace(w, n == 0).first;
    }
    return !input->second;
  }
  // Waits until `verdict` says 1 (the moment: its time) or -1 (a failure) for a window of this run.
  // Besides the events, the windows are looked at every few milliseconds: an event may be missed
  // when it came before the window's selection took.
  std::optional<std::pair<Window, double>> wait(const std::function<int(Window)>& verdict, double deadline) {
    while (now_ms() < deadline) {
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        Window w = 0;
        Time stamp = 0;
        if (e.type == CreateNotify && e.xcreatewindow.parent == root) {
          created.emplace(e.xcreatewindow.window, now_ms());
          if (verbose())
            std::fprintf(stderr, "[x] %6.0f ms  created  window %lx\n", now_ms() - local_t0, e.xcreatewindow.window);
          XSelectInput(d, e.xcreatewindow.window, PropertyChangeMask);
          XShapeSelectInput(d, e.xcreatewindow.window, ShapeNotifyMask);
        } else if (e.type == DestroyNotify) {
          created.erase(e.xdestroywindow.window);
        } else if (e.type == MapNotify) {
          w = e.xmap.window;
          mapped.emplace(w, now_ms());
        } else if (e.type == PropertyNotify && e.xproperty.atom == mark) {
          w = e.xproperty.window;
          stamp = e.xproperty.time;
        } else if (e.type == shape_event + ShapeNotify) {
          const auto& se = *reinterpret_cast<XShapeEvent*>(&e);
          w = se.window;
          if (verbose())
            std::fprintf(stderr, "[x] %6.0f ms  shape %s of %lx: %s %ux%u\n", at(se.time) - local_t0,
                         se.kind == ShapeBounding ? "bounding"
                         : se.kind == ShapeInput  ? "input"
                                                  : "clip",
                         w, se.shaped ? "shaped" : "unshaped", se.width, se.height);
          if (se.kind == ShapeInput) no_input[w] = se.shaped && (se.width == 0 || se.height == 0);
          stamp = se.time;
        }
        if (w && created.count(w)) {
          double t = stamp ? at(stamp) : now_ms();
          int v = verdict(w);
          if (verbose())
            std::fprintf(stderr, "[x] %6.0f ms  event %2d  window %lx \"%s\"%s\n", t - local_t0, e.type, w,
                         title(w).c_str(), v > 0 ? "  <- the moment" : "");
          if (v > 0) return std::pair{w, t};
          if (v < 0) return std::nullopt;
        }
      }
      for (auto& [w, _] : std::map<Window, double>(created)) {
        double t = now_ms();
        int v = verdict(w);
        if (v != 0 && verbose())
          std::fprintf(stderr, "[x] %6.0f ms  looked   window %lx \"%s\"  <- the moment\n", t - local_t0, w,
                       title(w).c_str());
        if (v > 0) return std::pair{w, t};
        if (v < 0) return std::nullopt;
      }
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, 4);
    }
    return std::nullopt;
  }
};

// ---- the fake API ----

struct Api {
  pid_t pid = -1;
  FILE* to = nullptr;
  FILE* from = nullptr;
  std::string url;

  bool start(const std::string& node, const std::string& script, const fs::path& state) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    if (!verbose()) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> a = {node, script, state.string()};
    std::vector<char*> argv;
    for (auto& v : a) argv.push_back(v.data());
    argv.push_back(nullptr);
    int rc = posix_spawnp(&pid, node.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    to = fdopen(in[1], "w");
    from = fdopen(out[0], "r");
    if (rc != 0) return false;
    std::string line = read_line();
    const std::string prefix = "fake API server on ";
    if (!line.starts_with(prefix)) return false;
    url = line.substr(prefix.size());
    return true;
  }
  std::string read_line() {
    char buf[4096];
    if (!std::fgets(buf, sizeof buf, from)) return {};
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  bool command(const char* c) {
    std::fprintf(to, "%s\n", c);
    std::fflush(to);
    std::string r = read_line();
    if (r != "ok") std::fprintf(stderr, "fake API: %s: %s\n", c, r.empty() ? "no answer" : r.c_str());
    return r == "ok";
  }
  void stop() {
    if (to) std::fclose(to);  // the helper ends with its input
    if (pid > 0) waitpid(pid, nullptr, 0);
    if (from) std::fclose(from);
  }
};

// ---- runs ----

struct Setup {
  std::string self, tessarine, pages, node, api_script, version;
  std::string identifier;
  XWatch x;
  Api api;
};

fs::path make_root() {
  char tmpl[] = "/tmp/velq-page-bench-XXXXXX";
  fs::path root = mkdtemp(tmpl);
  fs::create_directories(root / "data");
  fs::create_directories(root / "run");
  chmod((root / "run").c_str(), 0700);
  return root;
}

std::vector<std::string> run_env(const fs::path& root, Setup& s) {
  return {"XDG_DATA_HOME=" + (root / "data").string(),
          "XDG_RUNTIME_DIR=" + (root / "run").string(),
          "VELQ_LOCAL_API_ORIGIN=" + s.api.url,
          "VELQ_UPDATE_URL=https://127.0.0.1:9/velq/latest.json",
          "NO_AT_BRIDGE=1",
          "GTK_A11Y=none"};
}

struct Got {
  double first_ms = 0;    // start to first content
  double created_ms = 0;  // start to the window's creation
  double mapped_ms = 0;   // start to the window's map
  long pss_kb = 0;
};

Got got_at(XWatch& x, Window w, double moment, double t0) {
  auto map = x.mapped.find(w);
  return {moment - t0, x.created[w] - t0, map == x.mapped.end() ? moment - t0 : map->second - t0, 0};
}

enum class Page { Login, Main };

// One run of ours on the data folder under `root`; `keep_ms` > 0 keeps it alive that long after.
std::optional<Got> run_ours(Setup& s, const fs::path& root, Page page, bool pss, double keep_ms = 0) {
  const std::string want = page == Page::Login ? kLoginTitle : kMainTitle;
  double t0 = s.x.start();
  pid_t pid = spawn({s.tessarine}, run_env(root, s));
  if (pid <= 0) return std::nullopt;
  auto hit = s.x.wait(
      [&](Window w) {
        std::string t = s.x.title(w);
        if (page == Page::Main && t == kLoginTitle && s.x.shown(w)) {
          std::fprintf(stderr, "ours showed the login window: the stored session did not hold\n");
          return -1;
        }
        return t == want && s.x.shown(w) ? 1 : 0;
      },
      t0 + 60000);
  std::optional<Got> got;
  if (hit) {
    got = got_at(s.x, hit->first, hit->second, t0);
    if (pss) {
      std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(kSettleMs)));
      got->pss_kb = velq::bench::tree_kb(pid, true);
    }
    if (keep_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(keep_ms)));
  }
  end_tree(pid);
  return got;
}

std::optional<Got> run_reference_child(Setup& s, const fs::path& root, const std::string& mode, bool pss) {
  const fs::path data = root / "data" / s.identifier;
  fs::create_directories(data);
  double t0 = s.x.start();
  pid_t pid = spawn({s.self, "--reference", mode, s.pages, data.string(), s.api.url, s.version}, run_env(root, s));
  if (pid <= 0) return std::nullopt;
  if (mode == "seed") {
    // Ends by itself once signed in.
    double deadline = t0 + 60000;
    int status = 0;
    while (now_ms() < deadline && waitpid(pid, &status, WNOHANG) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (now_ms() >= deadline) {
      end_tree(pid);
      return std::nullopt;
    }
    return Got{now_ms() - t0, 0, 0};
  }
  auto hit = s.x.wait([&](Window w) { return s.x.marked(w) ? 1 : 0; }, t0 + 60000);
  std::optional<Got> got;
  if (hit) {
    got = got_at(s.x, hit->first, hit->second, t0);
    if (pss) {
      std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(kSettleMs)));
      got->pss_kb = velq::bench::tree_kb(pid, true);
    }
  }
  end_tree(pid);
  return got;
}

std::string loadavg() {
  std::string l = read_text("/proc/loadavg");
  std::istringstream in(l);
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// A private session bus for the runs when the caller has none (as scripts/run does).
pid_t session_bus() {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) return -1;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  pid_t pid = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, {}, out[1]);
  close(out[1]);
  FILE* f = fdopen(out[0], "r");
  char buf[1024] = {0};
  if (pid <= 0 || !std::fgets(buf, sizeof buf, f)) {
    std::fclose(f);
    return pid;
  }
  std::fclose(f);
  std::string addr(buf);
  while (!addr.empty() && addr.back() == '\n') addr.pop_back();
  setenv("DBUS_SESSION_BUS_ADDRESS", addr.c_str(), 1);
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 7 && std::strcmp(argv[1], "--reference") == 0)
    return run_reference(argv[2], argv[3], argv[4], argv[5], argv[6]);
  if (getuid() == 0) setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 0);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;

  Setup s;
  char exe[4096];
  ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (len <= 0) return 1;
  s.self.assign(exe, static_cast<std::size_t>(len));
  s.tessarine = VELQ_BENCH_TESSARINE;
  s.pages = VELQ_BENCH_PAGES;
  s.node = VELQ_BENCH_NODE;
  s.api_script = VELQ_BENCH_API_SCRIPT;
  s.version = VELQ_BENCH_VERSION;
  s.identifier = VELQ_BENCH_IDENTIFIER;
  if (!fs::exists(fs::path(s.pages) / "index.html")) {
    std::fprintf(stderr, "no built pages in %s\n", s.pages.c_str());
    return 1;
  }
  if (!s.x.open()) {
    std::fprintf(stderr, "no X display with the shape extension (run under xvfb-run -a)\n");
    return 1;
  }
  pid_t bus = session_bus();
  const std::string load_before = loadavg();
  fs::path work = make_root();
  int code = 0;
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "%s\n", what);
    code = 1;
  };

  std::map<std::string, std::vector<double>> ours, ref;  // figure -> rounds
  if (!s.api.start(s.node, s.api_script, work / "fake-api-state.json")) {
    fail("the fake API did not start");
  } else {
    // The stored session: signed in by the reference on the login page, then ours once on top.
    const fs::path tmpl = work / "template";
    fs::create_directories(tmpl / "data");
    fs::create_directories(tmpl / "run");
    chmod((tmpl / "run").c_str(), 0700);
    if (!run_reference_child(s, tmpl, "seed", false)) {
      fail("signing in on the login page did not finish");
    } else if (!run_ours(s, tmpl, Page::Main, false, 3000)) {
      fail("ours did not show the main window with the stored session");
    } else if (!s.api.command("snapshot")) {
      fail("the fake API kept no state");
    }
    fs::remove_all(tmpl / "run");
    fs::create_directories(tmpl / "run");
    chmod((tmpl / "run").c_str(), 0700);

    for (int r = 0; r < rounds && code == 0; ++r) {
      const bool ours_first = r % 2 == 0;
      // Login window on a first-ever start.
      for (int side = 0; side < 2 && code == 0; ++side) {
        fs::path root = make_root();
        bool is_ours = (side == 0) == ours_first;
        auto g = is_ours ? run_ours(s, root, Page::Login, false) : run_reference_child(s, root, "login", false);
        fs::remove_all(root);
        if (!g) {
          fail(is_ours ? "ours showed no login window" : "the reference showed no login page");
          break;
        }
        (is_ours ? ours : ref)["login"].push_back(g->first_ms);
        (is_ours ? ours : ref)["login mapped"].push_back(g->mapped_ms);
      }
      // Main window with the stored session.
      for (int side = 0; side < 2 && code == 0; ++side) {
        bool is_ours = (side == 0) != ours_first;
        if (!s.api.command("restore")) {
          fail("the fake API did not start again");
          break;
        }
        fs::path root = make_root();
        fs::remove_all(root / "data");
        fs::copy(tmpl / "data", root / "data", fs::copy_options::recursive);
        auto g = is_ours ? run_ours(s, root, Page::Main, true) : run_reference_child(s, root, "main", true);
        fs::remove_all(root);
        if (!g) {
          fail(is_ours ? "ours showed no main window" : "the reference showed no main page");
          break;
        }
        auto& m = is_ours ? ours : ref;
        m["main"].push_back(g->first_ms);
        m["created"].push_back(g->created_ms);
        m["pss"].push_back(static_cast<double>(g->pss_kb) / 1024.0);
      }
      if (verbose() && code == 0)
        std::fprintf(stderr, "round %d: login %.0f/%.0f main %.0f/%.0f ms, PSS %.0f/%.0f MiB\n", r,
                     ours["login"].back(), ref["login"].back(), ours["main"].back(), ref["main"].back(),
                     ours["pss"].back(), ref["pss"].back());
    }
    s.api.stop();
  }
  fs::remove_all(work);
  if (bus > 0) end_tree(bus);
  if (code != 0) return code;

  std::printf("median of %d rounds, each process fresh, ours and the reference alternating\n", rounds);
  std::printf("load average before %s, after %s\n", load_before.c_str(), loadavg().c_str());
  std::printf("%-40s %10s %10s %7s %20s  %s\n", "figure", "ours", "reference", "ratio", "round ratios min-med-max",
              "target");
  auto row = [&](const char* name, const char* key, const char* target) {
    const auto& ov = ours[key];
    const auto& xv = ref[key];
    double o = velq::bench::median(ov), x = velq::bench::median(xv);
    const std::string spread = velq::bench::ratio_spread(ov, xv);
    std::printf("%-40s %10.1f %10.1f %7.2f %20s  %s\n", name, o, x, x > 0 ? o / x : 0.0, spread.c_str(), target);
  };
  row("login first content, first start ms", "login", "<= 1.05");
  row("  login window mapped ms", "login mapped", "-");
  row("main first content, stored session ms", "main", "<= 1.05");
  row("  main window created ms", "created", "-");
  row("idle PSS MiB, main (+ hidden voice)", "pss", "<= 1.1");
  std::printf(
      "(\"login window mapped\": ours at its creation, veiled until its page asks to show it; \"main window\n"
      " created\": ours after its hidden login window's session check; the reference maps its window at once)\n");
  return 0;
}
