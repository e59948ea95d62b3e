/*
 * Manages a per-user desktop entry that starts a program at login. Enabling, disabling and
 * querying derive the same file path from the identifier, so callers must pass the same one each
 * time. The file is the sole state: nothing is cached, and a query reads it afresh. Enabling
 * builds the text in memory, writes it to a temporary file and renames that into place.
 */
#include "shell/autostart.hpp"

#include <sstream>

#include "shell/paths.hpp"

namespace velq::shell {

namespace fs = std::filesystem;

Result<fs::path> autostart_entry_path(std::string_view identifier) {
  auto base = TRY(config_home());
  return base / "autostart" / (std::string(identifier) + ".desktop");
}

// Escapes in two layers, for the Exec quoting and then for the entry's string values. The argument
// a$b becomes "a\$b" and is written as "a\\$b"; a single backslash ends up as four.
std::string desktop_exec_quote(std::string_view arg) {
  // An empty argument needs the quotes, or it would vanish from the command line.
  bool needs = arg.empty();
  for (char c : arg)
    if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos) needs = true;
  std::string out;
  if (needs) out += '"';
  for (char c : arg) {
    // A single "%" would start a field code in Exec, inside quotes or not.
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (needs && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (needs) out += '"';
  // The value itself is a string: backslashes are escaped once more.
  std::string escaped;
  for (char c : out) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// A line break would end the value and turn the rest into a separate line of the entry.
static std::string single_line(std::string_view s) {
  std::string out;
  for (char c : s) out += (c == '\n' || c == '\r') ? ' ' : c;
  return out;
}

Result<void> autostart_enable(std::string_view identifier, std::string_view name, const fs::path& exe) {
  // Wraps the path as a single argument, so spaces in it do not split it.
  return autostart_enable(identifier, name, std::vector<std::string>{exe.string()});
}

Result<void> autostart_enable(std::string_view identifier, std::string_view name,
                              const std::vector<std::string>& command) {
  if (command.empty()) return Err("autostart needs a program");
  std::string exec;
  for (const auto& arg : command) {
    if (!exec.empty()) exec += ' ';
    exec += desktop_exec_quote(single_line(arg));
  }
  auto file = TRY(autostart_entry_path(identifier));
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return Errf("cannot create {}: {}", file.parent_path().string(), ec.message());
  // The temporary file sits in the same directory, so the rename stays within one file system and
  // replaces an old entry in one step.
  auto tmp = file;
  tmp += ".tmp";
  const std::string text = fmt::format(
      "[Desktop Entry]\nType=Application\nVersion=1.0\nName={}\nExec={}\nTerminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      single_line(name), exec);
  TRY(write_file_cloexec(tmp, text));
  fs::rename(tmp, file, ec);
  if (ec) return Errf("cannot write {}: {}", file.string(), ec.message());
  return {};
}

Result<void> autostart_disable(std::string_view identifier) {
  auto file = TRY(autostart_entry_path(identifier));
  std::error_code ec;
  // Removing a missing file sets no error, so disabling twice succeeds.
  fs::remove(file, ec);
  if (ec) return Errf("cannot remove {}: {}", file.string(), ec.message());
  return {};
}

Result<bool> autostart_is_enabled(std::string_view identifier) {
  auto file = TRY(autostart_entry_path(identifier));
  auto text = read_file_cloexec(file);
  // An entry that can't be read counts as disabled, not as an error.
  if (!text) return false;
  std::istringstream in(*text);
  std::string line;
  bool in_entry = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      // Each group header switches this on or off, so a Hidden key in another group is ignored.
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (in_entry && line.starts_with("Hidden=")) {
      // Skips the 7 characters of "Hidden=". Trailing blanks are ignored, but letter case counts:
      // "True" leaves the entry enabled.
      auto v = line.substr(7);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
      if (v == "true") return false;
    }
  }
  return true;
}

}  // namespace velq::shell
