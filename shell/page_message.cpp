/*
 * Packs and unpacks the texts exchanged between a page's bridge and the shell, together with the
 * key handling that goes with them. Nothing here keeps state. Split parts and reply tokens are
 * views into the caller's text, so that text must outlive them.
 */
#include "shell/page_message.hpp"

#include <array>
#include <cstdint>

#include "base/crypto.hpp"

namespace velq::shell {

// Only the first two line breaks separate: "k\n{}\na\nb" gives key "k", JSON "{}" and command
// "a\nb". An empty key is refused, while an empty JSON part or command passes.
std::optional<PageMessage> split_page_message(std::string_view text) {
  auto first = text.find('\n');
  if (first == std::string_view::npos || first == 0) return std::nullopt;
  auto second = text.find('\n', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  return PageMessage{text.substr(0, first), text.substr(first + 1, second - first - 1), text.substr(second + 1)};
}

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Gathers the differing bits of all bytes rather than leaving at the first mismatch, which would
  // show in the time taken.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string new_page_key() {
  std::array<std::uint8_t, 16> raw{};
  random_bytes(raw);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(raw.size() * 2);
  for (auto b : raw) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string encode_page_reply(const Reply& r) {
  std::string out;
  out.reserve(r.text.size() + 1);
  out += r.kind == Reply::Kind::Json ? 'j' : 'e';
  out += r.text;
  return out;
}

std::string byte_reply_text(std::string_view token) {
  std::string out = "b";
  out += token;
  return out;
}

std::optional<std::string_view> reply_token(std::string_view path) {
  if (!path.starts_with(kReplyPathPrefix)) return std::nullopt;
  return path.substr(kReplyPathPrefix.size());
}

std::string_view refusal_text(PageRefusal r) {
  switch (r) {
    case PageRefusal::MissingKey: return "missing key";
    case PageRefusal::WrongKey: return "wrong key";
    case PageRefusal::NotOurPage: return "not one of our pages";
    case PageRefusal::Malformed: return "malformed message";
  }
  return "refused";
}

}  // namespace velq::shell
