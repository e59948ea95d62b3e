// Running-game detection: which supported game runs, by the executable names of the running
// processes. The game table's order decides when several games run at once.
//
//   ProcProcessList procs;
//   std::optional<std::string> game = detect_active_game(procs);   // "csgo", or nullopt
//   Json reply = detect_active_game_json();                        // the command: "csgo" or null
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "game/detect/process_list.hpp"

namespace velq::game {

struct GameProcesses {
  std::string_view id;
  std::vector<std::string_view> executables;  // without extension, compared without letter case
};

// The supported games in priority order.
const std::vector<GameProcesses>& game_process_table();

// Lower-cases (full Unicode, invalid UTF-8 as U+FFFD) and removes one trailing ".exe".
std::string normalise_process_name(std::string_view name);

// The identifier of the first game in the table with a running process, or nullopt.
std::optional<std::string> match_game(const std::vector<std::string>& executable_names);
std::optional<std::string> detect_active_game(const ProcessList& processes);
// Over the system's process list (/proc).
std::optional<std::string> detect_active_game();

// The `detect_active_game` command over the system's process list: the identifier or null.
Json detect_active_game_json();

}  // namespace velq::game
