/*
 * Answers page calls from an index built once out of the command table. A call passes through the
 * shared-object check, argument decoding and the handler in that order, and the first failure
 * rejects it before the later steps run. Both modes end in the same `run`; they differ in the
 * thread and in who owns the invocation.
 */
#include "bridge/dispatcher.hpp"

#include <cstdio>
#include <exception>
#include <memory>

#include "shell/runtime.hpp"

namespace velq::bridge {

// The index holds views and pointers into the table, so the table must outlive it unchanged. If a
// name repeats, `emplace` keeps the first row.
Dispatcher::Dispatcher(const std::vector<CommandDef>& table) {
  for (const auto& d : table)
    if (d.handler) index_.emplace(d.name, &d);
}

void Dispatcher::run(shell::AppHandle& app, const CommandDef& def, shell::Invocation& inv) {
  try {
    for (const auto& s : def.shared)
      if (!s.present(app))
        return inv.responder.reject(
            fmt::format("shared object `{}` ({}) is not registered for command `{}`", s.param, s.type, def.name));
    auto args = decode_args(def.name, inv.body, def.args, inv.body_text);
    if (!args) return inv.responder.reject(std::move(args).error());
    Call call{app, inv, std::move(*args)};
    auto r = def.handler(call);
    if (!r) return inv.responder.reject(std::move(r).error());
    std::visit(
        [&](auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>)
            inv.responder.resolve_null();
          else if constexpr (std::is_same_v<T, shell::Bytes>)
            inv.responder.resolve_bytes(std::move(v));
          else
            inv.responder.resolve(v);
        },
        *r);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[bridge] command %s failed: %s\n", def.name.c_str(), e.what());
    inv.responder.reject(e.what());
  } catch (...) {
    std::fprintf(stderr, "[bridge] command %s failed\n", def.name.c_str());
    inv.responder.reject("command failed");
  }
}

bool Dispatcher::operator()(shell::AppHandle& app, shell::Invocation& inv) const {
  auto it = index_.find(inv.command);
  if (it == index_.end()) return false;
  const CommandDef& def = *it->second;
  if (def.mode == Mode::Sync) {
    run(app, def, inv);
  } else {
    // The caller's invocation may be gone before the task runs, so it is moved to the heap and
    // owned by the task. `app` is captured by reference and must outlive the task.
    app.runtime().spawn(
        [&app, &def, call = std::make_unique<shell::Invocation>(std::move(inv))]() mutable { run(app, def, *call); });
  }
  return true;
}

shell::InvokeHandler make_dispatcher() {
  // Copies of the returned handler share this one index.
  auto d = std::make_shared<Dispatcher>(command_table());
  return [d](shell::AppHandle& app, shell::Invocation& inv) { return (*d)(app, inv); };
}

}  // namespace velq::bridge
