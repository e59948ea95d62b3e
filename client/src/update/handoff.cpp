/*
 * Passes an update from the running program to a separate updater in two steps joined by files in
 * the work directory. exit_for_update looks for a newer version, writes those files and asks for
 * the exit; install_on_exit reads them back, checks the address again and starts the updater. Both
 * steps look for the updater beside the executable, so neither can go on when that path is
 * unknown.
 */
#include "update/handoff.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "base/spawn.hpp"
#include "base/unicode.hpp"
#include "update/files.hpp"

namespace velq::update {

namespace fs = std::filesystem;

Result<fs::path> current_exe_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Errf("{} (os error {})", ec.message(), ec.value());
  return p;
}

Result<void> exit_for_update(std::string_view app_version, const Result<fs::path>& exe_path,
                             const std::function<void()>& request_exit, const UpdateEnv& env) {
  using namespace std::chrono_literals;
  if (!exe_path) return Err(exe_path.error());
  if (!exists_at(exe_path->parent_path() / kUpdaterName)) return Err("updater.exe 不存在，无法安装更新");
  auto info = TRY(fetch_update_info(app_version, 10s, 120s, true, env));
  if (!info) return Err("当前已是最新版本");
  const fs::path dir = TRY(update_work_dir());
  // Must succeed before the exit is requested, because install_on_exit learns of the update only
  // from these files.
  TRY(write_update_handoff(dir, *info, env.file_storage_host, env.storage_port));
  if (request_exit) request_exit();
  return {};
}

void install_on_exit(std::string_view app_version, const Result<fs::path>& exe_path, pid_t pid, const UpdateEnv& env) {
  auto dir = update_work_dir();
  if (!dir) {
    std::fprintf(stderr, "[update] 获取更新目录失败: %s\n", dir.error().c_str());
    return;
  }
  auto url_text = read_file_nofollow(*dir / kUrlFile);
  if (!url_text) return;
  const std::string url(unicode::trim(*url_text));
  // An address file with nothing but whitespace counts as no pending update, just like a file that
  // cannot be read, and neither is logged.
  if (url.empty()) return;
  if (!exe_path) {
    write_check_error("install-on-exit: 获取主程序路径失败: " + exe_path.error());
    return;
  }
  const fs::path updater = exe_path->parent_path() / kUpdaterName;
  if (!exists_at(updater)) {
    write_check_error("install-on-exit: updater.exe 不存在，跳过更新");
    return;
  }
  // The file could have been written by anyone who can write the directory: check the address again.
  if (auto ok = check_package_address(url, env.file_storage_host, env.storage_port); !ok) {
    write_check_error("install-on-exit: " + ok.error());
    return;
  }
  std::string version(app_version);
  if (auto v = read_file_nofollow(*dir / kVersionFile)) {
    version = std::string(unicode::trim(*v));
    // A hand-off left from an older run must not replace a newer installation.
    if (!version_newer(version, app_version)) {
      write_check_error(
          fmt::format("install-on-exit: 待安装版本 {} 不高于当前版本 {}，跳过更新", version, app_version));
      return;
    }
  }
  auto child = spawn_detached(updater, {std::to_string(pid), path_text(*exe_path), url, version, path_text(*dir)});
  if (!child) write_check_error("install-on-exit: 启动 updater 失败: " + child.error());
}

Result<pid_t> spawn_detached(const fs::path& program, const std::vector<std::string>& args) {
  // Nothing of ours (sockets, locks, databases, pipes) may leak into the updater.
  auto child = spawn(program.native(), args);
  // The error here is an errno number, so it is turned into the same text form the file helpers
  // use.
  if (!child) return Err(os_error_text(child.error()));
  return child->pid;
}

}  // namespace velq::update
