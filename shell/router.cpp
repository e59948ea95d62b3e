/*
 * Takes one page call from its command name to a reply. Router::route first separates "plugin:"
 * names from the program's own commands: the former pass the permission check and go to
 * route_plugin, the latter need a local page and go to the handler. route_plugin picks the
 * facility, then the command, and replies through the invocation's Responder, mostly by way of
 * answer, which turns a Result into a resolve or a reject. Argument helpers read the JSON body and
 * leave the rejecting to their callers. Exceptions thrown on the way are caught in route and
 * become rejections.
 */
#include "shell/router.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>

#include "base/spawn.hpp"
#include "shell/autostart.hpp"

namespace velq::shell {

namespace {

std::string not_supported(std::string_view name) { return fmt::format("not supported on this platform: {}", name); }

// Text argument `key` of a JSON object body.
Result<std::string> text_arg(const Invocation& inv, std::string_view key) {
  const Json* j = inv.json();
  // A body that is not JSON has no arguments to look up, so it gets its own error ahead of the
  // checks on shape and key.
  if (!j) return Errf("{} expects a JSON body", inv.command);
  if (!j->is_object()) return Errf("{} expects an object of arguments", inv.command);
  auto it = j->find(key);
  if (it == j->end() || !it->is_string()) return Errf("{} needs a text `{}`", inv.command, key);
  return it->get<std::string>();
}

// A missing key, an explicit null and a body that is no JSON object all give null, so callers test
// the type they want and cannot tell these cases apart. The value is a copy.
Json arg_or_null(const Invocation& inv, std::string_view key) {
  const Json* j = inv.json();
  if (!j || !j->is_object()) return nullptr;
  auto it = j->find(key);
  return it == j->end() ? Json(nullptr) : *it;
}

// Sends a Result as the reply: the error text as a rejection, the value as JSON. A void Result has
// no value to convert, hence the compile-time branch that resolves with null.
template <class T>
void answer(Responder& r, Result<T> res) {
  if (!res) return r.reject(res.error());
  if constexpr (std::is_void_v<T>) {
    r.resolve_null();
  } else {
    r.resolve(Json(*res));
  }
}

// Accepts one text or a list of texts under `key` ("shortcut" / "shortcuts").
Result<std::vector<std::string>> shortcut_list(const Invocation& inv) {
  // Both keys may be present; the single one comes first. {"shortcut": "A", "shortcuts": ["B", 3]}
  // gives A and B: entries that are not texts are skipped, and only an empty outcome is an error.
  Json one = arg_or_null(inv, "shortcut");
  Json many = arg_or_null(inv, "shortcuts");
  std::vector<std::string> out;
  if (one.is_string()) out.push_back(one.get<std::string>());
  if (many.is_array())
    for (const auto& s : many)
      if (s.is_string()) out.push_back(s.get<std::string>());
  if (out.empty()) return Errf("{} needs `shortcut` or `shortcuts`", inv.command);
  return out;
}

// A text `label` in the body names the window to act on; without one the calling window is used. A
// named window that does not exist is an error and does not fall back to the caller.
Result<WindowPtr> target_window(AppHandle& app, const Invocation& inv) {
  Json label = arg_or_null(inv, "label");
  if (label.is_string()) {
    auto w = app.get_window(label.get<std::string>());
    if (!w) return Errf("window `{}` not found", label.get<std::string>());
    return w;
  }
  if (!inv.window) return Errf("window `{}` not found", inv.label);
  return inv.window;
}

void window_command(AppHandle& app, Invocation& inv, std::string_view cmd) {
  // Answered before a target is looked up, since the list concerns no single window and must work
  // without one.
  if (cmd == "get_all_windows") {
    Json labels = Json::array();
    for (auto& w : app.windows()) labels.push_back(w->label());
    return inv.responder.resolve(labels);
  }
  auto wr = target_window(app, inv);
  if (!wr) return inv.responder.reject(wr.error());
  Window& w = **wr;
  Responder& r = inv.responder;
  // Size and Position are turned into JSON objects here so that answer can send them; an error
  // passes through unchanged.
  auto size_json = [](Result<Size> s) -> Result<Json> {
    if (!s) return std::unexpected(s.error());
    return Json{{"width", s->width}, {"height", s->height}};
  };
  auto pos_json = [](Result<Position> p) -> Result<Json> {
    if (!p) return std::unexpected(p.error());
    return Json{{"x", p->x}, {"y", p->y}};
  };
  if (cmd == "is_maximized") return answer(r, w.is_maximized());
  if (cmd == "is_minimized") return answer(r, w.is_minimized());
  if (cmd == "is_visible") return answer(r, w.is_visible());
  if (cmd == "is_focused") return answer(r, w.is_focused());
  if (cmd == "maximize") return answer(r, w.maximize());
  if (cmd == "unmaximize") return answer(r, w.unmaximize());
  if (cmd == "minimize") return answer(r, w.minimize());
  if (cmd == "toggle_maximize" || cmd == "internal_toggle_maximize") {
    // The current state decides the direction, so a failed query rejects the call instead of
    // guessing one.
    auto m = w.is_maximized();
    if (!m) return r.reject(m.error());
    return answer(r, *m ? w.unmaximize() : w.maximize());
  }
  if (cmd == "start_dragging") return answer(r, w.start_dragging());
  if (cmd == "set_focus") return answer(r, w.set_focus());
  if (cmd == "close") return answer(r, w.close());
  if (cmd == "inner_size") return answer(r, size_json(w.inner_size()));
  if (cmd == "outer_size") return answer(r, size_json(w.outer_size()));
  if (cmd == "inner_position") return answer(r, pos_json(w.inner_position()));
  if (cmd == "outer_position") return answer(r, pos_json(w.outer_position()));
  if (cmd == "scale_factor") return answer(r, w.scale_factor());
  if (cmd == "title") return answer(r, w.title());
  r.reject(not_supported(inv.command));
}

// Starts a program only if its exact name is a spawn target in the permission set. The steps go
// from scope to arguments to path, so nothing is started until all of them have passed. The reply
// carries the process id and does not wait for the program to end.
Result<Json> spawn_in_scope(AppHandle& app, const Invocation& inv) {
  auto program = TRY(text_arg(inv, "program"));
  const SpawnTarget* target = app.context().permissions.spawn_target(program);
  if (!target) return Errf("program not allowed by the spawn scope: {}", program);
  std::vector<std::string> args;
  Json a = arg_or_null(inv, "args");
  if (a.is_array()) {
    // An empty list passes even for a target without any_args, because it adds nothing to the
    // command line. A value that is no list counts as no arguments.
    if (!target->any_args && !a.empty()) return Errf("arguments not allowed by the spawn scope: {}", program);
    for (const auto& s : a) {
      if (!s.is_string()) return Err("spawn arguments must be texts");
      args.push_back(s.get<std::string>());
    }
  }
  std::filesystem::path exe = std::filesystem::path(program);
  // A sidecar keeps only its file name: "binaries/ocr-server" becomes "ocr-server" inside the
  // resource directory. Other targets are passed to spawn as named.
  if (target->sidecar) exe = TRY(app.resource_dir()) / exe.filename();
  const std::string exe_s = exe.string();
  auto child = spawn(exe_s, args, {.in = Stdio::null, .out = Stdio::null});
  if (!child) return Errf("failed to spawn {}: {}", exe_s, std::strerror(child.error()));
  // Nobody waits for these children; reap each so it does not linger as a zombie.
  std::thread([pid = child->pid] {
    // The thread outlives this call, so it holds its own copy of the process id. A wait
    // interrupted by a signal is repeated, as the child would otherwise stay unreaped.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return Json{{"pid", child->pid}};
}

// These texts must equal the facility part of the command names, since route_plugin compares them
// to find out whether a facility is switched on.
const char* facility_name(Facility f) {
  switch (f) {
    case Facility::Autostart: return "autostart";
    case Facility::GlobalShortcut: return "global-shortcut";
    case Facility::Shell: return "shell";
    case Facility::Opener: return "opener";
    case Facility::SingleInstance: return "single-instance";
  }
  return "";
}

void route_plugin(const Router& router, AppHandle& app, Invocation& inv, std::string_view facility,
                  std::string_view cmd) {
  Responder& r = inv.responder;
  // Only these four can be switched off for commands. The app, event, window and webview
  // facilities are served without being enabled, and a single-instance command falls through to
  // the last rejection.
  for (Facility f : {Facility::Autostart, Facility::GlobalShortcut, Facility::Shell, Facility::Opener}) {
    if (facility == facility_name(f) && !router.enabled(f))
      return r.reject(fmt::format("facility `{}` is not enabled", facility));
  }
  const AppContext& ctx = app.context();
  if (facility == "app") {
    if (cmd == "version") return r.resolve(Json(ctx.version));
    if (cmd == "name") return r.resolve(Json(ctx.product_name));
    if (cmd == "identifier") return r.resolve(Json(ctx.identifier));
    if (cmd == "shell_version") return r.resolve(Json(kShellVersion));
    if (cmd == "supports_multiple_windows") return r.resolve(Json(true));
    return r.reject(not_supported(inv.command));
  }
  if (facility == "event") {
    if (cmd == "listen" || cmd == "unlisten") return r.resolve_null();  // the page keeps its own listeners
    auto event = text_arg(inv, "event");
    if (!event) return r.reject(event.error());
    // A call without a payload sends the JSON text null.
    std::string payload = json::dump(arg_or_null(inv, "payload"));
    if (cmd == "emit") return answer(r, app.emit_all(*event, std::move(payload)));
    if (cmd == "emit_to") {
      Json target = arg_or_null(inv, "target");
      // The target may be a plain label or an object holding one: "main" and {"label": "main"}
      // reach the same window. An object without a label turns into null and is rejected below.
      if (target.is_object()) target = target.value("label", Json(nullptr));
      if (!target.is_string()) return r.reject("plugin:event|emit_to needs a `target` label");
      return answer(r, app.emit_to(target.get<std::string>(), *event, std::move(payload)));
    }
    return r.reject(not_supported(inv.command));
  }
  if (facility == "opener") {
    if (cmd == "open_url") {
      auto url = text_arg(inv, "url");
      if (!url) return r.reject(url.error());
      return answer(r, app.open_url(*url));
    }
    return r.reject(not_supported(inv.command));
  }
  if (facility == "autostart") {
    if (cmd == "is_enabled") return answer(r, autostart_is_enabled(ctx.identifier));
    if (cmd == "disable") return answer(r, autostart_disable(ctx.identifier));
    if (cmd == "enable") {
      // A configured command takes precedence; the path of the running executable is only looked
      // up when there is none.
      if (!ctx.autostart_command.empty())
        return answer(r, autostart_enable(ctx.identifier, ctx.product_name, ctx.autostart_command));
      auto exe = app.exe_path();
      if (!exe) return r.reject(exe.error());
      return answer(r, autostart_enable(ctx.identifier, ctx.product_name, *exe));
    }
    return r.reject(not_supported(inv.command));
  }
  if (facility == "global-shortcut") {
    // The shortcut service may be absent even when the facility is enabled, so this test must come
    // before any use of the pointer.
    if (!router.shortcuts) return r.reject("global shortcuts need an X11 display");
    auto list = shortcut_list(inv);
    if (!list) return r.reject(list.error());
    // Asks about the first shortcut only, even when the call names several.
    if (cmd == "is_registered") return r.resolve(Json(router.shortcuts->is_registered(list->front())));
    if (cmd == "register") {
      Json ch = arg_or_null(inv, "handler");
      // The channel number is stored with the calling window's label at registration, so a
      // missing, negative or fractional one is refused before any shortcut is registered.
      if (!ch.is_number_unsigned()) return r.reject("plugin:global-shortcut|register needs a `handler` channel");
      for (const auto& s : *list) {
        // Registers in list order and stops at the first failure, whose error becomes the reply.
        auto res = router.shortcuts->register_shortcut(s, inv.label, ch.get<std::uint64_t>());
        if (!res) return r.reject(res.error());
      }
      return r.resolve_null();
    }
    if (cmd == "unregister") {
      for (const auto& s : *list) {
        auto res = router.shortcuts->unregister_shortcut(s);
        if (!res) return r.reject(res.error());
      }
      return r.resolve_null();
    }
    return r.reject(not_supported(inv.command));
  }
  if (facility == "shell") {
    if (cmd == "spawn") return answer(r, spawn_in_scope(app, inv));
    // execute and open carry no scope: nothing may be run through them.
    return r.reject(fmt::format("{} not allowed: it has no scope", inv.command));
  }
  if (facility == "window") return window_command(app, inv, cmd);
  if (facility == "webview" && cmd == "get_all_webviews") {
    Json labels = Json::array();
    for (auto& w : app.windows()) labels.push_back(w->label());
    return r.resolve(labels);
  }
  r.reject(not_supported(inv.command));
}

}  // namespace

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

bool Router::enabled(Facility f) const {
  // A facility is on when it is listed; order and duplicates make no difference.
  return std::find(facilities.begin(), facilities.end(), f) != facilities.end();
}

// Entry point for each call. It owns the invocation, and the facility and command views point into
// inv.command, which is why route_plugin takes it by reference and must not change that text.
void Router::route(AppHandle& app, Invocation inv, bool local_page) const {
  try {
    std::string_view facility, cmd;
    if (inv.command.starts_with("plugin:")) {
      // The check comes before the name is split for dispatch, so a refused call gets the
      // permission error and learns nothing about whether the command exists.
      if (auto ok = app.context().permissions.check(inv.label, inv.command, local_page); !ok)
        return inv.responder.reject(ok.error());
      if (!split_plugin_name(inv.command, facility, cmd)) return inv.responder.reject(command_not_found(inv.command));
      return route_plugin(*this, app, inv, facility, cmd);
    }
    // The program's own commands are not under the permission set, which lets them all pass, so
    // the page's origin is tested here instead.
    if (!local_page) return inv.responder.reject("forbidden origin");
    // A true result means the handler has taken the call, and nothing more is sent from here. An
    // unset handler is skipped.
    if (handler && handler(app, inv)) return;
    // A handler that returns false may still have replied; only a pending call is answered as not
    // found, so it gets no second reply.
    if (inv.responder.pending()) inv.responder.reject(command_not_found(inv.command));
  } catch (const std::exception& e) {
    inv.responder.reject(e.what());
  }
}

}  // namespace velq::shell
