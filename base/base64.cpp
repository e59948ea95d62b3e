/*
 * Converts bytes to padded Base64 and back through one alphabet: encode indexes it directly, and
 * decode uses a reverse table derived from it at compile time, so the two cannot drift apart. Both
 * handle three bytes as four characters, packed into the low 24 bits of an integer.
 */
#include "base/base64.hpp"

#include <array>

namespace velq::base64 {

static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes outside the alphabet, '=' among them, stay -1, so decode rejects them with one sign test;
// 'A' maps to 0 and '/' to 63.
static constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
static constexpr auto kTable = make_table();

std::string encode(std::span<const std::uint8_t> in) {
  std::string out;
  out.resize((in.size() + 2) / 3 * 4);
  std::size_t o = 0, i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  // The bits of absent bytes stay zero. The single byte 0x4D gives v = 0x4D0000, whose first two
  // sextets are 19 and 16, so the text is "TQ==".
  if (const std::size_t rest = in.size() - i; rest > 0) {
    std::uint32_t v = in[i] << 16;
    if (rest == 2) v |= in[i + 1] << 8;
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out[o++] = '=';
  }
  return out;
}

std::string encode(std::string_view bytes) {
  return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::vector<std::uint8_t>> decode(std::string_view s) {
  if (s.size() % 4 != 0) return Errf("invalid base64 length {}", s.size());
  std::size_t pad = 0;
  if (!s.empty() && s.back() == '=') pad = (s.size() >= 2 && s[s.size() - 2] == '=') ? 2 : 1;
  std::vector<std::uint8_t> out;
  out.reserve(s.size() / 4 * 3);
  for (std::size_t i = 0; i < s.size(); i += 4) {
    const bool last = i + 4 == s.size();
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = s[i + k];
      // Counted padding only shifts, which keeps the 24-bit layout; an '=' anywhere else reaches
      // the table and fails.
      if (last && k >= 4 - pad) {
        v <<= 6;
        continue;
      }
      const std::int8_t d = kTable[static_cast<unsigned char>(c)];
      if (d < 0)
        return Errf("invalid base64 byte {} at offset {}", static_cast<int>(static_cast<unsigned char>(c)), i + k);
      v = (v << 6) | static_cast<std::uint32_t>(d);
    }
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    if (!(last && pad == 2)) out.push_back(static_cast<std::uint8_t>(v >> 8));
    if (!(last && pad >= 1)) out.push_back(static_cast<std::uint8_t>(v));
    // Two pads leave 8 data bits. "TR==" gives v = 0x4D1000, whose low 16 bits are not zero, so it
    // cannot pass as a second spelling of "TQ==".
    if (last && pad == 2 && (v & 0xFFFF) != 0) return Err("invalid base64: non-zero trailing bits");
    if (last && pad == 1 && (v & 0xFF) != 0) return Err("invalid base64: non-zero trailing bits");
  }
  return out;
}

}  // namespace velq::base64
