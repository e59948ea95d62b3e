// Update hand-off: the command that prepares an update and asks the program to exit, and the exit-time
// step that starts the updater with its five arguments (pid, executable path, package address, version,
// work directory) without waiting for it.
//
//   // command exit_for_update:
//   TRY(velq::update::exit_for_update(app_version, velq::update::current_exe_path(), [&] { app.request_exit(0); }));
//   // exit-request handling, after the sidecars are killed:
//   velq::update::install_on_exit(app_version, velq::update::current_exe_path(), ::getpid());
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "update/update_check.hpp"

namespace velq::update {

// The running executable (/proc/self/exe).
Result<std::filesystem::path> current_exe_path();

// Checks that the updater lies beside `exe_path` (before any network access), runs the check again
// (forced, 10 s / 120 s), writes the hand-off files and calls `request_exit`.
// Errors: the executable-path error, "updater.exe 不存在，无法安装更新", "当前已是最新版本", or the
// check's and hand-off's own texts. Writes nothing to check_error.log.
Result<void> exit_for_update(std::string_view app_version, const Result<std::filesystem::path>& exe_path,
                             const std::function<void()>& request_exit, const UpdateEnv& env = {});

// When a hand-off is pending, starts the updater and returns at once. Never fails visibly; problems go to
// check_error.log (or standard error when there is no work directory). The package address is checked
// again, and a pending version that is not newer than `app_version` is not installed.
void install_on_exit(std::string_view app_version, const Result<std::filesystem::path>& exe_path, pid_t pid,
                     const UpdateEnv& env = {});

// Starts `program` with `args` (argv[1..]): every descriptor above 2 closed in the child, signal mask and
// SIGPIPE disposition reset, environment and working directory inherited. Does not wait and leaves
// SIGCHLD alone. Returns the child's pid.
Result<pid_t> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace velq::update
