/*
 * Finds an application's per-user directories from the environment and reads and writes files
 * through descriptors that child processes do not inherit. An environment variable that is set but
 * empty counts as unset. The path lookups only build or read a path; private_runtime_dir also
 * creates its directory and then checks what is really there. Failures come back as error texts.
 */
#include "shell/paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.hpp"

namespace velq::shell {

namespace fs = std::filesystem;

static const char* env_nonempty(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

Result<fs::path> app_data_dir_for(std::string_view identifier) {
  if (const char* d = env_nonempty("XDG_DATA_HOME")) return fs::path(d) / identifier;
  if (const char* h = env_nonempty("HOME")) return fs::path(h) / ".local" / "share" / identifier;
  return Err("HOME is not set");
}

Result<fs::path> config_home() {
  if (const char* d = env_nonempty("XDG_CONFIG_HOME")) return fs::path(d);
  if (const char* h = env_nonempty("HOME")) return fs::path(h) / ".config";
  return Err("HOME is not set");
}

Result<fs::path> current_exe() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Errf("cannot read /proc/self/exe: {}", ec.message());
  return p;
}

Result<void> write_file_cloexec(const fs::path& file, std::string_view data) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, so the write
  // cannot land in the link's target.
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return Errf("cannot write {}: {}", file.string(), std::strerror(errno));
  if (!write_all(fd.get(), data)) return Errf("cannot write {}: {}", file.string(), std::strerror(errno));
  // Some file systems report a failed write only at close, so the result counts here and the close
  // is not left to the destructor.
  if (fd.close() != 0) return Errf("cannot write {}: {}", file.string(), std::strerror(errno));
  return {};
}

Result<std::string> read_file_cloexec(const fs::path& file) {
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return Errf("cannot read {}: {}", file.string(), std::strerror(errno));
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    // A signal can interrupt a read before any data arrives; that is no error, so the read is
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errf("cannot read {}: {}", file.string(), std::strerror(errno));
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

namespace {
std::optional<fs::path> home_dir() {
  if (const char* h = env_nonempty("HOME")) return fs::path(h);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit; 16384 bytes then serve. The entry's strings
  // live in this buffer, so the path is copied out before it goes away.
  std::string buf(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
    return fs::path(found->pw_dir);
  return std::nullopt;
}

Result<void> make_dir(const fs::path& dir) {
  // An existing entry is accepted here whatever it is; private_runtime_dir inspects the final one
  // afterwards. mkdir creates one level only, so callers go from parent to child.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return Errf("cannot create {}: {}", dir.string(), std::strerror(errno));
  return {};
}
}  // namespace

Result<fs::path> private_runtime_dir(std::string_view identifier) {
  fs::path dir;
  if (const char* r = env_nonempty("XDG_RUNTIME_DIR")) {
    dir = fs::path(r) / identifier;
  } else {
    // Not the shared temp folder, where another user could take the name first.
    auto home = home_dir();
    if (!home) return Err("neither XDG_RUNTIME_DIR nor a home directory is known");
    TRY(make_dir(*home / ".cache"));
    TRY(make_dir(*home / ".cache" / identifier));
    dir = *home / ".cache" / identifier / "run";
  }
  TRY(make_dir(dir));
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link fails the directory test below even if it
  // points to a directory.
  if (::lstat(dir.c_str(), &st) != 0) return Errf("cannot inspect {}: {}", dir.string(), std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return Errf("{} is not a directory", dir.string());
  if (st.st_uid != ::getuid()) return Errf("{} belongs to another user", dir.string());
  // 077 covers all group and other bits: mode 0700 passes, while 0750 leaves 050 and is refused.
  if ((st.st_mode & 077) != 0) return Errf("{} is open to other users", dir.string());
  return dir;
}

}  // namespace velq::shell
