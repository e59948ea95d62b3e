// Per-user locations of an application on Linux, by its identifier.
//
//   auto data = TRY(app_data_dir_for("org.example.app"));     // ~/.local/share/org.example.app
//   auto run  = TRY(private_runtime_dir("org.example.app"));  // 0700, owned by us
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velq::shell {

// $XDG_DATA_HOME (or $HOME/.local/share) joined with the identifier; not created.
Result<std::filesystem::path> app_data_dir_for(std::string_view identifier);
// $XDG_CONFIG_HOME (or $HOME/.config).
Result<std::filesystem::path> config_home();
// /proc/self/exe resolved.
Result<std::filesystem::path> current_exe();
// Writes (replaces) a file through a close-on-exec descriptor, mode 0600, not following a link.
Result<void> write_file_cloexec(const std::filesystem::path& file, std::string_view data);
// Reads a whole file through a close-on-exec descriptor.
Result<std::string> read_file_cloexec(const std::filesystem::path& file);
// A private per-user directory for sockets and locks: $XDG_RUNTIME_DIR/<identifier>, else
// ~/.cache/<identifier>/run (never a name in the shared temp folder). Created 0700; refused unless
// it is a real directory owned by us with no group or other access.
Result<std::filesystem::path> private_runtime_dir(std::string_view identifier);

}  // namespace velq::shell
