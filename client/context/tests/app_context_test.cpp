/*
 * Builds the real context and compares it with literal values, so a change to the identity,
 * version, scope, window list or a tested permission has to be repeated here.
 */
#include "app_context.hpp"

#include <gtest/gtest.h>

using namespace velq;

TEST(AppContext, carries_identity_version_scope_and_the_window_permissions) {
  auto ctx = build_app_context();
  // Stops the test on failure, since the lines below dereference the result.
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  EXPECT_EQ(ctx->identifier, "com.brelmondix.app");
  EXPECT_EQ(ctx->product_name, "Brelmond电竞");
  EXPECT_EQ(ctx->version, "2.7.1");
  EXPECT_EQ(ctx->asset_scope, (std::vector<std::string>{"$APPDATA/tts_cache/**", "$APPDATA/gift-assets/**"}));
  EXPECT_EQ(ctx->permissions.windows(), (std::vector<std::string>{"main", "login", "debug", "voice"}));
  // The same command can differ by window: autostart is refused to `login` but granted to `main`.
  struct Case {
    const char* label;
    const char* command;
    bool allowed;
  } cases[] = {
      {"login", "plugin:autostart|enable", false},
      {"main", "plugin:autostart|enable", true},
      {"voice", "plugin:event|listen", true},
      {"voice", "plugin:window|is_maximized", false},
      {"main", "plugin:window|set_position", false},
      {"debug", "plugin:window|set_position", false},
      {"voice", "save_message", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ctx->permissions.check(c.label, c.command, true).has_value(), c.allowed) << c.label << " " << c.command;
  EXPECT_FALSE(ctx->permissions.check("main", "plugin:window|is_maximized", false).has_value());
  // A lower bound, so assets can be added without touching this test.
  EXPECT_GE(ctx->assets.size(), 4u);
}
