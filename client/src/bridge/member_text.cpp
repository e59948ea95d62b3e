/*
 * Walks the top level of an object once and returns a view into the caller's text, valid only as
 * long as that text. The scanner's functions share the cursor `i`: `string` and `value` leave it
 * just past what they skipped, and false means the text ended or broke off. Scanning goes on after
 * a match, so a later duplicate replaces it and a later error still fails the call.
 */
#include "bridge/member_text.hpp"

#include "base/json.hpp"

namespace velq::bridge {

namespace {

// A cursor over JSON text that skips whole values without building them.
struct Scanner {
  std::string_view s;
  std::size_t i = 0;

  bool at(char c) const { return i < s.size() && s[i] == c; }
  void space() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
  bool string() {
    if (!at('"')) return false;
    for (++i; i < s.size(); ++i) {
      if (s[i] == '\\') {
        // Steps over the escaped character, so `\"` does not end the string.
        ++i;
      } else if (s[i] == '"') {
        ++i;
        return true;
      }
    }
    return false;
  }
  bool value() {
    space();
    if (at('"')) return string();
    if (at('{') || at('[')) {
      std::size_t depth = 0;
      while (i < s.size()) {
        const char c = s[i];
        // Strings are skipped whole, so brackets inside them do not change the depth.
        if (c == '"') {
          if (!string()) return false;
          continue;
        }
        ++i;
        if (c == '{' || c == '[') {
          ++depth;
        } else if (c == '}' || c == ']') {
          if (--depth == 0) return true;
        }
      }
      return false;
    }
    // A scalar is just the run up to a delimiter; its spelling is not checked here.
    const std::size_t start = i;
    while (i < s.size() && std::string_view(",}] \t\n\r").find(s[i]) == std::string_view::npos) ++i;
    return i > start;
  }
};

}  // namespace

Result<std::optional<std::string_view>> member_text(std::string_view text, std::string_view key) {
  Scanner p{text};
  std::optional<std::string_view> found;
  if (text.starts_with("\xEF\xBB\xBF")) p.i = 3;  // the byte-order mark the JSON reader also skips
  p.space();
  if (!p.at('{')) return found;
  ++p.i;
  p.space();
  if (p.at('}')) return found;
  for (;;) {
    p.space();
    const std::size_t k = p.i;
    if (!p.string()) return Err("malformed JSON: expected a key");
    // Cuts off both quotes: in `{"a":1}` k is 1 and the cursor 4, giving one character from offset
    // 2.
    const std::string_view token = text.substr(k + 1, p.i - k - 2);
    bool match = token == key;
    if (!match && token.find('\\') != std::string_view::npos) {
      auto decoded = json::parse(text.substr(k, p.i - k));
      match = decoded && decoded->is_string() && decoded->get_ref<const std::string&>() == key;
    }
    p.space();
    if (!p.at(':')) return Err("malformed JSON: expected `:`");
    ++p.i;
    p.space();
    const std::size_t v = p.i;
    if (!p.value()) return Err("malformed JSON: expected a value");
    if (match) found = text.substr(v, p.i - v);
    p.space();
    if (p.at(',')) {
      ++p.i;
      continue;
    }
    if (p.at('}')) return found;
    return Err("malformed JSON: expected `,` or `}`");
  }
}

}  // namespace velq::bridge
