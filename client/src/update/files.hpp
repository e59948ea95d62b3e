// Small file helpers for the update work directory: whole-file reads and single-write replacements that
// never follow a symbolic link at the last component.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velq::update {

// "<strerror> (os error N)"
std::string os_error_text(int err);
Result<std::string> read_file_nofollow(const std::filesystem::path& p);
// Creates or truncates the file (0600) and writes `bytes` in one write call.
Result<void> write_file_nofollow(const std::filesystem::path& p, std::string_view bytes);
// Path as UTF-8 text, invalid sequences replaced with U+FFFD.
std::string path_text(const std::filesystem::path& p);
// Something (anything, a dangling link included) exists at p.
bool exists_at(const std::filesystem::path& p);

}  // namespace velq::update
