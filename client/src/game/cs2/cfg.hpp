// The game's game-state-integration config (gamestate_integration_velq.cfg): its parameters with
// their JSON field rules, the file text, discovery of the game's cfg directories through the Steam
// libraries, and the write/remove/list commands.
//
//   auto params = TRY(GsiConfigParams::from_text(params_json));   // refuses a key given twice
//   std::string message = TRY(write_gsi_cfg(params));      // "GSI cfg 已写入: ...\n监听端口: ..."
//   auto dirs = TRY(list_csgo_cfg_dirs());
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace velq::cs2 {

inline constexpr const char* kCfgFileName = "gamestate_integration_velq.cfg";

struct GsiConfigParams {
  std::uint16_t port = 0;
  std::optional<std::string> game_path;
  float timeout = 5.0f;
  float throttle = 0.5f;
  float heartbeat = 30.0f;

  // Decodes an object with the lower_snake_case keys (others ignored; `port` required; nulls are
  // absent for the optional fields; integers accepted for the numbers) or an array of all five
  // values in order. The error is the decoder's text ("missing field `port`", ...).
  static Result<GsiConfigParams> from_json(const Json& v);
  // As from_json over the value's text; also refuses a field given twice.
  static Result<GsiConfigParams> from_text(std::string_view text);
};

// Plain decimal with the fewest digits that read back as the same float; never an exponent.
std::string format_cfg_number(float v);
// The config file text for these parameters.
std::string render_gsi_cfg(const GsiConfigParams& p);

// The Steam directories under `home` that exist, in this order: ~/.steam/steam,
// ~/.local/share/Steam, the Flatpak root ~/.var/app/com.valvesoftware.Steam/.local/share/Steam;
// each directory once (a root that is the same directory as an earlier one is left out).
std::vector<std::filesystem::path> find_steam_dirs(const std::filesystem::path& home);
// Candidate cfg directories of the game, in library order: each Steam directory followed by the
// existing libraries of its libraryfolders.vdf, leaving out any that is the same directory as one
// listed before.
std::vector<std::string> discover_cfg_dirs(const std::filesystem::path& home);
// As above under the user's home directory.
std::vector<std::string> discover_cfg_dirs();

Result<std::string> write_gsi_cfg(const GsiConfigParams& params);
Result<std::string> remove_gsi_cfg(const std::optional<std::string>& game_path);
Result<std::vector<std::string>> list_csgo_cfg_dirs();

}  // namespace velq::cs2
