// The updater's spine: the command line, the update sequence the worker runs, and the whole program
// (work directory, log, window, worker, finish with flag, clean-up, relaunch and exit code).
//
//   int main(int argc, char** argv) { return velq::updater::updater_main(argc, argv, production_steps()); }
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "download.hpp"
#include "installer.hpp"
#include "progress.hpp"

namespace velq::updater {

struct Args {
  std::uint32_t pid = 0;
  std::string program;  // the main program to start again; empty: nothing is started
  std::string url;
  std::string version;
  std::filesystem::path work_dir;
};

// An unsigned 32-bit decimal with an optional "+".
std::optional<std::uint32_t> parse_pid(std::string_view text);
// argv[1..5]; nothing when fewer are given or the pid is unusable. Further arguments are ignored.
std::optional<Args> parse_args(int argc, const char* const* argv);

// How the steps reach the outside; the program uses the defaults, test builds swap parts.
struct Steps {
  DownloadOptions download;
  // The installer for a run (given the arguments, for the program folder).
  std::function<std::unique_ptr<MsiApi>(const Args&)> installer;
  std::chrono::milliseconds pause{1500};
};

// The worker's body: download, extract, install; returns the result code and posts it to the window.
ResultCode run_update(const Args& args, ProgressState& state, const Steps& steps);

// Starts `program` with no arguments (its path alone), inheriting environment, directory and standard
// handles; does not wait.
Result<void> relaunch(const std::string& program);

// The whole program; returns the exit code.
int updater_main(int argc, const char* const* argv, const Steps& steps);

}  // namespace velq::updater
