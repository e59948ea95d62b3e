// Steam's library list (steamapps/libraryfolders.vdf): the library folder paths it names.
// Read line by line: every trimmed line that starts with "path" in double quotes gives the
// fourth double-quote-separated piece, with escaped backslashes unescaped. Nesting does not
// matter; reading stops at the first line that is not valid UTF-8.
//
//   for (std::string& p : library_paths_from_vdf(text)) ...   // "/home/u/.local/share/Steam"
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velq::cs2 {

std::vector<std::string> library_paths_from_vdf(std::string_view text);

}  // namespace velq::cs2
