/*
 * Scans the text once, line by line, and collects the unescaped value of each line whose key is
 * "path", without tracking braces.
 */
#include "game/cs2/vdf.hpp"

#include "base/unicode.hpp"

namespace velq::cs2 {

namespace {

// Copies a backslash and skips its twin, so D:\\Games becomes D:\Games and three in a row become
// two. Other escapes stay as they are.
std::string unescape_backslashes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    out.push_back(s[i]);
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') ++i;
  }
  return out;
}

}  // namespace

std::vector<std::string> library_paths_from_vdf(std::string_view text) {
  std::vector<std::string> paths;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (!unicode::valid_utf8(line)) break;
    line = unicode::trim(line);
    if (line.size() < 6 || !line.starts_with("\"path\"")) continue;
    // Pieces between double quotes: "", "path", the gap, the value, ...
    std::size_t q = 0;
    int piece = 0;
    std::size_t start = 0;
    // Each quote found moves start just past it; after the third, start is the first character of
    // the value. A line with fewer quotes has no value.
    while (piece < 3 && (q = line.find('"', start)) != std::string_view::npos) {
      start = q + 1;
      ++piece;
    }
    if (piece < 3) continue;
    const std::size_t end = line.find('"', start);
    const std::string_view value =
        line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    paths.push_back(unescape_backslashes(value));
  }
  return paths;
}

}  // namespace velq::cs2
