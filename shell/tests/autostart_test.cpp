/*
 * Checks autostart against real desktop entry files in a private config directory. A
 * TempConfigHome points XDG_CONFIG_HOME at a fresh directory and puts the old value back
 * afterwards; it has to exist before the first autostart call in a test, or the user's own entries
 * would be read and changed. The quoting test works on strings alone and needs no directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/autostart.hpp"

using namespace velq::shell;
namespace fs = std::filesystem;

namespace {
struct TempConfigHome {
  fs::path path;
  std::string old;
  bool had = false;
  TempConfigHome() {
    char tmpl[] = "/tmp/velq-xdg-XXXXXX";
    path = mkdtemp(tmpl);
    // The value is copied at once because the setenv below may invalidate the pointer from getenv.
    // `had` keeps an unset variable apart from one set to an empty value.
    if (const char* o = std::getenv("XDG_CONFIG_HOME")) had = true, old = o;
    setenv("XDG_CONFIG_HOME", path.c_str(), 1);
  }
  ~TempConfigHome() {
    if (had)
      setenv("XDG_CONFIG_HOME", old.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(path);
  }
};
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

TEST(Autostart, enable_writes_an_xdg_entry_and_disable_removes_it) {
  TempConfigHome home;
  const fs::path entry = home.path / "autostart" / "com.example.app.desktop";
  EXPECT_EQ(autostart_is_enabled("com.example.app"), false);
  ASSERT_TRUE(autostart_enable("com.example.app", "示例应用", "/opt/my app/example"));
  EXPECT_EQ(autostart_is_enabled("com.example.app"), true);
  const std::string text = slurp(entry);
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  EXPECT_NE(text.find("Name=示例应用\n"), std::string::npos);
  // The space in the path makes the quotes necessary: without them the value would split into
  // /opt/my and app/example.
  EXPECT_NE(text.find("Exec=\"/opt/my app/example\"\n"), std::string::npos) << text;
  ASSERT_TRUE(autostart_disable("com.example.app"));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(autostart_is_enabled("com.example.app"), false);
  EXPECT_TRUE(autostart_disable("com.example.app"));  // already off
}

TEST(Autostart, a_hidden_entry_counts_as_disabled) {
  TempConfigHome home;
  fs::create_directories(home.path / "autostart");
  // The file exists and has an Exec line, so the check must read Hidden and cannot go by the
  // file's presence.
  std::ofstream(home.path / "autostart" / "com.example.app.desktop")
      << "[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n";
  EXPECT_EQ(autostart_is_enabled("com.example.app"), false);
}

TEST(Autostart, exec_values_are_quoted_for_the_desktop_entry_format) {
  EXPECT_EQ(desktop_exec_quote("/usr/bin/app"), "/usr/bin/app");
  EXPECT_EQ(desktop_exec_quote("/a b/app"), "\"/a b/app\"");
  // Two layers of escaping add up: quoting an Exec argument puts a backslash before the quote and
  // the dollar sign, and the string rules of desktop entries then double that backslash. The value
  // therefore holds two backslashes before each.
  EXPECT_EQ(desktop_exec_quote("/a\"b$c"), "\"/a\\\\\"b\\\\$c\"");
  // A percent sign starts a field code in Exec, so a literal one is doubled; it does not call for
  // quotes.
  EXPECT_EQ(desktop_exec_quote("/100%/app"), "/100%%/app");
}

TEST(Autostart, a_command_line_quotes_each_argument_on_its_own) {
  TempConfigHome home;
  ASSERT_TRUE(autostart_enable("com.example.app", "Example",
                               std::vector<std::string>{"/home/me/my tree/scripts/run", "--port", "5123"}));
  const std::string text = slurp(home.path / "autostart" / "com.example.app.desktop");
  // Only the argument with a space is quoted. Quoting the joined line would turn the program and
  // its options into a single word.
  EXPECT_NE(text.find("Exec=\"/home/me/my tree/scripts/run\" --port 5123\n"), std::string::npos) << text;
  // An empty list names no program to start, so enabling must fail.
  EXPECT_FALSE(autostart_enable("com.example.app", "Example", std::vector<std::string>{}));
}
