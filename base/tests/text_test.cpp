/*
 * Pins down the text helpers at their boundaries: Unicode trimming and validation, JSON dumping
 * and parsing, strict Base64, and early return through TRY. Most cases sit right beside an input
 * that must be treated differently.
 */
#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/unicode.hpp"

using namespace velq;

TEST(Unicode, trim_removes_unicode_white_space_but_not_other_format_characters) {
  EXPECT_EQ(unicode::trim("\u3000\u00a0 名字\t\n\u2029"), "名字");
  EXPECT_EQ(unicode::trim("\u200bx\u200b"), "\u200bx\u200b");  // zero-width space is not White_Space
  EXPECT_EQ(unicode::trim(" \u0085 "), "");
  EXPECT_EQ(unicode::trim("a b"), "a b");
}

TEST(Unicode, counts_code_points_and_finds_c0_and_c1_controls) {
  EXPECT_EQ(unicode::code_points("语音通话"), 4u);
  // The emoji takes four bytes in UTF-8 but counts as one code point.
  EXPECT_EQ(unicode::code_points("a😀"), 2u);
  EXPECT_TRUE(unicode::has_control("a\x01"));
  EXPECT_TRUE(unicode::has_control("\u0085"));
  // The bytes of 文 are E6 96 87; the last two fall in the C1 range, so a check on bytes instead of
  // code points would fail here.
  EXPECT_FALSE(unicode::has_control("中文 text"));
}

TEST(Unicode, invalid_utf8_is_replaced_not_passed_through) {
  EXPECT_FALSE(unicode::valid_utf8("\xff"));
  EXPECT_FALSE(unicode::valid_utf8("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(unicode::valid_utf8("\xc0\xaf"));      // overlong
  EXPECT_EQ(unicode::to_valid_utf8("a\xffz"), "a\uFFFDz");
}

TEST(Json, dump_replaces_invalid_utf8_instead_of_throwing) {
  // OJson keeps insertion order, so b stays before a; Json sorts keys by byte value, which puts B
  // before a.
  OJson v = {{"b", std::string("x\xff")}, {"a", 1}};
  EXPECT_EQ(json::dump(v), "{\"b\":\"x\xEF\xBF\xBD\",\"a\":1}");
  Json m = {{"b", 1}, {"a", 2}, {"B", 3}};
  EXPECT_EQ(json::dump(m), R"({"B":3,"a":2,"b":1})");
}

TEST(Json, parse_reports_the_readers_error_and_keeps_floats_apart_from_integers) {
  EXPECT_FALSE(json::parse("{").has_value());
  auto v = json::parse(R"({"limit":5.0,"n":5})");
  ASSERT_TRUE(v.has_value());
  EXPECT_FALSE((*v)["limit"].is_number_integer());
  EXPECT_TRUE((*v)["n"].is_number_integer());
  EXPECT_EQ(json::describe((*v)["limit"]), "floating point `5.0`");
}

TEST(Base64, round_trips_and_decodes_strictly) {
  const std::string all = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
  }();
  // Lengths 0 to 4 cover each amount of padding, and 256 covers every byte value.
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 255u, 256u}) {
    auto back = base64::decode(base64::encode(all.substr(0, n)));
    ASSERT_TRUE(back.has_value()) << n;
    EXPECT_EQ(std::string(back->begin(), back->end()), all.substr(0, n));
  }
  EXPECT_EQ(base64::encode("foob"), "Zm9vYg==");
  // Besides wrong padding and stray characters, Zm9vYh== is refused because h leaves nonzero bits
  // that the single decoded byte does not use.
  for (const char* bad : {"Zm9vYg", "Zm9vYg=", "Zm9v\nYg==", "Zm9vYh==", "Zm=vYg==", "Zm9vY-==", "===="})
    EXPECT_FALSE(base64::decode(bad).has_value()) << bad;
}

static Result<int> half(int x) {
  if (x % 2) return Errf("{} 不是偶数", x);
  return x / 2;
}
static Result<int> quarter(int x) {
  // For 6, the first half gives 3 and the second fails on it; for an odd x, TRY returns here and
  // the second call never runs.
  int h = TRY(half(x));
  return TRY(half(h));
}

TEST(ResultTry, propagates_the_first_error) {
  EXPECT_EQ(quarter(8).value(), 2);
  EXPECT_EQ(quarter(6).error(), "3 不是偶数");
}
