// read_file_base64: one file of the program's resource directory (the executable's folder) as
// standard Base64, confined to that directory: no rooted or drive paths, no "..", the canonical
// path must lie under the canonical directory, and only regular files of at most 10 MiB.
//
//   std::string b64 = TRY(read_file_base64(app.resource_dir(), "assets/logo.png"));
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velq::app {

inline constexpr std::uint64_t kMaxResourceFile = 10485760;

// Windows-absolute: a prefix (drive letter, \\server\share, \\?\ or \\.\) with a root; either slash.
bool windows_absolute(std::string_view path);

Result<std::string> read_file_base64(const Result<std::filesystem::path>& resource_dir, std::string_view path);

}  // namespace velq::app
