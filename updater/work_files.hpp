// The updater's files in its work directory: the log, the failure flag and the package files, plus the
// operating-system error text used inside every message ("<text> (os error N)").
//
//   append_log(dir, "下载更新包失败: 更新包地址无效");
//   write_failed_flag(dir);        // "<unix seconds>", no line end
//   remove_package_files(dir);
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velq::updater {

inline constexpr const char* kLogFile = "updater_error.log";
inline constexpr const char* kFlagFile = "update_failed.flag";
inline constexpr const char* kZipFile = "update.zip";
inline constexpr const char* kMsiFile = "update.msi";
inline constexpr const char* kUrlFile = "update_url.txt";
inline constexpr const char* kVersionFile = "update_version.txt";

// "<strerror> (os error N)"
std::string os_error_text(int err);

// Appends "<message>\n" to updater_error.log, creating it; every failure is ignored.
void append_log(const std::filesystem::path& dir, std::string_view message);
// Deletes update_url.txt, update_version.txt, update.zip, update.msi in that order, ignoring failures.
void remove_package_files(const std::filesystem::path& dir);
// Replaces update_failed.flag with the current whole Unix seconds (0 before 1970); failures ignored.
void write_failed_flag(const std::filesystem::path& dir);
// Whole seconds since 1970 from the real-time clock, 0 before 1970.
std::uint64_t unix_seconds_now();

}  // namespace velq::updater
