/*
 * Everything that reads text here rests on seq_len, a strict decoder that rejects malformed input
 * by answering 0. Callers differ in how they treat that 0: valid_utf8 fails, trim_start stops,
 * trim_end counts one non-space byte, and decode_at substitutes U+FFFD. No state is shared, and
 * the trim functions return views into the caller's buffer, which must outlive them.
 */
#include "base/unicode.hpp"

namespace velq::unicode {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

static bool cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of a valid sequence at s[i], or 0 when the bytes there are not valid UTF-8.
static std::size_t seq_len(std::string_view s, std::size_t i, char32_t& out) {
  // The caller must ensure i < s.size(), since this read is unchecked. `out` is written only when
  // the result is non-zero.
  const auto b0 = static_cast<unsigned char>(s[i]);
  const std::size_t n = s.size() - i;
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  // Leads C0 and C1 are left out because they could only encode values below 0x80 in overlong
  // form. C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  if (b0 >= 0xC2 && b0 <= 0xDF && n >= 2 && cont(s[i + 1])) {
    out = ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && n >= 3 && cont(s[i + 1]) && cont(s[i + 2])) {
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    // After E0, a second byte below A0 would be an overlong form of a value under 0x800; after ED,
    // one above 9F would be a surrogate, D800 to DFFF.
    if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F)) return 0;
    out = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4 && n >= 4 && cont(s[i + 1]) && cont(s[i + 2]) && cont(s[i + 3])) {
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    // These bounds keep the result within 0x10000 to 0x10FFFF.
    if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 > 0x8F)) return 0;
    out = ((b0 & 0x07u) << 18) | ((b1 & 0x3Fu) << 12) | ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) |
          (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
    return 4;
  }
  return 0;
}

// Advancing even on failure guarantees that loops over the text end. A truncated E4 BD at the end
// yields two U+FFFD, one per byte.
char32_t decode_at(std::string_view s, std::size_t& i) {
  char32_t c = 0;
  const std::size_t n = seq_len(s, i, c);
  if (n == 0) {
    ++i;
    return 0xFFFD;
  }
  i += n;
  return c;
}

// Does not check for surrogates or values above 0x10FFFF; the caller supplies a valid code point.
// U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    char32_t c = 0;
    const std::size_t n = seq_len(s, j, c);
    if (n == 0 || !is_white_space(c)) break;
    i += n;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  // Walk forward remembering where the last non-space code point ends.
  std::size_t i = 0, keep = 0;
  while (i < s.size()) {
    char32_t c = 0;
    std::size_t n = seq_len(s, i, c);
    if (n == 0) {
      // A malformed byte counts as non-space, so `keep` moves past it and it survives trimming.
      n = 1;
      c = 0xFFFD;
    }
    i += n;
    if (!is_white_space(c)) keep = i;
  }
  return s.substr(0, keep);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::size_t code_points(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++count) decode_at(s, i);
  return count;
}

bool has_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (is_control(decode_at(s, i))) return true;
  return false;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = 0;
    const std::size_t n = seq_len(s, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view s) {
  if (valid_utf8(s)) return std::string(s);
  std::string out;
  // Only a starting guess: each replaced byte grows to three, so the string may still reallocate.
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) append_utf8(out, decode_at(s, i));
  return out;
}

}  // namespace velq::unicode
