// ASCII-only case helpers for protocol text (header names, schemes, hosts, extensions), where
// Unicode case rules must not apply.
//
//   if (ascii::iequals(name, "Content-Type")) ...
//   std::string scheme = ascii::lowered("HTTPS");   // "https"
#pragma once

#include <string>
#include <string_view>

namespace velq::ascii {

constexpr char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

constexpr bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace velq::ascii
