/*
 * Takes the process from start to exit. Old data is moved before anything opens the databases, the
 * builder gathers the shared objects and hooks, and the built application then runs its event loop
 * until the process ends. Switching between login and main hangs on window destruction: the
 * handler reads the logged-in flag to choose between opening the other window and requesting exit.
 * Once exit has been requested, a flag in AppState keeps later destructions from opening windows
 * again.
 */
#include "app/lib.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

#include <pthread.h>

#include "app/app_state.hpp"
#include "app/close_strategy.hpp"
#include "app/event_bridge.hpp"
#include "app/log_collector.hpp"
#include "app/seams.hpp"
#include "app/tray_icons.hpp"
#include "app/voice_window.hpp"
#include "app/windows.hpp"
#include "app_context.hpp"
#include "app_hub.hpp"
#include "bridge/dispatcher.hpp"
#include "net/tls.hpp"
#include "shell/paths.hpp"
#include "speech/sidecar/sidecar_manager.hpp"
#include "updater/install_journal.hpp"

namespace velq::app {

namespace fs = std::filesystem;

// ---- legacy data ----

std::optional<fs::path> legacy_base() {
  // The parent is returned because the old and the new data folder are siblings beneath it.
  auto dir = shell::app_data_dir_for(kAppIdentifier);
  if (!dir) return std::nullopt;
  return dir->parent_path();
}

void migrate_legacy_data(const fs::path& base) {
  std::error_code ec;
  fs::path old_dir = base / kLegacyFolder;
  if (!fs::is_directory(old_dir, ec)) return;
  fs::path new_dir = base / kAppIdentifier;
  fs::create_directories(new_dir, ec);
  for (const char* entry : {"audio.db", "audio.db-shm", "audio.db-wal", "downloads"}) {
    fs::path from = old_dir / entry, to = new_dir / entry;
    // symlink_status looks at the entry itself, so even a dangling link at the target counts as
    // present and is not replaced by the rename.
    if (!fs::exists(fs::symlink_status(from, ec)) || fs::exists(fs::symlink_status(to, ec))) continue;
    std::fprintf(stderr, "[migrate] %s → %s\n", from.c_str(), to.c_str());
    // A failed rename leaves the entry where it was; the old folder is then not empty, survives
    // the check below, and the next start tries again.
    fs::rename(from, to, ec);
  }
  fs::directory_iterator it(old_dir, ec);
  // A default-constructed iterator is the end position, so equality means the folder has no
  // entries left.
  if (!ec && it == fs::directory_iterator()) fs::remove(old_dir, ec);
}

// ---- builder ----

BuilderParts make_builder() {
  BuilderParts parts;
  shell::AppBuilder& b = parts.builder;
  auto state = std::make_shared<AppState>();
  auto hub = std::make_shared<AppHub>();
  b.plugin(shell::Facility::Autostart)
      .plugin(shell::Facility::GlobalShortcut)
      .plugin(shell::Facility::Shell)
      .plugin(shell::Facility::Opener)
      .single_instance(on_second_instance);
  Registrar reg(b);
  reg.manage("AppState", state);
  reg.manage("AppHub", hub);
  reg.manage("VoiceParamsState", std::make_shared<VoiceParamsState>());
  manage_sidecars(reg);
  manage_gsi_state(reg);
  b.setup(setup_app).on_window_event(handle_window_event).invoke_handler(bridge::make_dispatcher());
  // Read after the last registration, so objects added by the two manage helpers can be in the
  // list.
  parts.managed = reg.order();
  return parts;
}

// ---- run ----

namespace {

// Carries the factory into the thread and the result back out. It lives on the starter's stack,
// which holds only because the starter joins the thread before returning.
struct ContextJob {
  const ContextFactory* make;
  Result<shell::AppContext> result = Err("not built");
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  // Both a null pointer and an empty std::function fall back to the product's own context.
  job->result = (job->make && *job->make) ? (*job->make)() : build_app_context();
  return nullptr;
}

// Builds the context on a thread with 8 << 20 = 8,388,608 bytes of stack and waits for it, so the
// caller sees an ordinary blocking call. Failure to create the thread or the context is fatal.
shell::AppContext build_context_on_big_stack(const ContextFactory& make) {
  ContextJob job{&make};
  pthread_attr_t attr;
  pthread_t th;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, 8u << 20) != 0 ||
      pthread_create(&th, &attr, build_context_thread, &job) != 0)
    fatal("unable to create thread with 8MiB stack");
  pthread_attr_destroy(&attr);
  pthread_join(th, nullptr);
  if (!job.result) fatal(fmt::format("generated context failed during creation: {}", job.result.error()));
  return std::move(*job.result);
}

}  // namespace

void run(const shell::Backend& backend, const ContextFactory& make_context, StartOptions start) {
  if (auto r = net::install_tls_policy(); !r) fatal(fmt::format("安装 TLS 加密提供程序失败: {}", r.error()));
  ignore_sigpipe();
  // Must precede setup_app, which opens the databases: an entry already at the new place makes the
  // migration skip the old one.
  if (auto base = legacy_base()) migrate_legacy_data(*base);

  BuilderParts parts = make_builder();
  parts.builder.with_page_settings(std::move(start.page_settings));
  shell::AppContext context = build_context_on_big_stack(make_context);
  // An empty command leaves whatever the context factory put there.
  if (!start.autostart_command.empty()) context.autostart_command = std::move(start.autostart_command);
  auto built = std::move(parts.builder).build(std::move(context), backend);
  if (!built) fatal(fmt::format("启动应用失败: {}", built.error()));
  std::unique_ptr<shell::App> app = std::move(*built);
  // An update stopped half-way through its file moves is finished or undone before anything else.
  if (auto exe = app->handle().exe_path()) (void)updater::recover_interrupted_install(exe->parent_path());

  // When true, no login window is opened and the Ready event asks for exit instead.
  bool exit_on_ready = startup_update_check(app->handle());
  if (!exit_on_ready) {
    if (auto r = create_login_window(app->handle()); !r)
      std::fprintf(stderr, "[login] 创建登录窗口失败: %s\n", r.error().c_str());
  }
  int code =
      app->run([exit_on_ready](shell::AppHandle& h, shell::RunEvent& ev) { on_run_event(exit_on_ready, h, ev); });
  std::fflush(stderr);
  // _Exit runs no destructors or atexit handlers, so the detached bridge thread cannot meet
  // objects being torn down; it need not flush stdio either, hence the explicit flush before it.
  std::_Exit(code);
}

void on_run_event(bool exit_on_ready, shell::AppHandle& app, shell::RunEvent& ev) {
  using K = shell::RunEvent::Kind;
  switch (ev.kind) {
    case K::ExitRequested:
      // Set before the sidecars are stopped, so windows destroyed from here on take the early
      // return in the WindowDestroyed case.
      if (auto st = app.state<AppState>()) st->exit_requested.store(true);
      kill_sidecars(app);
      install_on_exit(app);
      return;
    case K::WindowDestroyed:
      if (auto st = app.state<AppState>(); st && st->exit_requested.load()) return;
      if (ev.label == kMainLabel) {
        // Main gone while logged in means the user is leaving, so the application exits. Main gone
        // while logged out is the trace of request_login, which clears the flag before destroying
        // it, so login opens.
        if (read_logged_in(app)) {
          close_debug_and_voice(app);
          app.request_exit(0);
        } else if (auto r = create_login_window(app); !r) {
          std::fprintf(stderr, "[login] 创建登录窗口失败: %s\n", r.error().c_str());
        }
      } else if (ev.label == kLoginLabel) {
        // Login gone without a login ends the application; login_success sets the flag before
        // closing the window, so that path opens main.
        if (!read_logged_in(app)) {
          app.request_exit(0);
        } else if (auto r = create_main_window(app); !r) {
          std::fprintf(stderr, "[login] 创建主窗口失败: %s\n", r.error().c_str());
        }
      } else if (ev.label == kVoiceLabel) {
        (void)emit_voice_closed(app);
      }
      return;
    case K::Ready:
      if (exit_on_ready) app.request_exit(0);
      return;
    default: return;
  }
}

// ---- setup and tray ----

std::vector<shell::TrayMenuItem> tray_menu_items() {
  return {{"show", "显示主窗口", true}, {"profile", "陪玩中心", true}, {"quit", "退出", true}};
}

void register_state_providers(shell::AppHandle& app) {
  auto hub = app.state<AppHub>();
  if (!hub) return;
  // The providers capture this raw address, so the handle must live as long as the hub may call
  // them.
  shell::AppHandle* a = &app;
  hub->register_provider("gsi", [a] { return gsi_snapshot(*a); });
  hub->register_provider("ocr", [a] { return ocr_snapshot(*a); });
  hub->register_provider("asr", [a] { return asr_snapshot(*a); });
  hub->register_provider("agent_db", [a] { return agent_db_snapshot(*a); });
}

// A voice window that cannot be built is ignored, while a failing tray or data directory ends
// setup with an error. The databases are opened before the snapshot providers are registered and
// the bridge starts.
Result<void> setup_app(shell::AppHandle& app) {
  (void)app.build_window(voice_window_spec(false));

  shell::TraySpec tray;
  tray.menu = tray_menu_items();
  auto png = tray_icon_png(pick_tray_icon_size(app.primary_scale_factor()));
  tray.icon_png.assign(png.begin(), png.end());
  // Keeps the left click free for on_tray_icon_event, which shows the main window.
  tray.menu_on_left_click = false;
  tray.on_menu = on_tray_menu_event;
  tray.on_icon = on_tray_icon_event;
  TRY(app.build_tray(std::move(tray)));

  auto data_dir = app.app_data_dir();
  if (!data_dir) return Errf("获取数据目录失败: {}", data_dir.error());
  open_databases(app, *data_dir);

  if (auto hub = app.state<AppHub>()) {
    register_state_providers(app);
    start_event_bridge(app, hub->subscribe());
  }
  create_log_store();
  std::fprintf(stderr, "[resource-check] 资源验证完成\n");
  return {};
}

void on_tray_menu_event(shell::AppHandle& app, const std::string& id) {
  if (id == "profile") {
    // The profile event is sent only when the main window could be shown.
    if (show_and_focus_main(app)) (void)emit_app_event(app, ev::ProfileRequested{});
  } else if (id == "show") {
    show_and_focus_main(app);
  } else if (id == "quit") {
    quit_app(app);
  }
}

void on_tray_icon_event(shell::AppHandle& app, const shell::TrayIconEvent& ev) {
  if (ev.kind == shell::TrayIconEvent::Kind::Click && ev.button == shell::TrayIconEvent::Button::Left)
    show_and_focus_main(app);
}

void quit_app(shell::AppHandle& app) {
  // Set before the windows are asked to close, so the flag is already true when their close is
  // handled.
  if (auto st = app.state<AppState>()) st->quitting.store(true);
  close_debug_and_voice(app);
  app.request_exit(0);
}

}  // namespace velq::app
