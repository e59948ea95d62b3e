/*
 * Checks the permission set against the capabilities file named at build time, so an edit to that
 * file can fail these tests without any code change. The set answers three separate questions:
 * whether a window may run a command, whether a URL may be opened, and which program a spawn name
 * stands for. Only the last test feeds it text of its own.
 */
#include <gtest/gtest.h>

#include "shell/permissions.hpp"
#include "shell/tests/test_context.hpp"

using namespace velq::shell;

namespace {

// A parse failure is recorded without stopping the test, and an empty set is returned so that the
// caller never dereferences an error.
PermissionSet load() {
  auto p = PermissionSet::from_json(test_support::read_text(VELQ_CAPABILITIES_FILE));
  EXPECT_TRUE(p) << p.error();
  return p ? std::move(*p) : PermissionSet{};
}

struct Case {
  const char* label;
  const char* command;
  bool local;
  bool allowed;
};

}  // namespace

// A command of the form "plugin:" needs a grant for that window label and a local page. Names
// match exactly: a change of case, a trailing space or a missing command part is refused. Names
// without the prefix pass for any window, local or not.
TEST(Permissions, grants_facility_commands_only_to_the_listed_windows_of_local_pages) {
  PermissionSet set = load();
  const Case cases[] = {
      {"login", "plugin:autostart|enable", true, false},
      {"main", "plugin:autostart|enable", true, true},
      {"debug", "plugin:autostart|is_enabled", true, false},
      {"voice", "plugin:event|emit", true, true},
      {"voice", "plugin:event|emit_to", true, true},
      {"voice", "plugin:event|listen", true, true},
      {"voice", "plugin:event|unlisten", true, true},
      {"voice", "plugin:window|is_maximized", true, false},
      {"voice", "plugin:app|version", true, true},  // its requests carry the client version
      {"voice", "plugin:app|name", true, false},
      {"voice", "plugin:opener|open_url", true, false},
      {"main", "plugin:window|set_position", true, false},
      {"login", "plugin:window|set_position", true, false},
      {"debug", "plugin:window|set_position", true, false},
      {"voice", "plugin:window|set_position", true, false},
      {"main", "plugin:window|set_size", true, false},
      {"main", "plugin:window|hide", true, false},
      {"main", "plugin:window|is_maximized", true, true},
      {"login", "plugin:window|start_dragging", true, true},
      {"main", "plugin:app|version", true, true},
      {"main", "plugin:app|version", false, false},  // remote page
      {"main", "plugin:shell|spawn", true, true},
      {"other", "plugin:app|version", true, false},  // not one of the four windows
      {"main", "plugin:window|Is_Maximized", true, false},
      {"main", "plugin:window|is_maximized ", true, false},
      {"main", "plugin:window", true, false},
      {"voice", "save_message", true, true},  // back-end commands are not under the set
      {"voice", "anything_at_all", false, true},
  };
  for (const auto& c : cases) {
    auto r = set.check(c.label, c.command, c.local);
    EXPECT_EQ(r.has_value(), c.allowed) << c.label << " " << c.command << " local=" << c.local;
  }
}

TEST(Permissions, refusal_names_the_command_and_the_window) {
  PermissionSet set = load();
  auto r = set.check("login", "plugin:autostart|enable", true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "plugin:autostart|enable not allowed on window `login`");
  // The same window and command are allowed for a local page, so only the last argument causes
  // this refusal, and the message gives that reason instead of the window.
  auto remote = set.check("main", "plugin:app|version", false);
  ASSERT_FALSE(remote);
  EXPECT_EQ(remote.error(), "plugin:app|version not allowed: the calling page is not local");
}

// The scheme matches in any case, but the text is not trimmed, so a leading space is refused, as
// is a URL without a scheme.
TEST(Permissions, opener_scope_takes_mailto_tel_http_https_only) {
  PermissionSet set = load();
  EXPECT_TRUE(set.url_allowed("https://pay.example.com/x"));
  EXPECT_TRUE(set.url_allowed("HTTP://example.com"));
  EXPECT_TRUE(set.url_allowed("mailto:a@b.c"));
  EXPECT_TRUE(set.url_allowed("tel:+8610"));
  EXPECT_FALSE(set.url_allowed("file:///etc/passwd"));
  EXPECT_FALSE(set.url_allowed("javascript:alert(1)"));
  EXPECT_FALSE(set.url_allowed(" https://example.com"));
  EXPECT_FALSE(set.url_allowed("smb://host/share"));
  EXPECT_FALSE(set.url_allowed("example.com"));
  EXPECT_FALSE(set.url_allowed(""));
}

// Targets are looked up by their listed name, and an unlisted one gives a null pointer, which
// callers must test before use.
TEST(Permissions, spawn_scope_holds_the_packaged_ocr_server_only) {
  PermissionSet set = load();
  const SpawnTarget* t = set.spawn_target("binaries/ocr-server");
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->sidecar);
  EXPECT_TRUE(t->any_args);
  EXPECT_EQ(set.spawn_target("binaries/asr-server"), nullptr);
  EXPECT_EQ(set.spawn_target("/bin/sh"), nullptr);
}

// In turn: cut-off JSON, a top level that is not an object, a permission without its facility, and
// commands given as a string instead of an array.
TEST(Permissions, malformed_capability_text_is_an_error) {
  EXPECT_FALSE(PermissionSet::from_json("{"));
  EXPECT_FALSE(PermissionSet::from_json("[]"));
  EXPECT_FALSE(PermissionSet::from_json(R"({"permissions":[{"commands":["x"]}]})"));
  EXPECT_FALSE(PermissionSet::from_json(R"({"permissions":[{"facility":"a","commands":"x"}]})"));
}
