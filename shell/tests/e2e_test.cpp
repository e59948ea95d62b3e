// End-to-end tests of the GTK backend under Xvfb. One application runs one scenario (the runner
// page's cases, then windows, second instance and shortcut from the back end); the tests check
// what it recorded.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <brotli/encode.h>
#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "shell/gtk/first_show.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/runtime.hpp"
#include "shell/tests/e2e_pages.hpp"
#include "shell/tests/packed_asset.hpp"
#include "shell/tests/page_server.hpp"
#include "shell/tests/test_context.hpp"
#include "shell/tests/window_rules.hpp"

using namespace velq;
using namespace velq::shell;
namespace fs = std::filesystem;

extern char** environ;

namespace {

using test_support::pack;
using test_support::Packed;

// What the scenario recorded.
struct Record {
  std::mutex mu;
  Json page;                  // the runner page's report
  int frame_probe_calls = 0;  // must stay 0: the foreign frame never reaches a command
  int close_requests_voice = 0;
  bool voice_alive_after_close = false;
  std::vector<std::string> destroyed;
  int second_exit = -1;
  std::vector<std::string> second_args;
  std::string second_cwd;
  bool screenshot_saved = false;
  std::string tray_result = "not built";
  std::string page_nav_uri;  // after the page tried to leave our origin
  std::string back_end_nav_error;
  std::vector<std::string> window_checks;  // "what=value" lines
  std::vector<std::string> refusals;       // "what=answer" for each shared window refusal
  bool timed_out = false;
  int exit_code = -1;
};
Record rec;

std::vector<Packed> packed;
fs::path data_root;
std::vector<EmbeddedAsset> table;

int run_helper(const std::vector<std::string>& extra, const char* cwd) {
  std::vector<std::string> args = {VELQ_E2E_SECOND};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, cwd);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, VELQ_E2E_SECOND, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void save_screenshot(WebKitWebView* view) {
  fs::path dir = VELQ_TEST_OUTPUT_DIR;
  fs::create_directories(dir);
  auto* path = new std::string((dir / "shell_e2e_window.png").string());
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* src, GAsyncResult* res, gpointer p) {
        std::unique_ptr<std::string> file(static_cast<std::string*>(p));
        cairo_surface_t* s = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(src), res, nullptr);
        if (!s) return;
        bool ok = cairo_surface_write_to_png(s, file->c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(s);
        std::lock_guard lk(rec.mu);
        rec.screenshot_saved = ok;
      },
      path);
}

// A loopback HTTP server that answers every request with a small page; returns its port.
int start_foreign_server() {
  return test_support::serve_pages([](const std::string&) { return std::string("<p>left</p>\n"); });
}
int foreign_port = -1;

Bytes tray_png() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, 0.9, 0.3, 0.1, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  Bytes out;
  cairo_surface_write_to_png_stream(
      s,
      +[](void* p, const unsigned char* d, unsigned int n) -> cairo_status_t {
        static_cast<Bytes*>(p)->insert(static_cast<Bytes*>(p)->end(), d, d + n);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(s);
  return out;
}

// The window-manager functions a window offers (its _MOTIF_WM_HINTS), -1 when it sets none.
long motif_functions(WebKitWebView* view) {
  GdkWindow* w = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view)));
  GdkAtom type{};
  gint format = 0, length = 0;
  guchar* data = nullptr;
  if (!w ||
      !gdk_property_get(w, gdk_atom_intern_static_string("_MOTIF_WM_HINTS"), GDK_NONE, 0, 5, FALSE, &type, &format,
                        &length, &data) ||
      !data)
    return -1;
  long hints[5] = {};
  std::memcpy(hints, data, std::min<std::size_t>(sizeof hints, static_cast<std::size_t>(length)));
  g_free(data);
  return (hints[0] & 1) ? hints[1] : -1;  // flags bit 0: the functions field is set
}

// What the X server holds of a window: its map state, whether it asks to stay out of the taskbar
// and whether it takes the keyboard focus.
std::string x_state(GtkWidget* win) {
  GdkWindow* gw = gtk_widget_get_window(win);
  if (!gw) return "no window";
  Display* dpy = GDK_WINDOW_XDISPLAY(gw);
  const auto xid = GDK_WINDOW_XID(gw);
  XWindowAttributes attrs{};
  XGetWindowAttributes(dpy, xid, &attrs);
  bool skip = false;
  Atom type{};
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom skip_atom = XInternAtom(dpy, "_NET_WM_STATE_SKIP_TASKBAR", False);
  if (XGetWindowProperty(dpy, xid, XInternAtom(dpy, "_NET_WM_STATE", False), 0, 32, False, XA_ATOM, &type, &format, &n,
                         &after, &data) == Success &&
      data) {
    for (unsigned long i = 0; i < n; ++i) skip = skip || reinterpret_cast<Atom*>(data)[i] == skip_atom;
    XFree(data);
  }
  bool input = true;
  if (XWMHints* h = XGetWMHints(dpy, xid)) {
    if (h->flags & InputHint) input = h->input;
    XFree(h);
  }
  return fmt::format("{} skip_taskbar {} input {}", attrs.map_state == IsViewable ? "viewable" : "unmapped", skip,
                     input);
}

// The window's bounding shape: "whole" when it is the window, else its rectangles as "WxH".
std::string x_shape(GtkWidget* win) {
  GdkWindow* gw = gtk_widget_get_window(win);
  if (!gw) return "no window";
  int count = 0, ordering = 0;
  XRectangle* r = XShapeGetRectangles(GDK_WINDOW_XDISPLAY(gw), GDK_WINDOW_XID(gw), ShapeBounding, &count, &ordering);
  std::string out;
  for (int i = 0; i < count; ++i) out += fmt::format("{}{}x{}", i ? " " : "", r[i].width, r[i].height);
  if (r) XFree(r);
  return out == fmt::format("{}x{}", gdk_window_get_width(gw), gdk_window_get_height(gw)) ? "whole" : out;
}

// The back-end half of the scenario, after the page has reported.
void back_end_phase(AppHandle& app) {
  if (auto main = app.get_window("main")) {
    if (auto* v = gtk::web_view(*main)) save_screenshot(v);
  }
  WindowSpec voice{.label = "voice", .page = "/plain.html", .title = "语音通话", .inner = {340, 210}, .visible = true};
  WindowSpec debug{.label = "debug", .page = "/plain.html", .title = "debug", .inner = {300, 200}, .visible = true};
  WindowSpec hidden{.label = "hidden",
                    .page = "/filled.html",
                    .title = "hidden",
                    .inner = {200, 100},
                    .min_inner = Size{100, 50},
                    .resizable = false,
                    .maximizable = false,
                    .decorations = false,
                    .transparent = true,
                    .visible = false,
                    .centered = true};
  (void)app.build_window(voice);
  (void)app.build_window(debug);
  (void)app.build_window(hidden);
  (void)app.get_window("voice")->close();  // prevented by the window-event handler
  (void)app.get_window("debug")->close();
  app.runtime().spawn([&app] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    bool alive = app.on_main([&] { return app.get_window("voice") != nullptr; });
    auto main = app.get_window("main");
    std::vector<std::string> checks;
    auto say = [&](const char* what, auto v) { checks.push_back(fmt::format("{}={}", what, v)); };
    if (auto s = main->inner_size()) say("main_size", fmt::format("{}x{}", s->width, s->height));
    if (auto t = main->title()) say("main_title", *t);
    auto hidden = app.get_window("hidden");
    if (auto v = hidden->is_visible()) say("hidden_visible", *v);
    // A hidden window with a page renders unseen: mapped, out of the taskbar and the focus, its
    // page drawn before any show; a show then puts the whole window on screen at once.
    GtkWidget* hidden_win = app.on_main([&] { return gtk_widget_get_toplevel(GTK_WIDGET(gtk::web_view(*hidden))); });
    say("hidden_x", app.on_main([&] { return x_state(hidden_win); }));
    bool drawn = false;
    for (int i = 0; i < 400 && !drawn; ++i) {
      drawn = app.on_main([&] { return gtk::first_content_drawn(hidden_win); });
      if (!drawn) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    say("hidden_drawn_before_show", drawn);
    (void)hidden->show();
    if (auto v = hidden->is_visible()) say("hidden_after_show", *v);
    // The shape lands with the window's next frame, well before the bound of a page not yet drawn.
    std::string shape;
    for (auto until = std::chrono::steady_clock::now() + gtk::kFirstShowBound * 4 / 5;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(10)))
      if ((shape = app.on_main([&] { return x_shape(hidden_win); })) == "whole") break;
    say("hidden_shape_after_show", shape);
    // An unmaximizable window refuses the shell's maximize and offers the window manager none.
    auto max = hidden->maximize();
    say("hidden_maximize", max ? std::string("done") : max.error());
    say("hidden_wm_functions", app.on_main([&] { return motif_functions(gtk::web_view(*hidden)); }));
    std::vector<std::string> refusals;
    for (const auto& r : test_support::window_refusals("hidden")) {
      auto got = r.act(*hidden);
      refusals.push_back(fmt::format("{}={}", r.what, got ? std::string("done") : got.error()));
    }
    // Maximizing itself needs a window manager, which Xvfb lacks; it is left to the fake's tests.
    auto nav = main->navigate("https://example.com/");
    const std::string leave = fmt::format("location.href='http://127.0.0.1:{}/left'", foreign_port);
    app.on_main([&] {
      webkit_web_view_evaluate_javascript(gtk::web_view(*main), leave.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    auto uri = main->url();
    int code = run_helper({"--open", "第二个"}, "/tmp");
    {
      std::lock_guard lk(rec.mu);
      rec.voice_alive_after_close = alive;
      rec.back_end_nav_error = nav ? "" : nav.error();
      rec.window_checks = checks;
      rec.refusals = refusals;
      rec.page_nav_uri = uri ? *uri : uri.error();
      rec.second_exit = code;
    }
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard lk(rec.mu);
        if (!rec.second_args.empty() && rec.screenshot_saved) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    app.request_exit(0);
  });
}

bool handler(AppHandle& app, Invocation& inv) {
  const std::string& c = inv.command;
  const Json empty = Json::object();
  const Json& args = inv.json() ? *inv.json() : empty;
  if (c == "echo") {
    inv.responder.resolve(args);
  } else if (c == "bytes_in") {
    const Bytes* b = inv.bytes();
    if (!b) {
      inv.responder.reject("bytes_in expects bytes");
      return true;
    }
    bool ok = true;
    for (std::size_t i = 0; i < b->size() && ok; ++i) ok = (*b)[i] == static_cast<std::uint8_t>((i * 31 + 7) & 255);
    inv.responder.resolve(Json{{"len", b->size()}, {"ok", ok}});
  } else if (c == "bytes_out") {
    std::size_t n = args.value("n", 0u);
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i * 13 + 1) & 255);
    inv.responder.resolve_bytes(std::move(out));
  } else if (c == "fail") {
    inv.responder.reject("保存消息失败: 磁盘已满");
  } else if (c == "async_echo") {
    app.runtime().spawn([r = std::move(inv.responder), v = args.value("v", Json())]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      r.resolve(v);
    });
  } else if (c == "asset_paths") {
    fs::path data = *app.app_data_dir();
    inv.responder.resolve(Json{{"inside", (data / "tts_cache" / "语音.txt").string()},
                               {"outside", (data / "agent.db").string()},
                               {"escape", (data / "tts_cache" / ".." / "agent.db").string()},
                               {"missing", (data / "gift-assets" / "none.png").string()}});
  } else if (c == "frame_probe") {
    std::lock_guard lk(rec.mu);
    ++rec.frame_probe_calls;
    inv.responder.resolve_null();
  } else if (c == "start_ticks") {
    int n = args.value("n", 0);
    app.runtime().spawn([&app, n] {
      // Quotes, backslashes, a line separator and markup must arrive unchanged.
      for (int i = 0; i < n; ++i)
        (void)app.emit_all("tick", fmt::format(R"({{"i":{},"s":"it's \\ \"q\" \u2028  </script>"}})", i));
    });
    inv.responder.resolve_null();
  } else if (c == "fire_shortcut") {
    app.runtime().spawn([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (std::system("xdotool key ctrl+alt+k") != 0) std::fprintf(stderr, "xdotool failed\n");
    });
    inv.responder.resolve_null();
  } else if (c == "report") {
    {
      std::lock_guard lk(rec.mu);
      rec.page = args;
    }
    inv.responder.resolve_null();
    back_end_phase(app);
  } else {
    return false;
  }
  return true;
}

class Scenario : public ::testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/velq-e2e-XXXXXX";
    root_ = mkdtemp(tmpl);
    fs::create_directories(root_ / "run");
    chmod((root_ / "run").c_str(), 0700);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    data_root = root_ / "data";
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);

    foreign_port = start_foreign_server();
    packed.push_back(pack("/login.html", e2e::kRunnerPage));
    packed.push_back(pack("/plain.html", e2e::kPlainPage));
    packed.push_back(pack("/filled.html", e2e::kFilledPage));
    for (auto& p : packed) table.push_back({p.path.c_str(), p.data.data(), p.data.size(), p.original});

    AppContext ctx = test_support::capability_context();
    ctx.identifier = "com.example.shelle2e";
    ctx.assets = EmbeddedAssets{table};
    const fs::path data = root_ / "data" / ctx.identifier;
    fs::create_directories(data / "tts_cache");
    std::ofstream(data / "tts_cache" / "语音.txt") << "缓存";
    std::ofstream(data / "agent.db") << "secret";

    AppBuilder b;
    b.plugin(Facility::GlobalShortcut).single_instance([](AppHandle&, std::vector<std::string> args, std::string cwd) {
      std::lock_guard lk(rec.mu);
      rec.second_args = std::move(args);
      rec.second_cwd = std::move(cwd);
    });
    b.on_window_event([](AppHandle&, shell::Window& w, WindowEvent& ev) {
      if (ev.kind == WindowEvent::Kind::CloseRequested && w.label() == "voice") {
        std::lock_guard lk(rec.mu);
        ++rec.close_requests_voice;
        ev.prevent_close();
      }
    });
    b.invoke_handler(handler);
    b.setup([](AppHandle& app) -> Result<void> {
      WindowSpec main{.label = "main", .page = "/login.html", .title = "示例应用 - 登录", .inner = {900, 600}};
      auto w = TRY(app.build_window(main));
      // Fake capture devices stand in for a microphone under Xvfb.
      webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(gtk::web_view(*w)), TRUE);
      TraySpec tray{.icon_png = tray_png(), .menu = {{"show", "显示主窗口"}, {"quit", "退出"}}};
      auto t = app.build_tray(std::move(tray));
      rec.tray_result = t ? "ok" : t.error();
      return {};
    });
    auto app = std::move(b).build(std::move(ctx), gtk::backend({.return_from_run = true}));
    ASSERT_TRUE(app) << app.error();
    app_ = std::move(*app);
    g_timeout_add_seconds(
        90,
        +[](gpointer p) -> gboolean {
          {
            std::lock_guard lk(rec.mu);
            rec.timed_out = true;
          }
          static_cast<AppHandle*>(p)->request_exit(2);
          return G_SOURCE_REMOVE;
        },
        &app_->handle());
    rec.exit_code = app_->run([](AppHandle&, RunEvent& ev) {
      if (ev.kind == RunEvent::Kind::WindowDestroyed) {
        std::lock_guard lk(rec.mu);
        rec.destroyed.push_back(ev.label);
      }
    });
  }
  void TearDown() override { fs::remove_all(root_); }

 private:
  fs::path root_;
  std::unique_ptr<App> app_;
};

const auto* const scenario = ::testing::AddGlobalTestEnvironment(new Scenario);

const Json& page() { return rec.page; }

}  // namespace

TEST(E2eBridge, scenario_finished_in_time) {
  EXPECT_FALSE(rec.timed_out);
  EXPECT_EQ(rec.exit_code, 0);
  EXPECT_FALSE(page().contains("crashed")) << page().dump();
  EXPECT_EQ(page().value("bridge_present", false), true);
}

TEST(E2eBridge, json_round_trip_keeps_chinese_text) {
  EXPECT_EQ(page()["json"]["ok"], (Json{{"text", "你好，世界 🎮"}, {"list", {1, 2.5, nullptr}}})) << page().dump();
  EXPECT_EQ(page()["async"]["ok"], "异步");
}

TEST(E2eBridge, raw_bytes_in_and_binary_out_arrive_intact) {
  EXPECT_EQ(page()["bytes_in"]["ok"], (Json{{"len", 300000}, {"ok", true}})) << page().dump();
  EXPECT_EQ(page()["bytes_out"], (Json{{"is_buffer", true}, {"len", 1048576}, {"ok", true}}));
}

TEST(E2eBridge, rejection_value_is_the_error_string) {
  EXPECT_EQ(page()["fail"], (Json{{"err", "保存消息失败: 磁盘已满"}, {"type", "string"}}));
  EXPECT_EQ(page()["unknown"]["err"], "Command no_such_command not found");
  EXPECT_EQ(page()["case_differs"]["err"], "Command Echo not found");
  EXPECT_EQ(page()["set_position"]["err"], "plugin:window|set_position not allowed on window `main`");
  EXPECT_EQ(page()["version"]["ok"], "2.7.1");
  EXPECT_EQ(page()["bad_json"]["kind"], "error");
  EXPECT_TRUE(page()["bad_json"]["text"].get<std::string>().starts_with("\"invalid JSON body: ")) << page().dump();
  EXPECT_EQ(page()["missing_page"], 404);
}

TEST(E2eBridge, a_foreign_origin_frame_cannot_invoke) {
  EXPECT_EQ(rec.frame_probe_calls, 0);
  const std::string frame = page()["frame"].get<std::string>();
  EXPECT_TRUE(frame == "refused" || frame.starts_with("answered 403")) << frame;
}

TEST(E2eBridge, events_from_a_worker_arrive_complete_and_in_order) {
  EXPECT_EQ(page()["ticks"], (Json{{"count", 500}, {"ordered", true}}));
}

TEST(E2eBridge, global_shortcut_press_reaches_the_page) {
  EXPECT_EQ(page()["shortcut"], (Json{{"shortcut", "CommandOrControl+Alt+K"}, {"state", "Pressed"}})) << page().dump();
}

TEST(E2eWindows, prevented_close_keeps_the_window_and_others_are_destroyed) {
  EXPECT_EQ(rec.close_requests_voice, 1);
  EXPECT_TRUE(rec.voice_alive_after_close);
  EXPECT_EQ(rec.destroyed, std::vector<std::string>{"debug"});
}

TEST(E2eSingleInstance, second_copy_exits_0_and_the_first_gets_its_args) {
  EXPECT_EQ(rec.second_exit, 0);
  ASSERT_FALSE(rec.second_args.empty());
  EXPECT_EQ(rec.second_args.back(), "第二个");
  EXPECT_EQ(rec.second_cwd, "/tmp");
}

TEST(E2eScreenshot, a_window_was_saved_as_png) { EXPECT_TRUE(rec.screenshot_saved); }

TEST(E2eWindows, top_level_navigation_stays_on_our_pages) {
  EXPECT_EQ(rec.back_end_nav_error, "navigation refused: https://example.com/");
  EXPECT_EQ(rec.page_nav_uri.rfind("velq://localhost/", 0), 0u) << "uri: " << rec.page_nav_uri;
}

// The same table as the fake backend's unit test.
TEST(E2eWindows, a_window_refuses_what_every_backend_refuses) {
  std::vector<std::string> expected;
  for (const auto& r : test_support::window_refusals("hidden"))
    expected.push_back(fmt::format("{}={}", r.what, r.error));
  EXPECT_EQ(rec.refusals, expected);
}

TEST(E2eTray, the_tray_icon_is_built) { EXPECT_EQ(rec.tray_result, "ok"); }

TEST(E2eAssets, the_asset_protocol_serves_only_files_in_scope) {
  EXPECT_EQ(page()["assets"]["inside"], "200 缓存") << page().dump();
  EXPECT_EQ(page()["assets"]["outside"], "403 path outside the asset scope");
  EXPECT_EQ(page()["assets"]["escape"], "403 path outside the asset scope");
  EXPECT_EQ(page()["assets"]["missing"], "404 asset not found");
}

TEST(E2eStorage, web_storage_is_kept_under_the_app_data_dir) {
  const fs::path dir = data_root / "com.example.shelle2e" / "webview" / "localstorage";
  bool found = false;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file() && e.file_size() > 0) found = true;
  EXPECT_TRUE(found) << dir;
}

TEST(E2eBridge, our_page_may_use_the_microphone) { EXPECT_EQ(page()["microphone"], "granted 1") << page().dump(); }

TEST(E2eBridge, cameras_and_other_frames_get_no_capture) {
  EXPECT_EQ(page()["camera"], "denied NotAllowedError") << page().dump();
  EXPECT_EQ(page()["microphone_and_camera"], "denied NotAllowedError") << page().dump();
  const std::string frame = page().value("frame_microphone", "");
  EXPECT_FALSE(frame.starts_with("granted") || frame == "timeout") << frame;
}

TEST(E2eWindows, windows_take_their_settings_and_window_operations_apply) {
  // Motif functions 17: every function (1) except maximize (16).
  EXPECT_EQ(rec.window_checks, (std::vector<std::string>{
                                   "main_size=900x600", "main_title=示例应用 - 登录", "hidden_visible=false",
                                   "hidden_x=viewable skip_taskbar true input false", "hidden_drawn_before_show=true",
                                   "hidden_after_show=true", "hidden_shape_after_show=whole",
                                   "hidden_maximize=window `hidden` cannot be maximized", "hidden_wm_functions=17"}));
  auto again = std::find(rec.destroyed.begin(), rec.destroyed.end(), "hidden");
  EXPECT_EQ(again, rec.destroyed.end());
}
