#include "shell/paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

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

Result<fs::path> private_runtime_dir(std::string_view identifier) {
  fs::path dir;
  if (const char* r = env_nonempty("XDG_RUNTIME_DIR")) {
    dir = fs::path(r) / identifier;
  } else {
    const char* t = env_nonempty("TMPDIR");
    dir = fs::path(t ? t : "/tmp") / (std::string(identifier) + "-" + std::to_string(::getuid()));
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return Errf("cannot create {}: {}", dir.string(), std::strerror(errno));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return Errf("cannot inspect {}: {}", dir.string(), std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return Errf("{} is not a directory", dir.string());
  if (st.st_uid != ::getuid()) return Errf("{} belongs to another user", dir.string());
  if ((st.st_mode & 077) != 0) return Errf("{} is open to other users", dir.string());
  return dir;
}

}  // namespace velq::shell
