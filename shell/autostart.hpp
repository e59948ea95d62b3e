// Start at login through an XDG autostart entry: $XDG_CONFIG_HOME/autostart/<identifier>.desktop.
// enable writes the entry (Exec = the executable or a given command line, quoted for the Desktop
// Entry format), disable
// removes it, is_enabled tells whether it exists and is not Hidden=true.
//
//   TRY(autostart_enable("org.example.app", "Example", "/opt/example/example"));
//   bool on = TRY(autostart_is_enabled("org.example.app"));
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velq::shell {

Result<std::filesystem::path> autostart_entry_path(std::string_view identifier);
Result<void> autostart_enable(std::string_view identifier, std::string_view name, const std::filesystem::path& exe);
// The same with a whole command line (program first), each argument quoted on its own.
Result<void> autostart_enable(std::string_view identifier, std::string_view name,
                              const std::vector<std::string>& command);
Result<void> autostart_disable(std::string_view identifier);
Result<bool> autostart_is_enabled(std::string_view identifier);

// One argument quoted for an Exec key: double quotes around it when it holds a reserved character,
// with ", `, $ and \ escaped; "%" doubled.
std::string desktop_exec_quote(std::string_view arg);

}  // namespace velq::shell
