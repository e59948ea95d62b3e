/*
 * Reduces process names to a lower-case form without ".exe" and looks up the table's executables
 * among them. Detection takes the names from a ProcessList, by default the one over /proc, and the
 * JSON command wraps that result.
 */
#include "game/detect/detect.hpp"

#include <locale.h>
#include <clocale>
#include <cwctype>
#include <unordered_set>

#include "base/unicode.hpp"

namespace velq::game {

namespace {

// ASCII is handled directly. Other characters use a C.UTF-8 locale created once, so the process's
// own locale has no influence; if it cannot be created, they stay unchanged.
char32_t lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (!utf8) return c;
  return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), utf8));
}

}  // namespace

const std::vector<GameProcesses>& game_process_table() {
  static const std::vector<GameProcesses> table = {
      {"lol", {"League of Legends", "LeagueClientUx", "LeagueClient"}},
      {"valorant", {"VALORANT-Win64-Shipping", "VALORANT"}},
      {"csgo", {"cs2"}},
      {"deltaforce", {"DeltaForceClient-Win64-Shipping"}},
      {"yj", {"NarakaBladepoint", "Naraka"}},
      {"pubg", {"TslGame"}},
  };
  return table;
}

std::string normalise_process_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) unicode::append_utf8(out, lower(unicode::decode_at(name, i)));
  // Runs after lower-casing, so "CS2.EXE" also becomes "cs2".
  if (out.ends_with(".exe")) out.resize(out.size() - 4);
  return out;
}

std::optional<std::string> match_game(const std::vector<std::string>& executable_names) {
  std::unordered_set<std::string> running;
  for (const std::string& n : executable_names) running.insert(normalise_process_name(n));
  // The table is the outer loop, so with cs2 and VALORANT both running the answer is "valorant",
  // whatever the process order.
  for (const GameProcesses& game : game_process_table())
    for (std::string_view exe : game.executables) {
      // Lower-cased like the running names but not stripped, so a table entry ending in ".exe"
      // could not match.
      std::string key;
      for (std::size_t i = 0; i < exe.size();) unicode::append_utf8(key, lower(unicode::decode_at(exe, i)));
      if (running.contains(key)) return std::string(game.id);
    }
  return std::nullopt;
}

std::optional<std::string> detect_active_game(const ProcessList& processes) {
  return match_game(processes.executable_names());
}

std::optional<std::string> detect_active_game() { return detect_active_game(ProcProcessList()); }

Json detect_active_game_json() {
  if (auto id = detect_active_game()) return Json(*id);
  return Json(nullptr);
}

}  // namespace velq::game
