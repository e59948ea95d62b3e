// PermissionSet: which shell facility commands ("plugin:{facility}|{command}") each window may call,
// loaded as data from a capability file, plus the scopes some facilities carry (URL schemes of
// the opener, spawn targets of process launching). Commands without the "plugin:" prefix are the
// program's own and are not under the set.
//
//   auto perms = TRY(PermissionSet::from_json(capability_file_text));
//   TRY(perms.check("login", "plugin:autostart|enable", /*local_page=*/true));   // Err: not allowed
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace velq::shell {

struct SpawnTarget {
  std::string name;       // "binaries/ocr-server"
  bool sidecar = false;   // resolved beside the program's executable
  bool any_args = false;  // "args": true
};

struct Permission {
  std::string facility;               // "window"
  std::vector<std::string> commands;  // "is_maximized", ...
  std::vector<std::string> windows;   // labels
};

class PermissionSet {
 public:
  // Reads {"windows": [...], "local_only": bool, "permissions": [{facility, commands, windows, scope?}]}.
  static Result<PermissionSet> from_json(std::string_view text);

  // Passes for every name without the "plugin:" prefix. A plugin name passes only when an entry
  // grants it to `label` and the calling page is local; otherwise the not-allowed error.
  Result<void> check(std::string_view label, std::string_view command, bool local_page) const;

  // Opener scope: whether `url`'s scheme is one of the allowed schemes (ASCII case-insensitive).
  bool url_allowed(std::string_view url) const;
  // Spawn scope: the target granted under `name`, or null.
  const SpawnTarget* spawn_target(std::string_view name) const;

  const std::vector<std::string>& windows() const { return windows_; }
  const std::vector<Permission>& entries() const { return entries_; }
  const std::vector<std::string>& url_schemes() const { return url_schemes_; }
  bool local_only() const { return local_only_; }

 private:
  std::vector<std::string> windows_;
  std::vector<Permission> entries_;
  std::vector<std::string> url_schemes_;
  std::vector<SpawnTarget> spawn_;
  bool local_only_ = true;
};

// Splits "plugin:{facility}|{command}"; false for any other form.
bool split_plugin_name(std::string_view name, std::string_view& facility, std::string_view& command);

}  // namespace velq::shell
