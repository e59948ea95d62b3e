#include "work_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "base/unique_fd.hpp"

namespace velq::updater {

namespace fs = std::filesystem;

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

void append_log(const fs::path& dir, std::string_view message) {
  const UniqueFd fd(::open((dir / kLogFile).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return;
  std::string line(message);
  line += '\n';
  (void)write_all(fd.get(), line);
}

void remove_package_files(const fs::path& dir) {
  for (const char* name : {kUrlFile, kVersionFile, kZipFile, kMsiFile}) (void)::unlink((dir / name).c_str());
}

std::uint64_t unix_seconds_now() {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
  return std::uint64_t(ts.tv_sec);
}

void write_failed_flag(const fs::path& dir) {
  const UniqueFd fd(::open((dir / kFlagFile).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return;
  (void)write_all(fd.get(), std::to_string(unix_seconds_now()));
}

}  // namespace velq::updater
