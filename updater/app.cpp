#include "app.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "base/spawn.hpp"
#include "install_journal.hpp"
#include "progress_window.hpp"
#include "work_files.hpp"
#include "zip_reader.hpp"

namespace velq::updater {

namespace fs = std::filesystem;

std::optional<std::uint32_t> parse_pid(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + std::uint64_t(c - '0');
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return std::uint32_t(v);
}

std::optional<Args> parse_args(int argc, const char* const* argv) {
  if (argc < 6) return std::nullopt;
  auto pid = parse_pid(argv[1]);
  if (!pid) return std::nullopt;
  return Args{*pid, argv[2], argv[3], argv[4], fs::path(argv[5])};
}

ResultCode run_update(const Args& args, ProgressState& state, const Steps& steps) {
  const fs::path zip = args.work_dir / kZipFile;
  const fs::path msi = args.work_dir / kMsiFile;
  ResultCode result = kInstallFailure;
  [&] {
    state.set_stage(UpdateStage::Downloading);
    post_repaint();
    if (auto r = download_package(args.url, zip, state, steps.download); !r) {
      append_log(args.work_dir, "下载更新包失败: " + r.error());
      state.set_stage(UpdateStage::Failed);
      post_repaint();
      return;
    }
    state.set_stage(UpdateStage::Extracting);
    post_repaint();
    if (auto r = extract_installer(zip, msi, state); !r) {
      append_log(args.work_dir, "解压更新包失败: " + r.error());
      state.set_stage(UpdateStage::Failed);
      post_repaint();
      return;
    }
    state.set_percent(75);
    post_repaint();
    state.set_stage(UpdateStage::Preparing);
    post_repaint();
    std::unique_ptr<MsiApi> installer = steps.installer ? steps.installer(args) : nullptr;
    if (!installer) {
      state.set_stage(UpdateStage::Failed);
      post_repaint();
      return;
    }
    result = install_package(args.pid, msi, state, *installer, steps.pause);
  }();
  if (!install_succeeded(result)) append_log(args.work_dir, fmt::format("更新未完成，退出码: {}", result));
  post_finished(result);
  return result;
}

Result<void> relaunch(const std::string& program) {
  // Its own session, so it does not end with whatever session started the updater.
  auto child = spawn(program, {}, {.new_session = true});
  if (!child) return Err(os_error_text(child.error()));
  return {};
}

namespace {

// mkdir -p with private folders; failures are left for the later steps to meet.
void create_work_dir(const fs::path& dir) {
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (partial == partial.root_path()) continue;
    (void)::mkdir(partial.c_str(), 0700);
  }
}

}  // namespace

namespace {

// Flag, clean-up and restart of the main program; returns the exit code.
int finish(const Args& args, ResultCode result) {
  if (install_succeeded(result)) {
    remove_package_files(args.work_dir);
    (void)::unlink((args.work_dir / kFlagFile).c_str());
  } else {
    write_failed_flag(args.work_dir);
    remove_package_files(args.work_dir);
  }
  if (!args.program.empty()) {
    // A folder whose rollback could not finish is tried once more; a half-updated program is never started.
    const fs::path program_dir = fs::path(args.program).parent_path();
    std::error_code ec;
    if (fs::exists(fs::symlink_status(journal_path(program_dir), ec))) {
      if (auto r = recover_interrupted_install(program_dir); !r) {
        append_log(args.work_dir, "恢复中断的安装失败: " + r.error());
        return 1;
      }
    }
    if (auto r = relaunch(args.program); !r) {
      append_log(args.work_dir, "启动应用失败: " + r.error());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int updater_main(int argc, const char* const* argv, const Steps& steps) {
  const auto args = parse_args(argc, argv);
  if (!args) return 1;

  create_work_dir(args->work_dir);
  (void)::unlink((args->work_dir / kLogFile).c_str());
  // An earlier run stopped half-way through its file moves is finished or undone first.
  if (!args->program.empty()) {
    if (auto r = recover_interrupted_install(fs::path(args->program).parent_path()); !r)
      append_log(args->work_dir, "恢复中断的安装失败: " + r.error());
  }

  ResultCode result = kInstallFailure;
  {
    ProgressState state(args->version);
    ProgressWindow window;
    if (window.create(state)) {
      state.scale = window.scale();
      publish(&state, &window);
      std::thread worker;
      // Without a display only the window is gone: the worker finishes, then the run ends as usual
      // (the window's toolkit objects are left to the process exit).
      ProgressWindow::on_display_lost([&] {
        unpublish();
        if (worker.joinable()) worker.join();
        std::_Exit(finish(*args, result));
      });
      try {
        worker = std::thread([&] {
          try {
            result = run_update(*args, state, steps);
          } catch (...) {
            result = kInstallFailure;
            post_finished(result);
          }
        });
      } catch (const std::system_error&) {
        // No worker: the run fails, and the window closes itself after showing it.
        state.set_stage(UpdateStage::Failed);
        post_finished(kInstallFailure);
      }
      window.show();
      window.run();
      if (worker.joinable()) worker.join();
      ProgressWindow::on_display_lost({});
      unpublish();
    }
  }
  return finish(*args, result);
}

}  // namespace velq::updater
