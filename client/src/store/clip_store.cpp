/*
 * Maps a digest to a file path and moves clip bytes to and from it, keeping no state between calls
 * beyond the files themselves. Reads reach their path through clip_store_path, whose digest check
 * runs before any text joins a path. write_if_absent does not compare the bytes with the name, so
 * its caller must pass the path made from clip_content_hash of those same bytes.
 */
#include "store/clip_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/base64.hpp"
#include "base/crypto.hpp"
#include "base/unique_fd.hpp"

namespace velq {

namespace fs = std::filesystem;

namespace {
std::string errno_text(int e) { return std::error_code(e, std::system_category()).message(); }

// A failed query counts as absent, so a writer goes on and reports the real error from open or
// rename.
bool anything_at(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}
}  // namespace

std::string clip_content_hash(std::span<const std::uint8_t> bytes) { return sha256_hex(bytes); }

bool is_clip_digest(std::string_view d) {
  if (d.size() != 64) return false;
  for (char c : d)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

Result<fs::path> clip_store_path(const fs::path& data_dir, std::string_view digest) {
  if (!is_clip_digest(digest)) return Errf("存储文件缺失: {}", digest);
  fs::path dir = data_dir / "downloads" / ".store";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Errf("创建存储目录失败: {}", ec.message());
  dir /= std::string(digest) + ".mp3";
  return dir;
}

Result<void> write_if_absent(const fs::path& path, std::span<const std::uint8_t> bytes) {
  if (anything_at(path)) return {};
  // The same directory keeps the rename within one file system, where it is atomic; the fresh name
  // keeps concurrent writers apart.
  const fs::path tmp = path.parent_path() / ("." + uuid_v4() + ".tmp");
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd) return Errf("写入存储文件失败: {}", errno_text(errno));
  if (!write_all(fd.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
    // Saved first, because closing and unlinking may overwrite errno.
    const int e = errno;
    fd.reset();
    ::unlink(tmp.c_str());
    return Errf("写入存储文件失败: {}", errno_text(e));
  }
  // Some file systems report a failed write only at close, so this must succeed before the file
  // gets its final name.
  if (fd.close() != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return Errf("写入存储文件失败: {}", errno_text(e));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return Errf("写入存储文件失败: {}", errno_text(e));
  }
  return {};
}

Result<std::string> read_whole_file(const fs::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return Err(errno_text(errno));
  struct stat st {};
  // Opening a directory read-only succeeds, so it has to be turned away here.
  if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return Err(errno_text(S_ISDIR(st.st_mode) ? EISDIR : errno));
  std::string out;
  // The spare byte lets end of file show without growing: for 10 bytes the buffer is 11, the first
  // read gives 10 and the second gives 0.
  out.resize(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 1);
  std::size_t off = 0;
  for (;;) {
    if (off == out.size()) out.resize(out.size() + 4096);
    const ssize_t n = ::read(fd.get(), out.data() + off, out.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(errno_text(errno));
    }
    if (n == 0) break;
    off += static_cast<std::size_t>(n);
  }
  out.resize(off);
  return out;
}

Result<std::string> read_clip_data_url(const fs::path& data_dir, std::string_view digest) {
  const fs::path path = TRY(clip_store_path(data_dir, digest));
  if (!anything_at(path)) return Errf("存储文件缺失: {}", digest);
  auto bytes = read_whole_file(path);
  if (!bytes) return Errf("读取: {}", bytes.error());
  static constexpr std::string_view kPrefix = "data:audio/mpeg;base64,";
  std::string out;
  // Base64 turns each started group of 3 bytes into 4 characters: 4 bytes give (4 + 2) / 3 * 4 =
  // 8.
  out.reserve(kPrefix.size() + (bytes->size() + 2) / 3 * 4);
  out += kPrefix;
  out += base64::encode(std::string_view(*bytes));
  return out;
}

}  // namespace velq
