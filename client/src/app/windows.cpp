/*
 * Describes each window as a plain specification and creates, shows or closes windows by looking
 * up their labels. A label is the window's identity: creation checks it first, so repeated calls
 * leave an existing window as it is. Specifications only matter at creation; later changes go
 * through the window handle.
 */
#include "app/windows.hpp"

namespace velq::app {

// Without system decorations the page has to draw its own title bar and buttons.
shell::WindowSpec main_window_spec() {
  return {.label = kMainLabel,
          .page = "/index.html",
          .title = "Brelmond电竞",
          .inner = {1280, 800},
          .min_inner = shell::Size{700, 450},
          .resizable = true,
          .maximizable = true,
          .decorations = false,
          .transparent = true,
          .visible = true,
          .centered = false};
}

// Built hidden, so it appears only once something shows it. Its size is fixed, which is why no
// minimum is given.
shell::WindowSpec login_window_spec() {
  return {.label = kLoginLabel,
          .page = "/login.html",
          .title = "Brelmond电竞 - 登录",
          .inner = {1232, 692},
          .min_inner = std::nullopt,
          .resizable = false,
          .maximizable = false,
          .decorations = false,
          .transparent = true,
          .visible = false,
          .centered = true};
}

shell::WindowSpec voice_window_spec(bool visible) {
  // Hidden, it stays blank as after a call (opening a call loads the voice page afresh anyway), so
  // a start does not load the voice page's code beside the first window's.
  return {.label = kVoiceLabel,
          .page = visible ? kVoicePage : "about:blank",
          .title = "语音通话",
          .inner = {340, 210},
          .min_inner = shell::Size{320, 180},
          .resizable = true,
          .maximizable = true,
          .decorations = false,
          .transparent = true,
          .visible = visible,
          .centered = false};
}

// Unlike the other three, this window has the system's title bar and an opaque background.
shell::WindowSpec debug_window_spec() {
  return {.label = kDebugLabel,
          .page = "/debug.html",
          .title = "Brelmond电竞 调试面板",
          .inner = {800, 700},
          .min_inner = shell::Size{500, 400},
          .resizable = true,
          .maximizable = true,
          .decorations = true,
          .transparent = false,
          .visible = true,
          .centered = false};
}

namespace {
// Success means that a window with this label exists, not that this call made it; only a failed
// build is passed on as an error.
Result<void> create_unless_present(shell::AppHandle& app, const shell::WindowSpec& spec) {
  if (app.get_window(spec.label)) return {};
  TRY(app.build_window(spec));
  return {};
}
}  // namespace

Result<void> create_login_window(shell::AppHandle& app) { return create_unless_present(app, login_window_spec()); }
Result<void> create_main_window(shell::AppHandle& app) { return create_unless_present(app, main_window_spec()); }

void close_debug_and_voice(shell::AppHandle& app) {
  // Each label is looked up separately, so a missing debug window does not keep the voice window
  // from being closed.
  for (const char* label : {kDebugLabel, kVoiceLabel})
    if (auto w = app.get_window(label)) (void)w->close();
}

bool show_and_focus_main(shell::AppHandle& app) {
  auto w = app.get_window(kMainLabel);
  if (!w) return false;
  (void)w->show();
  (void)w->set_focus();
  // True even if showing or focusing failed, as both results are dropped; it reports existence
  // only.
  return true;
}

// The result is dropped: before the main window exists, a second start has no visible effect here.
void on_second_instance(shell::AppHandle& app, const std::vector<std::string>&, const std::string&) {
  show_and_focus_main(app);
}

}  // namespace velq::app
