// Router: what happens to one invocation once the transport has decoded it, shared by every
// backend. Facility commands ("plugin:{facility}|{command}") pass the permission set and go to
// the shell's own facilities; every other name goes to the application's invoke handler, and a
// name nobody recognises is rejected with "Command {} not found".
//
//   Router r{.handler = app_handler, .facilities = builder.facilities, .shortcuts = &keys};
//   r.route(app, std::move(invocation), /*local_page=*/true);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace velq::shell {

// Global shortcuts as a backend provides them. Presses go to the page channel of the window
// that registered the shortcut.
class ShortcutService {
 public:
  virtual ~ShortcutService() = default;
  virtual Result<void> register_shortcut(const std::string& accelerator, const std::string& label,
                                         std::uint64_t channel) = 0;
  virtual Result<void> unregister_shortcut(const std::string& accelerator) = 0;
  virtual bool is_registered(const std::string& accelerator) = 0;
};

// The shell's own version (plugin:app|shell_version).
inline constexpr const char* kShellVersion = "1.0.0";

struct Router {
  InvokeHandler handler;
  std::vector<Facility> facilities;
  ShortcutService* shortcuts = nullptr;

  // Answers `inv` (now or later, from a task); never throws.
  void route(AppHandle& app, Invocation inv, bool local_page) const;

  bool enabled(Facility f) const;
};

// The standard rejection for a name that matched nothing.
std::string command_not_found(std::string_view name);

}  // namespace velq::shell
