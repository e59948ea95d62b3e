// read_file_base64: one file of the program's resource directory (the executable's folder) as
// standard Base64, confined to that directory: no rooted or drive paths, no "..", the canonical
// path must lie under the canonical directory, and only regular files of at most 10 MiB. The file
// is then opened beneath a descriptor of the directory without following any link (openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or a walk with O_NOFOLLOW where openat2 is missing), so
// a folder swapped for a link after the check cannot lead the read outside.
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

// How the checked path is opened beneath the directory: the kernel's openat2 (the walk where the
// call is missing), or always the component-by-component walk.
enum class OpenBeneath { Kernel, Walk };

Result<std::string> read_file_base64(const Result<std::filesystem::path>& resource_dir, std::string_view path,
                                     OpenBeneath how = OpenBeneath::Kernel);

}  // namespace velq::app
