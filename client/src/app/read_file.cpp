#include "app/read_file.hpp"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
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
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};
}  // namespace

bool windows_absolute(std::string_view p) {
  // \\server\share, \\?\, \\.\ (a UNC or device prefix always comes with its root).
  if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) return true;
  // A drive letter followed by a separator.
  if (p.size() >= 3 && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':' && is_sep(p[2])) return true;
  return false;
}

Result<std::string> read_file_base64(const Result<fs::path>& resource_dir, std::string_view path) {
  if (path.empty() || windows_absolute(path) || has_dotdot(path)) return Err("无效的资源路径");
  if (!resource_dir) return Err("获取资源目录失败");
  std::error_code ec;
  fs::path dir = fs::canonical(*resource_dir, ec);
  if (ec) return Err("资源目录不可用");
  std::string rel(path);
  for (char& c : rel)
    if (c == '\\') c = '/';
  fs::path file = fs::canonical(dir / rel, ec);
  if (ec) return Err("资源文件不可用");
  if (!contained(dir, file)) return Err("无效的资源路径");

  Fd f{::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) return Err("资源文件不可用");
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
