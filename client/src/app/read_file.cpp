#include "app/read_file.hpp"

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/base64.hpp"

namespace velq::app {

namespace fs = std::filesystem;

namespace {
bool is_sep(char c) { return c == '/' || c == '\\'; }

bool has_dotdot(std::string_view p) {
  std::size_t i = 0;
  while (i <= p.size()) {
    std::size_t j = i;
    while (j < p.size() && !is_sep(p[j])) ++j;
    if (p.substr(i, j - i) == "..") return true;
    i = j + 1;
  }
  return false;
}

// Whether `inner` lies under (or is) `outer`, comparing whole components.
bool contained(const fs::path& outer, const fs::path& inner) {
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty() && std::next(o) == outer.end()) break;  // trailing separator
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// One directory step at a time from `dirfd`, refusing a link at every step (ELOOP). `rel` holds
// plain names only (it comes from canonical paths), so every step stays beneath the directory.
int open_by_walk(int dirfd, const fs::path& rel) {
  std::vector<std::string> parts;
  for (const fs::path& part : rel)
    if (!part.empty() && part != ".") parts.push_back(part.string());
  if (parts.empty()) {
    errno = EISDIR;
    return -1;
  }
  Fd cur;
  int at = dirfd;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    Fd next(::openat(at, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.fd < 0) return -1;
    struct stat st {};
    if (::fstat(next.fd, &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) {  // O_PATH | O_NOFOLLOW may hand back the link itself
      errno = ELOOP;
      return -1;
    }
    cur = std::move(next);
    at = cur.fd;
  }
  return ::openat(at, parts.back().c_str(), kFileFlags);
}

int open_beneath(int dirfd, const fs::path& rel, OpenBeneath how) {
  if (how == OpenBeneath::Kernel) {
    open_how req{};
    req.flags = static_cast<std::uint64_t>(kFileFlags);
    req.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
      const long fd = ::syscall(SYS_openat2, dirfd, rel.c_str(), &req, sizeof req);
      if (fd >= 0) return static_cast<int>(fd);
      if (errno == EINTR || errno == EAGAIN) continue;
      // Kernels before 5.6 and some sandboxes do not offer the call.
      if (errno != ENOSYS && errno != EPERM) return -1;
      break;
    }
  }
  return open_by_walk(dirfd, rel);
}
}  // namespace

bool windows_absolute(std::string_view p) {
  // \\server\share, \\?\, \\.\ (a UNC or device prefix always comes with its root).
  if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) return true;
  // A drive letter followed by a separator.
  if (p.size() >= 3 && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':' && is_sep(p[2])) return true;
  return false;
}

Result<std::string> read_file_base64(const Result<fs::path>& resource_dir, std::string_view path, OpenBeneath how) {
  if (path.empty() || windows_absolute(path) || has_dotdot(path)) return Err("无效的资源路径");
  if (!resource_dir) return Err("获取资源目录失败");
  std::error_code ec;
  fs::path dir = fs::canonical(*resource_dir, ec);
  if (ec) return Err("资源目录不可用");
  Fd dirfd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dirfd.fd < 0) return Err("资源目录不可用");
  std::string rel(path);
  for (char& c : rel)
    if (c == '\\') c = '/';
  fs::path file = fs::canonical(dir / rel, ec);
  if (ec) return Err("资源文件不可用");
  if (!contained(dir, file)) return Err("无效的资源路径");

  // The check above read the tree at one moment; the open below resolves the same link-free
  // path again in the kernel and refuses any link it meets, so a swap in between cannot escape.
  Fd f(open_beneath(dirfd.fd, file.lexically_relative(dir), how));
  if (f.fd < 0) return Err(errno == ELOOP || errno == EXDEV ? "无效的资源路径" : "资源文件不可用");
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxResourceFile)
    return Err("资源文件不可用");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      // The file may have grown since fstat: one more byte means it is too large now.
      std::uint8_t extra;
      ssize_t n = ::read(f.fd, &extra, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Err("读取资源文件失败");
      if (n == 0) break;
      if (bytes.size() >= kMaxResourceFile) return Err("资源文件不可用");
      bytes.push_back(extra);
      ++got;
      continue;
    }
    ssize_t n = ::read(f.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err("读取资源文件失败");
    if (n == 0) {
      bytes.resize(got);
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  return base64::encode(bytes);
}

}  // namespace velq::app
