/*
 * Reads a version text into its numbers and identifier lists, writes it back, and ranks two
 * versions. parse() cuts from the right, first the build part, then the pre-release, and leaves
 * major.minor.patch for number(); the first rule broken ends it with an error text. Comparison
 * relies on what parse() enforces, above all that numeric pre-release identifiers carry no leading
 * zeros.
 */
#include "net/semver.hpp"

#include <charconv>

namespace velq::net {

namespace {

// False for an empty text, so number() also refuses the gap in "1..2".
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A lone "0" passes, "01" does not. Values above 18446744073709551615 make from_chars report an
// error instead of wrapping.
Result<std::uint64_t> number(std::string_view s, const char* what) {
  if (!all_digits(s)) return Errf("invalid {} version number", what);
  if (s.size() > 1 && s[0] == '0') return Errf("leading zero in {} version number", what);
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return Errf("{} version number too large", what);
  return v;
}

Result<std::vector<std::string>> identifiers(std::string_view s, bool numeric_rule, const char* what) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Runs one step past the end so that the last identifier is closed too: "beta.2" gives "beta"
  // and "2", while "beta." ends in an empty one and fails.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '.') {
      std::string_view id = s.substr(start, i - start);
      if (id.empty()) return Errf("empty {} identifier", what);
      for (char c : id)
        if (!ident_char(c)) return Errf("invalid character in {} identifier", what);
      if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0')
        return Errf("leading zero in {} identifier", what);
      out.emplace_back(id);
      start = i + 1;
    }
  }
  return out;
}

std::string join(const std::vector<std::string>& v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "." : "") + v[i];
  return out;
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // The '+' must be looked for first, since build identifiers may hold '-': "1.0.0+a-b" has no
  // pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = TRY(identifiers(core.substr(plus + 1), false, "build"));
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = TRY(identifiers(core.substr(dash + 1), true, "pre-release"));
    core = core.substr(0, dash);
  }
  auto d1 = core.find('.');
  auto d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return Err("a version needs major.minor.patch");
  v.major = TRY(number(core.substr(0, d1), "major"));
  v.minor = TRY(number(core.substr(d1 + 1, d2 - d1 - 1), "minor"));
  v.patch = TRY(number(core.substr(d2 + 1), "patch"));
  return v;
}

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + join(pre);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

std::strong_ordering SemVer::operator<=>(const SemVer& o) const {
  if (auto c = major <=> o.major; c != 0) return c;
  if (auto c = minor <=> o.minor; c != 0) return c;
  if (auto c = patch <=> o.patch; c != 0) return c;
  if (pre.empty() || o.pre.empty())
    return o.pre.size() == 0 ? (pre.empty() ? std::strong_ordering::equal : std::strong_ordering::less)
                             : std::strong_ordering::greater;
  for (std::size_t i = 0; i < pre.size() && i < o.pre.size(); ++i) {
    const bool an = all_digits(pre[i]), bn = all_digits(o.pre[i]);
    if (an && bn) {
      // Comparing lengths first ranks "9" below "10" without converting, so identifiers of any
      // length work.
      if (auto c = pre[i].size() <=> o.pre[i].size(); c != 0) return c;  // no leading zeros
      if (auto c = pre[i] <=> o.pre[i]; c != 0) return c;
    } else if (an != bn) {
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = pre[i] <=> o.pre[i]; c != 0) {
      return c;
    }
  }
  // With equal leading identifiers the longer list ranks higher: "beta" is below "beta.2".
  return pre.size() <=> o.pre.size();
}

}  // namespace velq::net
