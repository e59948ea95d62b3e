/*
 * Turns raw text into a Url and back by browser rules, repairing some sloppy input and returning
 * an error for the rest. parse_url cleans the text, reads the scheme, cuts off the fragment, then
 * takes authority, query and path in that order from what is left. parse_host decides between
 * IPv6, opaque host, IPv4 and domain. Fields are stored already percent-encoded, so href() and
 * target() only join them. Optional fields tell an absent part from an empty one, which keeps a
 * lone "?" or "#" on output.
 */
#include "net/url.hpp"
#include "base/ascii.hpp"

#include <array>
#include <cstdio>
#include <vector>

#include "base/unicode.hpp"

namespace velq::net {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
using ascii::lower;
// Needs a character that passed is_hex: 'C' gives 'c' - 'a' + 10 = 12.
int hex_val(char c) { return is_digit(c) ? c - '0' : lower(c) - 'a' + 10; }

// Expects a lower-case scheme. For these schemes a backslash counts as a slash, the path is at
// least "/", and an empty host is an error except for file.
bool is_special(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

enum class Set { c0, fragment, query_special, query, path, userinfo };

// Tells whether a byte must be escaped in the given part; larger sets build on smaller ones by
// recursion. '%' is in no set, so an existing escape such as "%2f" passes through and is not
// escaped twice.
bool in_set(unsigned char c, Set set) {
  // Covers control bytes, DEL and each byte of a non-ASCII UTF-8 character, whatever the set.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case Set::c0: return false;
    case Set::fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Set::query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case Set::query_special: return in_set(c, Set::query) || c == '\'';
    case Set::path: return in_set(c, Set::query) || c == '?' || c == '`' || c == '{' || c == '}';
    case Set::userinfo:
      return in_set(c, Set::path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

void encode_into(std::string& out, std::string_view in, Set set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // unsigned char keeps c >> 4 within 0 to 15; a negative char would index outside the table.
  for (unsigned char c : in) {
    if (in_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += char(c);
    }
  }
}

std::string percent_decode(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    // A '%' without two hex digits after it is copied as it is. In a domain, forbidden_domain_cp
    // then refuses it.
    if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
      out += char(hex_val(in[i + 1]) * 16 + hex_val(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

using ascii::iequals;
bool single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
// Escaped dots must count as dots, or "%2E%2e" would stay in the path as an ordinary segment.
bool double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// ---- IPv4 ----

// One IPv4 part: decimal, 0x hex or leading-0 octal. Returns nullopt when it is not a number.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    // A lone "0" stays decimal. "010" is 8, and "08" is not a number.
    radix = 8;
    s.remove_prefix(1);
  }
  // parse_ipv4 refuses empty parts before calling, so from there only a bare "0x" gets here, and
  // it counts as 0.
  if (s.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : s) {
    int d;
    if (radix == 16 && is_hex(c))
      d = hex_val(c);
    else if ((radix == 10 && is_digit(c)) || (radix == 8 && c >= '0' && c <= '7'))
      d = c - '0';
    else
      return std::nullopt;
    // The cap below is above 2^32, so a saturated part still fails the range checks in parse_ipv4,
    // and v cannot wrap however many digits follow.
    v = v * radix + d;
    if (v > 0xFFFFFFFFull * 256) v = 0xFFFFFFFFull * 256;  // saturate: already too large
  }
  return v;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Going one step past the end pushes the last part too, so the result has at least one element
  // and callers may use back(). The views point into the argument's text.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Decides by the last part alone whether a domain must be an IPv4 address, ignoring one trailing
// dot. "files.1" gives true, and parse_ipv4 then refuses it because "files" is not a number.
bool ends_in_number(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    for (char c : last.substr(2))
      if (!is_hex(c)) return false;
    return true;
  }
  return false;
}

Result<std::string> parse_ipv4(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return Err("IPv4 address with too many parts");
  std::vector<std::uint64_t> nums;
  for (auto p : parts) {
    if (p.empty()) return Err("IPv4 address with an empty part");
    auto n = ipv4_number(p);
    if (!n) return Err("IPv4 address with a part that is not a number");
    nums.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < nums.size(); ++i)
    if (nums[i] > 255) return Err("IPv4 address part out of range");
  // The last part fills all the bytes the others leave, so with n parts it must be below
  // 256^(5-n). For "0x7f.1" the limit is 2^24, and the sum below is 1 + (127 << 24), which prints
  // as 127.0.0.1.
  if (nums.back() >= (1ull << (8 * (5 - nums.size())))) return Err("IPv4 address out of range");
  std::uint64_t v = nums.back();
  for (std::size_t i = 0; i + 1 < nums.size(); ++i) v += nums[i] << (8 * (3 - i));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", unsigned(v >> 24) & 255, unsigned(v >> 16) & 255,
                unsigned(v >> 8) & 255, unsigned(v) & 255);
  return std::string(buf);
}

// ---- IPv6 ----

Result<std::string> parse_ipv6(std::string_view in) {
  // Holds the eight 16-bit pieces. piece is the next index to write, and compress is the index
  // just after a "::", or -1 if there was none. Pieces are first written without a gap and moved
  // to the end later.
  std::array<std::uint16_t, 8> a{};
  int piece = 0;
  int compress = -1;
  std::size_t i = 0;
  auto bad = [] { return Err("invalid IPv6 address"); };
  if (i < in.size() && in[i] == ':') {
    if (in.size() < 2 || in[1] != ':') return bad();
    i += 2;
    // The "::" uses up one piece that stays zero, so it stands for at least one.
    compress = ++piece;
  }
  while (i < in.size()) {
    if (piece == 8) return bad();
    // The colon after a piece is consumed further down, so a colon here is the second half of a
    // "::". Two of them would leave the lengths of the gaps open.
    if (in[i] == ':') {
      if (compress != -1) return bad();
      ++i;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int len = 0;
    while (len < 4 && i < in.size() && is_hex(in[i])) {
      value = value * 16 + hex_val(in[i]);
      ++i;
      ++len;
    }
    if (i < in.size() && in[i] == '.') {
      if (len == 0) return bad();
      // The digits were read as hex but start a dotted IPv4 tail, so they are read again as
      // decimal. The tail fills two pieces, which is why piece may be at most 6.
      i -= len;
      if (piece > 6) return bad();
      int seen = 0;
      while (i < in.size()) {
        int v4 = -1;
        if (seen > 0) {
          if (in[i] == '.' && seen < 4)
            ++i;
          else
            return bad();
        }
        if (i >= in.size() || !is_digit(in[i])) return bad();
        while (i < in.size() && is_digit(in[i])) {
          int n = in[i] - '0';
          // -1 means no digit yet. A further digit after a leading 0 is refused, so "01" is not
          // accepted here.
          if (v4 == -1)
            v4 = n;
          else if (v4 == 0)
            return bad();
          else
            v4 = v4 * 10 + n;
          if (v4 > 255) return bad();
          ++i;
        }
        a[piece] = std::uint16_t(a[piece] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return bad();
      break;
    }
    if (i < in.size() && in[i] == ':') {
      ++i;
      // A single colon at the end is an error; for "1::" the second colon is still ahead and the
      // loop handles it.
      if (i >= in.size()) return bad();
    } else if (i < in.size()) {
      return bad();
    }
    a[piece++] = std::uint16_t(value);
  }
  if (compress != -1) {
    // Moves the pieces written after "::" to the end, last one first. For "::1", compress is 1 and
    // piece is 2, so one swap takes the 1 from a[1] to a[7] and leaves zeros between.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(a[piece], a[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return bad();
  }
  // Serialise: the first longest run of two or more zero pieces becomes "::".
  int best = -1, best_len = 1;
  // best_len starts at 1 and must be beaten, so a single zero is not shortened and the first of
  // two equal runs wins: 2001:db8:0:0:1:0:0:1 prints as 2001:db8::1:0:0:1.
  for (int s = 0; s < 8;) {
    if (a[s] != 0) {
      ++s;
      continue;
    }
    int e = s;
    while (e < 8 && a[e] == 0) ++e;
    if (e - s > best_len) {
      best = s;
      best_len = e - s;
    }
    s = e;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int k = 0; k < 8; ++k) {
    if (ignore0 && a[k] == 0) continue;
    ignore0 = false;
    if (best == k) {
      // An earlier piece has already printed its own colon, so one more completes the "::"; at the
      // start both are needed.
      out += (k == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", a[k]);
    out += buf;
    if (k != 7) out += ':';
  }
  out += ']';
  return out;
}

bool forbidden_host_cp(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' || c == '<' ||
         c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
}
bool forbidden_domain_cp(unsigned char c) { return forbidden_host_cp(c) || c < 0x20 || c == '%' || c == 0x7F; }

Result<std::string> parse_host(std::string_view in, bool special) {
  if (!in.empty() && in.front() == '[') {
    if (in.back() != ']' || in.size() < 2) return Err("invalid IPv6 address");
    return parse_ipv6(in.substr(1, in.size() - 2));
  }
  if (!special) {  // opaque host: checked, percent-encoded, case kept
    for (unsigned char c : in)
      if (forbidden_host_cp(c)) return Err("invalid host character");
    std::string out;
    encode_into(out, in, Set::c0);
    return out;
  }
  // Decoding comes before the checks, so "%2f" is refused as a slash and "%46iles" becomes
  // "files".
  std::string domain = unicode::to_valid_utf8(percent_decode(in));
  for (char& c : domain) c = lower(c);  // ASCII only; other letters are kept as they are
  if (domain.empty()) return Err("empty host");
  for (unsigned char c : domain)
    if (forbidden_domain_cp(c)) return Err("invalid host character");
  // Runs on the decoded, lower-case text, so an address written with escapes is recognised too.
  if (ends_in_number(domain)) return parse_ipv4(domain);
  return domain;
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Url::special() const { return is_special(scheme); }

// Gives 0 when there is neither a port nor a known default, as for file.
std::uint16_t Url::port_or_default() const { return port ? *port : default_port(scheme).value_or(0); }

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || password) {
      out += username;
      if (password) out += ":" + *password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string Url::target() const {
  std::string out = path.empty() ? "/" : path;
  if (query) out += "?" + *query;
  return out;
}

Result<Url> parse_url(std::string_view raw) {
  // Leading and trailing C0 controls and blanks go; tabs and line breaks anywhere go.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string cleaned;
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  const std::string input = unicode::to_valid_utf8(cleaned);
  std::string_view s = input;

  Url u;
  // There is no base URL to resolve against, so text without a scheme is an error.
  if (s.empty() || !is_alpha(s[0])) return Err("relative URL without a base");
  std::size_t i = 1;
  while (i < s.size() && (is_alpha(s[i]) || is_digit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
  if (i >= s.size() || s[i] != ':') return Err("relative URL without a base");
  for (char c : s.substr(0, i)) u.scheme += lower(c);
  s.remove_prefix(i + 1);
  const bool special = is_special(u.scheme);
  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };

  // Fragment and query split off first; neither can hold the other's delimiter.
  std::string_view frag, query;
  bool has_frag = false, has_query = false;
  // The fragment goes first because it may contain '?', '/' and '@', which would mislead the later
  // steps.
  if (auto h = s.find('#'); h != std::string_view::npos) {
    frag = s.substr(h + 1);
    s = s.substr(0, h);
    has_frag = true;
  }
  const bool is_file = u.scheme == "file";
  // A file URL has an authority after any two slashes, each "/" or a backslash.
  const bool has_authority =
      special ? (!is_file || (s.size() >= 2 && is_slash(s[0]) && is_slash(s[1]))) : s.starts_with("//");

  // Authority.
  std::string_view rest = s;
  if (has_authority) {
    if (special && !is_file) {
      while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    } else {
      rest.remove_prefix(2);  // the host of a file URL starts right after the two slashes
    }
    std::size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?') ++end;
    std::string_view auth = rest.substr(0, end);
    rest.remove_prefix(end);
    if (auto at = auth.rfind('@'); at != std::string_view::npos) {
      std::string_view info = auth.substr(0, at);
      auth.remove_prefix(at + 1);
      auto colon = info.find(':');
      encode_into(u.username, info.substr(0, colon), Set::userinfo);
      if (colon != std::string_view::npos) {
        std::string pw;
        encode_into(pw, info.substr(colon + 1), Set::userinfo);
        u.password = pw;
      }
      if (auth.empty()) return Err("credentials without a host");
    }
    // Host and port: the port follows the last ':' outside brackets.
    std::size_t colon = std::string_view::npos;
    bool in_brackets = false;
    // Stops at the first colon outside brackets, so the colons of an IPv6 address are passed over
    // and "h:1:2" fails on the port text "1:2".
    for (std::size_t k = 0; k < auth.size(); ++k) {
      if (auth[k] == '[')
        in_brackets = true;
      else if (auth[k] == ']')
        in_brackets = false;
      else if (auth[k] == ':' && !in_brackets) {
        colon = k;
        break;
      }
    }
    std::string_view host_text = auth.substr(0, colon);
    if (colon != std::string_view::npos) {
      std::string_view port_text = auth.substr(colon + 1);
      if (!port_text.empty()) {
        std::uint32_t port = 0;
        for (char c : port_text) {
          if (!is_digit(c)) return Err("invalid port number");
          // Checking the range after each digit keeps the number from overflowing, however long
          // the text is.
          port = port * 10 + std::uint32_t(c - '0');
          if (port > 65535) return Err("port number out of range");
        }
        if (default_port(u.scheme) != std::uint16_t(port)) u.port = std::uint16_t(port);
      }
    }
    if (host_text.empty()) {
      if (special && u.scheme != "file") return Err("empty host");
      if (u.port || !u.username.empty() || u.password) return Err("empty host");
      // An empty host is stored, not left unset, so href() still prints the "//".
      u.host = std::string();
    } else {
      u.host = TRY(parse_host(host_text, special));
      // parse_host has lowered the name already, so a plain comparison covers every case variant.
      if (u.scheme == "file" && *u.host == "localhost") u.host = std::string();
    }
  }

  if (is_file && !u.host) u.host = std::string();  // a file URL always has a host, maybe empty

  if (auto q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
    has_query = true;
  }

  // Path.
  if (!special && !has_authority && !rest.starts_with("/")) {
    encode_into(u.path, rest, Set::c0);  // opaque path
  } else {
    const bool had_slash = !rest.empty() && is_slash(rest.front());
    if (had_slash) rest.remove_prefix(1);
    if (special || had_slash) {
      std::vector<std::string> segments;
      std::string buf;
      for (std::size_t k = 0; k <= rest.size(); ++k) {
        const bool end = k == rest.size();
        if (end || is_slash(rest[k])) {
          // "/a/./b/../c.zip" collects a and b, drops b at "..", and ends as "/a/c.zip". At the
          // top there is nothing left to drop, so extra ".." parts vanish. A dot part at the very
          // end leaves an empty segment, which keeps the final slash: "/a/." gives "/a/".
          if (double_dot(buf)) {
            if (!segments.empty()) segments.pop_back();
            if (end) segments.emplace_back();
          } else if (single_dot(buf)) {
            if (end) segments.emplace_back();
          } else {
            segments.push_back(buf);
          }
          buf.clear();
        } else {
          encode_into(buf, rest.substr(k, 1), Set::path);
        }
      }
      for (const auto& seg : segments) u.path += "/" + seg;
    }
  }
  if (has_query) {
    std::string q;
    // Special schemes also escape the single quote in a query.
    encode_into(q, query, special ? Set::query_special : Set::query);
    u.query = q;
  }
  if (has_frag) {
    std::string f;
    encode_into(f, frag, Set::fragment);
    u.fragment = f;
  }
  return u;
}

}  // namespace velq::net
