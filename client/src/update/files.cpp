/*
 * Reads and writes whole small files with direct system calls, reporting system failures as text
 * built from errno.
 */
#include "update/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unicode.hpp"
#include "base/unique_fd.hpp"

namespace velq::update {

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

Result<std::string> read_file_nofollow(const std::filesystem::path& p) {
  const UniqueFd fd(::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return Err(os_error_text(errno));
  std::string out;
  char buf[8192];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(os_error_text(errno));
    }
    if (n == 0) break;
    out.append(buf, std::size_t(n));
    // Checked after appending: 1,048,576 bytes pass, one more fails.
    if (out.size() > (1u << 20)) return Err("file too large");  // hand-off files are a few hundred bytes
  }
  return out;
}

Result<void> write_file_nofollow(const std::filesystem::path& p, std::string_view bytes) {
  UniqueFd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return Err(os_error_text(errno));
  ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
  // close() can overwrite errno, so the write's error is saved first and wins over a close error.
  int e = errno;
  if (fd.close() != 0 && n >= 0) return Err(os_error_text(errno));
  if (n < 0) return Err(os_error_text(e));
  // A short write is not resumed; the file keeps the part that was written.
  if (std::size_t(n) != bytes.size()) return Err("short write");
  return {};
}

std::string path_text(const std::filesystem::path& p) { return unicode::to_valid_utf8(p.native()); }

bool exists_at(const std::filesystem::path& p) {
  struct stat st;
  // lstat does not follow a link at p. Any failure, a denied directory included, counts as absent.
  return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace velq::update
