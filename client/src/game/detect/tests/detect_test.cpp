/*
 * Checks how process names are normalised and matched to a game id, feeding detection a fixed list
 * through FixedProcessList so the cases don't rely on what the machine runs.
 */
#include "game/detect/detect.hpp"

#include <gtest/gtest.h>

using namespace velq;
using namespace velq::game;

TEST(DetectActiveGame, answers_the_first_table_game_whose_executable_runs) {
  struct Case {
    std::vector<std::string> running;
    std::optional<std::string> expected;
  };
  // Table order, not list order, picks the winner: TslGame comes first in its list, yet
  // VALORANT.exe gives valorant. The match covers the whole name, so LeagueClientTool.exe finds
  // nothing.
  const std::vector<Case> cases = {
      {{"bash", "cs2.exe"}, "csgo"},
      {{"cs2"}, "csgo"},
      {{"VALORANT-Win64-Shipping.exe", "League of Legends.exe"}, "lol"},
      {{"TslGame", "VALORANT.exe"}, "valorant"},
      {{"LEAGUECLIENT.EXE"}, "lol"},
      {{"leagueclient.exe"}, "lol"},
      {{"LeagueClient.exe.bak"}, std::nullopt},
      {{"LeagueClientTool.exe"}, std::nullopt},
      {{"cs2.exe.exe"}, std::nullopt},
      {{"TslGame"}, "pubg"},
      {{"DeltaForceClient-Win64-Shipping.exe", "Naraka.exe"}, "deltaforce"},
      {{"NarakaBladepoint.EXE"}, "yj"},
      {{"DeltaForceClien"}, std::nullopt},  // what a 15-character comm would give
      {{"bash", "sleep"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    FixedProcessList procs(c.running);
    EXPECT_EQ(detect_active_game(procs), c.expected) << ::testing::PrintToString(c.running);
  }
}

TEST(DetectActiveGame, lower_cases_beyond_ascii_and_replaces_invalid_bytes) {
  EXPECT_EQ(normalise_process_name("ÄBC.EXE"), "äbc");
  // The byte 0xFF can't occur in UTF-8, so U+FFFD, the bytes EF BF BD, takes its place.
  EXPECT_EQ(normalise_process_name("a\xff.exe"), "a\xEF\xBF\xBD");
  // Just one trailing .exe goes; this is why cs2.exe.exe above matches no game.
  EXPECT_EQ(normalise_process_name("x.exe.exe"), "x.exe");
  EXPECT_EQ(normalise_process_name("x.EXE.bak"), "x.exe.bak");
}

TEST(DetectActiveGame, no_game_is_null_not_an_empty_text) {
  FixedProcessList procs({"init"});
  EXPECT_FALSE(detect_active_game(procs).has_value());
}

TEST(ProcProcessList, an_unreadable_root_gives_an_empty_list) {
  ProcProcessList procs("/nonexistent-proc-root");
  EXPECT_TRUE(procs.executable_names().empty());
}
