/*
 * Translates a shortcut in one pass: the text is split at "+", the leading parts are folded into
 * four modifier flags, and the last part is mapped to a key name. The result is then assembled
 * from the flags and the key. An unknown or empty part fails the whole conversion, with the full
 * input in the error text.
 */
#include "shell/accelerator.hpp"
#include "base/ascii.hpp"

#include <array>
#include <utility>
#include <vector>

namespace velq::shell {

static std::string lower(std::string_view s) { return ascii::lowered(s); }

Result<std::string> to_gtk_accelerator(std::string_view shortcut) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the end so that the last part is stored too. Empty parts are errors, which
  // covers empty input and "Ctrl++"; the plus key has to be written "Plus".
  for (std::size_t i = 0; i <= shortcut.size(); ++i) {
    if (i == shortcut.size() || shortcut[i] == '+') {
      auto p = shortcut.substr(start, i - start);
      while (!p.empty() && p.front() == ' ') p.remove_prefix(1);
      while (!p.empty() && p.back() == ' ') p.remove_suffix(1);
      if (p.empty()) return Errf("invalid shortcut: {}", shortcut);
      parts.push_back(p);
      start = i + 1;
    }
  }
  if (parts.empty()) return Errf("invalid shortcut: {}", shortcut);
  // Flags make order and repeats irrelevant: "Shift+Ctrl+Shift+k" gives "<Control><Shift>K".
  bool ctrl = false, alt = false, shift = false, super = false;
  // Stops before the last part, which is always taken as the key, so "Ctrl+Shift" fails in the key
  // lookup.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto m = lower(parts[i]);
    if (m == "commandorcontrol" || m == "cmdorctrl" || m == "control" || m == "ctrl" || m == "command" || m == "cmd")
      ctrl = true;
    else if (m == "alt" || m == "option")
      alt = true;
    else if (m == "shift")
      shift = true;
    else if (m == "super" || m == "meta")
      super = true;
    else
      return Errf("invalid shortcut: {}", shortcut);
  }
  std::string_view key = parts.back();
  std::string k = lower(key);
  std::string sym;
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 23> named{{
      {"space", "space"},         {"enter", "Return"},   {"return", "Return"},
      {"escape", "Escape"},       {"esc", "Escape"},     {"tab", "Tab"},
      {"backspace", "BackSpace"}, {"delete", "Delete"},  {"insert", "Insert"},
      {"home", "Home"},           {"end", "End"},        {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},  {"up", "Up"},          {"down", "Down"},
      {"left", "Left"},           {"right", "Right"},    {"arrowup", "Up"},
      {"arrowdown", "Down"},      {"arrowleft", "Left"}, {"arrowright", "Right"},
      {"plus", "plus"},           {"minus", "minus"},
  }};
  if (key.size() == 1 && ((k[0] >= 'a' && k[0] <= 'z') || (k[0] >= '0' && k[0] <= '9'))) {
    // Digits sort below 'a' and pass unchanged; 'k' becomes 'K'.
    sym = std::string(1, static_cast<char>(k[0] >= 'a' ? k[0] - 'a' + 'A' : k[0]));
  } else if (k.size() >= 2 && k[0] == 'f' && k.find_first_not_of("0123456789", 1) == std::string::npos) {
    // The branch condition ensures at least one digit and nothing else after the 'f'. Leading
    // zeros vanish: "f05" gives "F5", while "f0" and "f25" are rejected.
    int n = std::stoi(k.substr(1));
    if (n < 1 || n > 24) return Errf("invalid shortcut: {}", shortcut);
    sym = fmt::format("F{}", n);
  } else if (k == "comma") {
    sym = "comma";
  } else if (k == "period") {
    sym = "period";
  } else {
    for (auto [name, s] : named)
      if (name == k) sym = s;
    // No table entry has an empty value, so an empty sym means the name was not found.
    if (sym.empty()) return Errf("invalid shortcut: {}", shortcut);
  }
  std::string out;
  if (ctrl) out += "<Control>";
  if (alt) out += "<Alt>";
  if (shift) out += "<Shift>";
  if (super) out += "<Super>";
  out += sym;
  return out;
}

}  // namespace velq::shell
