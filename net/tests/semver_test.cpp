/*
 * Checks that strict version strings parse and print back unchanged, that loose spellings are
 * refused, and that comparison follows precedence.
 */
#include <gtest/gtest.h>

#include "net/semver.hpp"

using velq::net::SemVer;

TEST(SemVer, parses_and_prints_the_usual_form) {
  for (const char* s : {"2.7.1", "0.0.0", "1.3.0-beta.1", "1.0.0-rc.1+build.5", "10.20.30+meta"}) {
    auto v = SemVer::parse(s);
    ASSERT_TRUE(v) << s << ": " << v.error();
    EXPECT_EQ(v->to_string(), s);
  }
}

TEST(SemVer, refuses_loose_forms) {
  // The last entry is well formed but too large for a 64-bit number, so it tests overflow.
  for (const char* s : {"", "v1.2.3", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b", "1.2.x",
                        " 1.2.3", "99999999999999999999.0.0"})
    EXPECT_FALSE(SemVer::parse(s)) << s;
}

TEST(SemVer, orders_by_precedence) {
  const char* ascending[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                             "1.0.1",        "1.2.0",         "1.10.0",           "2.0.0"};
  // 1.2.0 before 1.10.0 and beta.2 before beta.11 would both fail if parts were compared as text.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = SemVer::parse(ascending[i]).value();
    auto b = SemVer::parse(ascending[i + 1]).value();
    EXPECT_LT(a, b) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(b, a);
  }
  // Build metadata is printed back but takes no part in comparison.
  EXPECT_EQ(SemVer::parse("1.0.0+a").value(), SemVer::parse("1.0.0+b").value());
}
