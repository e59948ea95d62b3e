// Unicode text helpers on UTF-8 std::string.
//   trim()              removes leading/trailing White_Space characters (the Unicode property).
//   code_points()       number of code points (invalid bytes count one each).
//   has_control()       any Cc character (U+0000-001F, U+007F-009F).
//   valid_utf8()/to_valid_utf8()  check, or replace invalid sequences with U+FFFD.
//
//   if (code_points(trim(name)) > 200) ...
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velq::unicode {

bool is_white_space(char32_t c);
bool is_control(char32_t c);

std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

std::size_t code_points(std::string_view s);
bool has_control(std::string_view s);

bool valid_utf8(std::string_view s);
std::string to_valid_utf8(std::string_view s);

// Decodes one code point at s[i]; advances i. Invalid bytes yield U+FFFD and advance by one.
char32_t decode_at(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t c);

}  // namespace velq::unicode
