/*
 * Lists the numeric directories under the process root and gathers names from each one's cmdline,
 * exe link and, failing both, comm. Processes may exit during the walk, so a failed read just
 * contributes no name.
 */
#include "game/detect/process_list.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <string_view>

namespace velq::game {

namespace {

// The limit is tested before each read, so the result can exceed it by up to one buffer: a limit
// of 64 may still return 4096 bytes. Errors end the reading and keep what was read.
std::string read_small_file(const std::string& path, std::size_t limit) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  while (out.size() < limit) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string basename_any(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

std::vector<std::string> ProcProcessList::executable_names() const {
  std::vector<std::string> names;
  DIR* dir = ::opendir(root_.c_str());
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir)) {
    std::string_view pid(e->d_name);
    bool numeric = !pid.empty();
    for (char c : pid) numeric = numeric && std::isdigit(static_cast<unsigned char>(c));
    if (!numeric) continue;
    const std::string base = root_ + "/" + std::string(pid);

    bool any = false;
    // argv[0]: everything up to the first NUL of cmdline.
    const std::string cmdline = read_small_file(base + "/cmdline", 64 * 1024);
    // Without a NUL, find gives npos and substr keeps the whole text.
    const std::string argv0 = basename_any(std::string_view(cmdline).substr(0, cmdline.find('\0')));
    if (!argv0.empty()) {
      names.push_back(argv0);
      any = true;
    }

    char link[4096];
    // readlink adds no terminator, so the target's length comes from n.
    const ssize_t n = ::readlink((base + "/exe").c_str(), link, sizeof link);
    if (n > 0) {
      std::string_view target(link, static_cast<std::size_t>(n));
      // Linux appends this mark when the running executable's file has been unlinked; left in
      // place, it would spoil the name match.
      constexpr std::string_view kDeleted = " (deleted)";
      if (target.ends_with(kDeleted)) target.remove_suffix(kDeleted.size());
      std::string exe = basename_any(target);
      if (!exe.empty()) {
        // Skips a repeat within one process only; several processes may still yield the same name.
        if (exe != argv0) names.push_back(std::move(exe));
        any = true;
      }
    }

    if (!any) {
      std::string comm = read_small_file(base + "/comm", 64);
      while (!comm.empty() && comm.back() == '\n') comm.pop_back();
      if (!comm.empty()) names.push_back(std::move(comm));
    }
  }
  ::closedir(dir);
  return names;
}

}  // namespace velq::game
