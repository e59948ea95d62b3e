#include "work_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include <fmt/format.h>

namespace velq::updater {

namespace fs = std::filesystem;

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

}  // namespace

void append_log(const fs::path& dir, std::string_view message) {
  const int fd = ::open((dir / kLogFile).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string line(message);
  line += '\n';
  (void)write_all(fd, line);
  ::close(fd);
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
  const int fd = ::open((dir / kFlagFile).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)write_all(fd, std::to_string(unix_seconds_now()));
  ::close(fd);
}

}  // namespace velq::updater
