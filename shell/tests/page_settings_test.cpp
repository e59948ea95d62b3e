/*
 * Checks the script text generated from a settings record by searching for exact fragments; the
 * script is never run, so rewording the generator's output breaks these tests.
 */
#include <gtest/gtest.h>

#include "shell/page_settings.hpp"

using namespace velq;
using namespace velq::shell;

TEST(PageSettings, an_empty_record_gives_no_script) {
  EXPECT_EQ(page_settings_script(PageSettings::object()), "");
  // A default-constructed record and an array count as empty too, since neither has named
  // settings.
  EXPECT_EQ(page_settings_script(PageSettings()), "");
  EXPECT_EQ(page_settings_script(PageSettings::array({1})), "");
}

TEST(PageSettings, the_script_defines_a_frozen_global_for_our_top_frame_only) {
  const std::string js = page_settings_script({{"apiOrigin", "http://127.0.0.1:5123"}, {"n", 2}});
  EXPECT_NE(js.find(R"(const s = {"apiOrigin":"http://127.0.0.1:5123","n":2};)"), std::string::npos) << js;
  EXPECT_NE(js.find("window.top !== window || location.origin !== 'velq://localhost'"), std::string::npos);
  EXPECT_NE(js.find("Object.freeze(s), writable: false, configurable: false"), std::string::npos);
}

TEST(PageSettings, values_cannot_break_out_of_the_literal) {
  // Quotes and line separators are escaped; every byte of the script is ASCII.
  const std::string js = page_settings_script({{"k", "\"'</script>\u2028\n\\"}});
  // The input holds the real U+2028 character, while the raw string expects its six-character
  // escape.
  EXPECT_NE(js.find(R"("k":"\"'</script>\u2028\n\\")"), std::string::npos) << js;
  for (unsigned char c : js) EXPECT_LT(c, 0x80);
}
