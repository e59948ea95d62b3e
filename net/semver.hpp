// Semantic versions (MAJOR.MINOR.PATCH[-PRE][+BUILD]) with precedence comparison.
// Use it for the program's own version; the update manifest's looser version lists are compared by the
// update code itself.
//
//   auto v = TRY(velq::net::SemVer::parse("2.7.1-beta.2"));
//   v < TRY(velq::net::SemVer::parse("2.7.1"));   // true: a pre-release sorts first
//   v.to_string();                                // "2.7.1-beta.2"
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velq::net {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers after '-'
  std::vector<std::string> build;  // dot-separated identifiers after '+' (ignored by comparison)

  // Strict parse: no leading 'v', no leading zeros in numbers, identifiers [0-9A-Za-z-] only.
  static Result<SemVer> parse(std::string_view text);
  std::string to_string() const;

  // Precedence order; build metadata does not take part.
  std::strong_ordering operator<=>(const SemVer& o) const;
  bool operator==(const SemVer& o) const { return (*this <=> o) == 0; }
};

}  // namespace velq::net
