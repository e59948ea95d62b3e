/*
 * Pins the config decoder, the config text, the library-list reader and the write, remove and list
 * commands to exact results. Text tests call the functions on literals, while command tests build
 * Steam trees under a temporary HOME, because the commands find the user's home by themselves.
 * Expected paths and messages are compared as whole strings, so order, path spelling and wording
 * all count. Expected errors are written as std::unexpected, which equals a result only when that
 * result failed with the same text.
 */
#include "game/cs2/cfg.hpp"
#include "game/cs2/vdf.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace velq;
using namespace velq::cs2;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so callers that need the file must check
// for that themselves.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the parent directories first and replaces old contents. The temporary stream closes at
// the end of its statement, so the bytes are in the file before the code under test reads it.
void write_all(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A private temporary tree that becomes $HOME for the test.
struct TempHome : ::testing::Test {
  fs::path root;
  fs::path home;
  void SetUp() override {
    // A writable array, since mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/velq-cs2-XXXXXX";
    // A fatal failure here skips the test body, so no test runs against the real HOME.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    home = root / "home";
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root); }

  // Both cfg locations are relative to a library folder. When a library has both, the tests expect
  // kNew listed before kOld.
  static constexpr const char* kNew = "steamapps/common/Counter-Strike Global Offensive/game/csgo/cfg";
  static constexpr const char* kOld = "steamapps/common/Counter-Strike Global Offensive/csgo/cfg";
};

// A refused text is reported but does not stop the test, which goes on with default parameters.
// The streamed p.error() is evaluated only when the check fails, so it is not read from a
// successful result.
GsiConfigParams params_from(const char* text) {
  auto p = GsiConfigParams::from_text(text);
  EXPECT_TRUE(p.has_value()) << text << ": " << p.error();
  return p.value_or(GsiConfigParams{});
}

}  // namespace

TEST(GsiCfgText, matches_the_golden_file_byte_for_byte) {
  const std::string golden = read_all(VELQ_CS2_GOLDEN);
  // Stops with a clear cause when the golden file is missing or empty, instead of three long text
  // differences.
  ASSERT_FALSE(golden.empty());
  // The same settings in three forms must render alike: all keys with an explicit null and integer
  // numbers, the port alone with defaults 5, 0.5 and 30, and the positional array.
  EXPECT_EQ(render_gsi_cfg(params_from(R"({"port":31337,"game_path":null,"timeout":5,"throttle":0.5,"heartbeat":30})")),
            golden);
  EXPECT_EQ(render_gsi_cfg(params_from(R"({"port":31337})")), golden);
  EXPECT_EQ(render_gsi_cfg(params_from(R"([31337,null,5.0,0.5,30])")), golden);
}

TEST(GsiCfgText, numbers_are_the_shortest_plain_decimal_of_the_float) {
  // 1e-7f and 1e10f are the cases where a general float formatter would tend to switch to an
  // exponent.
  const std::vector<std::pair<float, const char*>> cases = {
      {5.0f, "5"},     {30.0f, "30"},        {0.5f, "0.5"},          {0.1f, "0.1"}, {30.5f, "30.5"},
      {-0.5f, "-0.5"}, {1e-7f, "0.0000001"}, {1e10f, "10000000000"}, {0.0f, "0"},
  };
  for (auto [v, text] : cases) EXPECT_EQ(format_cfg_number(v), text);
  // JSON doubles become floats first, so 0.1 is not written as its double expansion.
  const std::string cfg = render_gsi_cfg(params_from(R"({"port":1,"throttle":0.1,"heartbeat":30.5})"));
  // Searching up to the newline pins the end of the number: the float 0.1 widened to double would
  // print as 0.10000000149011612 and not match.
  EXPECT_NE(cfg.find("\"throttle\" \"0.1\"\n"), std::string::npos);
  EXPECT_NE(cfg.find("\"heartbeat\" \"30.5\"\n"), std::string::npos);
  EXPECT_NE(cfg.find("\"uri\" \"http://127.0.0.1:1/\"\n"), std::string::npos);
}

TEST(GsiConfigParams, decodes_by_its_field_rules) {
  struct Case {
    const char* text;
    std::string error;  // empty: accepted
  };
  // Accepted rows show that unknown keys are neither type-checked nor refused when repeated:
  // "gamePath":7 passes because only game_path is known. For the port, 65535 is the last value
  // that fits and 65536 fails, and 31337.0 is refused although it is whole. The array form has no
  // defaults, so four or six elements fail on length.
  const std::vector<Case> cases = {
      {R"({"port":0,"extra":[1,2],"gamePath":7})", ""},
      {R"({"port":65535,"game_path":"","timeout":null})", ""},
      {R"({})", "missing field `port`"},
      {R"({"gamePath":"x","Port":1})", "missing field `port`"},
      {R"({"port":null})", "invalid type: null, expected u16"},
      {R"({"port":"31337"})", "invalid type: string \"31337\", expected u16"},
      {R"({"port":31337.0})", "invalid type: floating point `31337.0`, expected u16"},
      {R"({"port":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"port":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"port":1,"game_path":5})", "invalid type: integer `5`, expected a string"},
      {R"({"port":1,"timeout":"5"})", "invalid type: string \"5\", expected f32"},
      {R"({"port":1,"x":1,"x":2})", ""},
      {R"([1,null,5,0.5])", "invalid length 4, expected struct GsiConfigParams with 5 elements"},
      {R"([1,null,5,0.5,30,1])", "invalid length 6, expected struct GsiConfigParams with 5 elements"},
      {R"([1,"/x",5,0.5,true])", "invalid type: boolean `true`, expected f32"},
      {R"("31337")", "invalid type: string \"31337\", expected struct GsiConfigParams"},
  };
  for (const Case& c : cases) {
    auto r = GsiConfigParams::from_text(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.text << ": " << r.error();
    } else {
      EXPECT_EQ(r, std::unexpected<std::string>(c.error)) << c.text;
    }
  }
  // Distinct numbers 1, 2, 3 reveal a swapped order: heartbeat must take the last one.
  auto arr = GsiConfigParams::from_text(R"([8080,"/games/cfg",1,2,3])").value();
  EXPECT_EQ(arr.port, 8080);
  EXPECT_EQ(arr.game_path, "/games/cfg");
  EXPECT_EQ(arr.heartbeat, 3.0f);
}

TEST(LibraryFolders, takes_the_fourth_quoted_piece_of_path_lines_only) {
  // Two-backslash, CRLF and padded lines are accepted. Skipped are the line opening with "1" {,
  // since the key must come first, the bare "path" with no value, and "paths", whose sixth
  // character is not a quote. A value without its closing quote runs to the end of the line.
  const std::string vdf =
      "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/home/u/.local/share/Steam\"\n"
      "\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"730\"\t\t\"123\"\n\t\t}\n\t}\n"
      "\t\"1\" { \"path\" \"/inline/is/skipped\" }\r\n"
      "\t\t\"path\" \"D:\\\\SteamLibrary\"\r\n"
      "  \"path\"   \"/mnt/Games\"  \r\n"
      "\"path\"\n"
      "\"path\" \"unterminated\n"
      "\"paths\" \"/not/this\"\n"
      "\"1\" \"path\" \"/no\"\n";
  EXPECT_EQ(library_paths_from_vdf(vdf),
            (std::vector<std::string>{"/home/u/.local/share/Steam", "D:\\SteamLibrary", "/mnt/Games", "unterminated"}));
  // Reading stops at the first line that is not UTF-8; the lines before it count.
  EXPECT_EQ(library_paths_from_vdf("\"path\" \"/a\"\n\"label\" \"\xff\"\n\"path\" \"/b\"\n"),
            (std::vector<std::string>{"/a"}));
  EXPECT_TRUE(library_paths_from_vdf("").empty());
}

TEST_F(TempHome, without_steam_every_command_gives_its_not_found_text) {
  EXPECT_EQ(list_csgo_cfg_dirs(), std::unexpected<std::string>("未找到 CS2 cfg 目录，请手动指定游戏路径"));
  // game_path stays unset here, which is what sends the command to discovery.
  EXPECT_EQ(write_gsi_cfg(GsiConfigParams{.port = 31337}),
            std::unexpected<std::string>("未找到 CS2 cfg 目录，请手动指定 game_path"));
  EXPECT_EQ(remove_gsi_cfg(std::nullopt), std::unexpected<std::string>("未找到 CS2 cfg 目录"));
  // A Steam directory without the game lists nothing either.
  fs::create_directories(home / ".local/share/Steam/steamapps");
  // The folder exists but holds neither cfg location, so the result is still an error and not an
  // empty list.
  EXPECT_FALSE(list_csgo_cfg_dirs().has_value());
}

TEST_F(TempHome, discovers_cfg_dirs_in_library_order_listing_each_library_once) {
  struct Layout {
    const char* name;
    bool symlinked_root;                 // ~/.steam/steam -> ~/.local/share/Steam
    std::vector<std::string> vdf_paths;  // relative to root; "!" prefix: left missing
    std::vector<std::string> expected;   // relative to home or root
  };
  const fs::path real = "home/.local/share/Steam";
  // In the first layout the root is reached through ~/.steam/steam, so its entries keep that
  // spelling, and the library naming the real path is dropped as the same directory. "lib2/"
  // repeats "lib2", and the missing library adds nothing.
  const std::vector<Layout> layouts = {
      {"the root and a library that names it through its real path",
       true,
       {"home/.local/share/Steam", "lib2", "lib2/", "!missing"},
       {"home/.steam/steam/" + std::string(kNew), "home/.steam/steam/" + std::string(kOld),
        "lib2/" + std::string(kNew)}},
      {"only the XDG data folder",
       false,
       {"lib2"},
       {"home/.local/share/Steam/" + std::string(kNew), "home/.local/share/Steam/" + std::string(kOld),
        "lib2/" + std::string(kNew)}},
  };
  for (const Layout& l : layouts) {
    // Each layout starts from an empty tree, or the symlink and libraries of the previous one
    // would leak into its result. remove_all deletes a symlink itself, not its target.
    fs::remove_all(home);
    fs::remove_all(root / "lib2");
    fs::create_directories(root / real / kNew);
    fs::create_directories(root / real / kOld);
    fs::create_directories(root / "lib2" / kNew);
    if (l.symlinked_root) {
      fs::create_directories(home / ".steam");
      fs::create_directory_symlink(root / real, home / ".steam/steam");
    }
    std::string vdf = "\"libraryfolders\"\n{\n";
    // A "!" entry is written to the list without the mark, but its folder is not created.
    for (const std::string& p : l.vdf_paths)
      vdf += "\t\"path\"\t\t\"" + (p[0] == '!' ? (root / p.substr(1)).string() : (root / p).string()) + "\"\n";
    write_all(root / real / "steamapps/libraryfolders.vdf", vdf + "}\n");

    std::vector<std::string> expected;
    for (const std::string& e : l.expected) expected.push_back((root / e).string());
    EXPECT_EQ(list_csgo_cfg_dirs(), expected) << l.name;
  }
}

TEST_F(TempHome, searches_the_flatpak_steam_root_after_the_native_ones_listing_each_directory_once) {
  const std::string flatpak = "home/.var/app/com.valvesoftware.Steam/.local/share/Steam";
  const std::string native = "home/.local/share/Steam";
  struct Layout {
    const char* name;
    bool native;                          // ~/.local/share/Steam exists with the game
    const char* flatpak_kind;             // "dir", "link" (to the native root) or "none"
    std::vector<std::string> native_vdf;  // library paths relative to root
    std::vector<std::string> flatpak_vdf;
    std::vector<std::string> expected;  // relative to root
  };
  // In the second layout the native root comes first, then its libraries in file order: the
  // Flatpak root and lib2. The Flatpak root's own turn then adds nothing, as it, the native root
  // and "lib2/" are already listed. That gives three entries out of six candidates.
  const std::vector<Layout> layouts = {
      {"only the Flatpak root, with a library",
       false,
       "dir",
       {},
       {"lib2"},
       {flatpak + "/" + kNew, "lib2/" + std::string(kNew)}},
      {"both roots naming each other and one shared library",
       true,
       "dir",
       {flatpak, "lib2"},
       {native, "lib2/"},
       {native + "/" + kNew, flatpak + "/" + kNew, "lib2/" + std::string(kNew)}},
      {"a Flatpak root that is a link to the native one", true, "link", {}, {}, {native + "/" + kNew}},
  };
  for (const Layout& l : layouts) {
    fs::remove_all(home);
    fs::remove_all(root / "lib2");
    fs::create_directories(home);
    fs::create_directories(root / "lib2" / kNew);
    auto vdf = [&](const std::vector<std::string>& paths) {
      std::string text = "\"libraryfolders\"\n{\n";
      for (const std::string& p : paths) text += "\t\"path\"\t\t\"" + (root / p).string() + "\"\n";
      return text + "}\n";
    };
    if (l.native) {
      fs::create_directories(root / native / kNew);
      write_all(root / native / "steamapps/libraryfolders.vdf", vdf(l.native_vdf));
    }
    if (std::string_view(l.flatpak_kind) == "dir") {
      fs::create_directories(root / flatpak / kNew);
      write_all(root / flatpak / "steamapps/libraryfolders.vdf", vdf(l.flatpak_vdf));
    } else if (std::string_view(l.flatpak_kind) == "link") {
      // Only the parent is created, because the link needs its own name to be free.
      fs::create_directories((root / flatpak).parent_path());
      fs::create_directory_symlink(root / native, root / flatpak);
    }
    std::vector<std::string> expected;
    for (const std::string& e : l.expected) expected.push_back((root / e).string());
    EXPECT_EQ(list_csgo_cfg_dirs(), expected) << l.name;
  }
}

TEST_F(TempHome, writes_into_the_first_discovered_dir_and_removes_it_once) {
  const fs::path steam = home / ".local/share/Steam";
  // Only the older location exists, so the write must fall back to it.
  fs::create_directories(steam / kOld);
  const fs::path file = steam / kOld / kCfgFileName;

  auto written = write_gsi_cfg(GsiConfigParams{.port = 4000});
  ASSERT_TRUE(written.has_value()) << written.error();
  const std::string text = read_all(file);
  // The message ends with the file's full text, so it is compared with what was read back from
  // disk.
  EXPECT_EQ(*written, "GSI cfg 已写入: " + file.string() + "\n监听端口: 4000\n内容:\n" + text);
  EXPECT_EQ(text, render_gsi_cfg(GsiConfigParams{.port = 4000}));

  // Replacing the contents of an existing file.
  write_all(file, std::string(5000, 'x'));
  ASSERT_TRUE(write_gsi_cfg(GsiConfigParams{.port = 4000}).has_value());
  // Filler left behind by a write that did not truncate would show up here.
  EXPECT_EQ(read_all(file), text);

  EXPECT_EQ(remove_gsi_cfg(std::nullopt), "已删除 GSI cfg: " + file.string());
  EXPECT_FALSE(fs::exists(file));
  // Removing a file that is already gone counts as success with its own message, not as an error.
  EXPECT_EQ(remove_gsi_cfg(std::nullopt), "cfg 文件不存在，无需删除");
}

TEST_F(TempHome, a_given_game_path_is_used_unchecked_and_never_created) {
  const fs::path missing = root / "no/such/dir";
  EXPECT_EQ(write_gsi_cfg(GsiConfigParams{.port = 1, .game_path = missing.string()}),
            std::unexpected<std::string>("写入 cfg 文件失败: No such file or directory"));
  // Not even the first missing parent may appear after the failed write.
  EXPECT_FALSE(fs::exists(root / "no"));

  const fs::path cwd = fs::current_path();
  // An empty game_path is a given path, unlike nullopt, and resolves to the bare file name in the
  // working directory. Moving into the temporary root keeps that file out of the real one.
  fs::current_path(root);
  auto here = write_gsi_cfg(GsiConfigParams{.port = 2, .game_path = ""});
  EXPECT_TRUE(here.has_value());
  // The newline right after the file name proves that no directory or separator was put before it.
  EXPECT_TRUE(here->starts_with(std::string("GSI cfg 已写入: ") + kCfgFileName + "\n"));
  EXPECT_TRUE(fs::exists(root / kCfgFileName));
  EXPECT_EQ(remove_gsi_cfg(std::string()), std::string("已删除 GSI cfg: ") + kCfgFileName);
  // Done before TearDown deletes root, which would otherwise leave the process in a removed
  // directory.
  fs::current_path(cwd);

  // A removal that the system refuses reports the system's text.
  const fs::path locked = root / "locked";
  fs::create_directories(locked);
  write_all(locked / kCfgFileName, "x");
  // Deleting a file needs write permission on its directory. Read and execute remain, so the file
  // can still be found and the failure comes from the removal itself.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  auto removed = remove_gsi_cfg(locked.string());
  // Restored before the check, so that TearDown can delete the directory whatever the outcome.
  fs::permissions(locked, fs::perms::owner_all);
  if (::geteuid() != 0) {  // root ignores directory permissions
    EXPECT_EQ(removed, std::unexpected<std::string>("删除 cfg 文件失败: Permission denied"));
  }
}
