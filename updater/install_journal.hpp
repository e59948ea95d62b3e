// Replacing a program folder's files as one transaction. The replaced files are renamed aside into a
// backup folder beside the program folder (same file system) before the new ones move in from the
// staging folder; a journal beside the program folder, written before the first move, lets any later
// run put the folder back as it was when a run stops half-way (a failure or a kill). So the program
// folder is always either wholly old or wholly new.
//
//   auto lock = TRY(FolderLock::take(program_dir));
//   TRY(recover_locked(lock, program_dir));
//   auto r = apply_staged_files(lock, program_dir, staging_root, {"tessarine", "lib/x.so"});
//   if (!r) { /* folder is wholly old again (or the journal keeps the rest for the next run) */ }
//   // at the start of the next run, or of the main program:
//   (void)recover_interrupted_install(program_dir);
//
// While a transaction or a recovery runs, the program folder is held with an exclusive flock, so a
// recovery never undoes an installation that is still moving files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace velq::updater {

// Called before each rename of the forward moves with its number (0, 1, ...); returning false makes
// that rename fail. Called once more, with the number of renames, after the moves are committed and
// before the clean-up (its answer is ignored there). Tests use it to stop a run at a chosen point.
using RenameHook = std::function<bool(std::size_t index)>;

// Names beside the program folder "<parent>/<name>": ".<name>.install-journal", ".<name>.backup-*",
// ".<name>.staging-*".
std::filesystem::path journal_path(const std::filesystem::path& program_dir);
std::string staging_prefix(const std::filesystem::path& program_dir);
std::string backup_prefix(const std::filesystem::path& program_dir);

// An exclusive hold on the folder that holds the program folder (an flock on its descriptor), taken for
// a whole installation and for every recovery. Released when destroyed, or by the kernel when the
// process dies.
class FolderLock {
 public:
  // Fails at once (no waiting) when another process holds it.
  static Result<FolderLock> take(const std::filesystem::path& program_dir);
  FolderLock(FolderLock&&) noexcept = default;
  FolderLock& operator=(FolderLock&&) = delete;

 private:
  explicit FolderLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Moves `files` (paths relative to `staging_root`) into `program_dir` as one transaction. A replaced
// file's permission bits go to its successor. On failure every replaced file is back, every new file
// and folder is gone, and the error says why (and what could not be restored, if anything).
Result<void> apply_staged_files(const FolderLock& lock, const std::filesystem::path& program_dir,
                                const std::filesystem::path& staging_root,
                                const std::vector<std::filesystem::path>& files, const RenameHook& hook = {},
                                const std::function<void(std::size_t file)>& on_moved = {});

enum class Recovery {
  Nothing,     // no journal was found
  RolledBack,  // an interrupted installation was undone
  Completed,   // an installation had finished its moves; only its clean-up was left
  Busy,        // another process holds the folder (an installation is running)
};

// Finishes or undoes an interrupted transaction and removes orphan staging and backup folders beside
// `program_dir`. Safe to call at every start; does nothing when nothing was left behind.
Result<Recovery> recover_interrupted_install(const std::filesystem::path& program_dir);
// The same under a lock the caller already holds (never Busy).
Result<Recovery> recover_locked(const FolderLock& lock, const std::filesystem::path& program_dir);

}  // namespace velq::updater
