/*
 * Moves staged files into a program folder as one transaction that can be undone after a failure
 * or a kill. apply_staged_files() checks every destination, writes a journal beside the program
 * folder, moves old files into a backup folder and new ones into place, then appends a commit
 * line. Whether that line is present decides what settle() does later: without it the moves are
 * rolled back, with it only the leftovers go. Recovery and installation both require the folder
 * lock, and the journal and backup must outlive a failed rollback, because the next attempt
 * depends on them.
 */
#include "install_journal.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/unique_fd.hpp"
#include "work_files.hpp"

namespace velq::updater {

namespace fs = std::filesystem;

namespace {

// read_journal() refuses any other first line, so changing this text makes journals already on
// disk unreadable.
constexpr const char* kJournalHeader = "velq-install-journal 1";

fs::path folder_of(const fs::path& program_dir) { return program_dir.lexically_normal().parent_path(); }
// A trailing slash leaves the last component empty, so the name is taken one level up: "/opt/app/"
// gives "app".
std::string name_of(const fs::path& program_dir) {
  fs::path n = program_dir.lexically_normal();
  if (n.filename().empty()) n = n.parent_path();
  return n.filename().string();
}

// Journal lines hold one path each: '%' and control bytes are written as %XX.
std::string escape(const std::string& s) {
  // A newline in a name would end the journal line early, and a bare '%' would be ambiguous when
  // read back: "a%b" becomes "a%25b". Spaces stay, since the reader splits at the first one only.
  std::string out;
  for (unsigned char c : s) {
    if (c == '%' || c < 0x20 || c == 0x7F)
      out += fmt::format("%{:02X}", c);
    else
      out += char(c);
  }
  return out;
}

// Accepts just the form escape() writes: two upper-case hex digits after each '%'. A lower-case
// digit or a cut-off pair such as "%2" gives nullopt, which the reader treats as damage.
std::optional<std::string> unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    unsigned v = 0;
    for (std::size_t k = 1; k <= 2; ++k) {
      const char c = s[i + k];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= unsigned(c - '0');
      else if (c >= 'A' && c <= 'F')
        v |= unsigned(c - 'A' + 10);
      else
        return std::nullopt;
    }
    out += char(v);
    i += 2;
  }
  return out;
}

// A created, renamed or removed name is durable only once its folder is synced. This is best
// effort: failures are ignored.
void sync_dir(const fs::path& dir) {
  const UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) (void)::fsync(fd.get());
}

// Uses lstat(), so a link whose target is gone still counts as present.
bool lexists(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

struct Journal {
  std::string backup;              // folder name beside the program folder
  std::vector<fs::path> new_dirs;  // created in this order
  struct Move {
    fs::path rel;
    bool replaces = false;
  };
  std::vector<Move> moves;
  // render() does not write this; it becomes true only when read_journal() finds the line that
  // mark_committed() appended.
  bool committed = false;
};

std::string render(const Journal& j) {
  std::string s = std::string(kJournalHeader) + "\n";
  s += "backup " + escape(j.backup) + "\n";
  for (const auto& d : j.new_dirs) s += "dir " + escape(d.string()) + "\n";
  for (const auto& m : j.moves) s += (m.replaces ? "replace " : "add ") + escape(m.rel.string()) + "\n";
  return s;
}

// A journal that cannot be read is an error: it may stand for files that are not back yet.
Result<std::optional<Journal>> read_journal(const fs::path& path) {
  std::string text;
  {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
      // No journal is the normal case and means nothing to recover, so it is an empty success
      // rather than an error.
      if (errno == ENOENT) return std::optional<Journal>();
      return Err("install journal unreadable: " + os_error_text(errno));
    }
    char buf[8192];
    for (ssize_t n; (n = ::read(fd.get(), buf, sizeof buf)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        return Err("install journal unreadable: " + os_error_text(errno));
      }
      text.append(buf, std::size_t(n));
    }
  }
  Journal j;
  std::size_t start = 0;
  bool header = false;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) break;  // a line cut short by a kill never counts
    const std::string_view line = std::string_view(text).substr(start, nl - start);
    start = nl + 1;
    if (!header) {
      if (line != kJournalHeader) return Err("install journal damaged: " + path.string());
      header = true;
      continue;
    }
    // This line carries no value, so it must be recognised before the split at a space, which
    // would call it damaged.
    if (line == "committed") {
      j.committed = true;
      continue;
    }
    const std::size_t sp = line.find(' ');
    if (sp == std::string_view::npos) return Err("install journal damaged: " + path.string());
    const std::string_view key = line.substr(0, sp);
    const auto value = unescape(line.substr(sp + 1));
    if (!value || value->empty()) return Err("install journal damaged: " + path.string());
    if (key == "backup")
      j.backup = *value;
    else if (key == "dir")
      j.new_dirs.emplace_back(*value);
    else if (key == "add")
      j.moves.push_back({*value, false});
    else if (key == "replace")
      j.moves.push_back({*value, true});
    else
      return Err("install journal damaged: " + path.string());
  }
  // settle() deletes this folder with all its contents, so it must be a plain name directly beside
  // the program folder.
  if (!header || j.backup.empty() || j.backup.find('/') != std::string::npos || j.backup == "." || j.backup == "..")
    return Err("install journal damaged: " + path.string());
  // Joining an absolute path would discard the program folder, and "a/../../b" normalises to
  // "../b", which lies outside it.
  for (const auto& m : j.moves)
    if (m.rel.is_absolute() || m.rel.lexically_normal().string().starts_with(".."))
      return Err("install journal damaged: " + path.string());
  return std::optional<Journal>(std::move(j));
}

Result<void> write_journal(const fs::path& path, const Journal& j) {
  // Written in full and synced under a temporary name, then renamed, so the real name never shows
  // a half-written journal.
  const fs::path tmp = path.string() + ".tmp";
  {
    const UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return Err("install journal not written: " + os_error_text(errno));
    if (!write_all(fd.get(), render(j)) || ::fsync(fd.get()) != 0) {
      // Saved first because unlink() may change errno.
      const int e = errno;
      ::unlink(tmp.c_str());
      return Err("install journal not written: " + os_error_text(e));
    }
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return Err("install journal not written: " + os_error_text(e));
  }
  // The journal's name must be durable before the caller starts moving files.
  sync_dir(path.parent_path());
  return {};
}

// This is the point of no return. If a kill cuts the line short, it has no newline, read_journal()
// ignores it and the install is rolled back. There is no O_CREAT: the journal must already exist.
Result<void> mark_committed(const fs::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return Err("install journal not written: " + os_error_text(errno));
  if (!write_all(fd.get(), "committed\n") || ::fsync(fd.get()) != 0)
    return Err("install journal not written: " + os_error_text(errno));
  return {};
}

// Puts every replaced file back and removes every new file and folder. Steps that fail are reported
// together; the journal and the backup stay so that a later run can try again.
Result<void> roll_back(const fs::path& program_dir, const Journal& j) {
  const fs::path backup = folder_of(program_dir) / j.backup;
  std::vector<std::string> failed;
  // Can be repeated after a partial run: a file already restored has no saved copy left, and a new
  // file already removed is simply absent.
  for (auto it = j.moves.rbegin(); it != j.moves.rend(); ++it) {
    const fs::path dest = program_dir / it->rel;
    if (it->replaces) {
      // rename() replaces the new file if it already stands there, so it need not be deleted
      // first.
      const fs::path saved = backup / it->rel;
      // Without a saved copy the old file was never moved aside and is still in place.
      if (lexists(saved) && ::rename(saved.c_str(), dest.c_str()) != 0)
        failed.push_back(fmt::format("{}: {}", it->rel.string(), os_error_text(errno)));
    } else if (lexists(dest) && ::unlink(dest.c_str()) != 0) {
      failed.push_back(fmt::format("{}: {}", it->rel.string(), os_error_text(errno)));
    }
  }
  // Folders were recorded parents first, so going backwards removes "a/b" before "a". rmdir()
  // takes only empty folders; one that has gained other files is reported.
  for (auto it = j.new_dirs.rbegin(); it != j.new_dirs.rend(); ++it) {
    const fs::path d = program_dir / *it;
    if (::rmdir(d.c_str()) != 0 && errno != ENOENT)
      failed.push_back(fmt::format("{}: {}", it->string(), os_error_text(errno)));
  }
  if (!failed.empty()) return Err(fmt::format("not restored: {}", fmt::join(failed, "; ")));
  return {};
}

void remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Ends a journal's transaction: rolled back unless committed; then its backup and the journal go.
Result<Recovery> settle(const fs::path& program_dir, const Journal& j) {
  const fs::path journal = journal_path(program_dir);
  Recovery outcome = Recovery::Completed;
  if (!j.committed) {
    // A failed rollback returns here, before the backup is deleted, since it may hold the only
    // copy of the old files.
    TRY(roll_back(program_dir, j));
    outcome = Recovery::RolledBack;
  }
  // The backup goes before the journal. A kill in between leaves a journal that can be settled
  // again without harm.
  remove_tree(folder_of(program_dir) / j.backup);
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT)
    return Err("install journal not removed: " + os_error_text(errno));
  sync_dir(folder_of(program_dir));
  return outcome;
}

void remove_orphans(const fs::path& program_dir) {
  // Safe to call only once no journal needs its backup. Staging folders go too, so recovery has to
  // run before new files are staged.
  const std::string staging = staging_prefix(program_dir), backup = backup_prefix(program_dir);
  const std::string tmp = journal_path(program_dir).filename().string() + ".tmp";
  std::error_code ec;
  // Collected first, so the folder is not changed while it is being iterated.
  std::vector<fs::path> doomed;
  for (const auto& e : fs::directory_iterator(folder_of(program_dir), ec)) {
    const std::string n = e.path().filename().string();
    if (n.starts_with(staging) || n.starts_with(backup) || n == tmp) doomed.push_back(e.path());
  }
  for (const auto& p : doomed) remove_tree(p);
}

}  // namespace

// For "/opt/app" this is "/opt/.app.install-journal".
fs::path journal_path(const fs::path& program_dir) {
  return folder_of(program_dir) / ("." + name_of(program_dir) + ".install-journal");
}
std::string staging_prefix(const fs::path& program_dir) { return "." + name_of(program_dir) + ".staging-"; }
std::string backup_prefix(const fs::path& program_dir) { return "." + name_of(program_dir) + ".backup-"; }

// Locks the parent, where the journal and backup live, so installs into two folders under one
// parent also exclude each other. It does not wait, and the lock lasts as long as the descriptor
// stays open.
Result<FolderLock> FolderLock::take(const fs::path& program_dir) {
  const fs::path parent = folder_of(program_dir);
  UniqueFd fd(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return Err("program folder's parent unusable: " + os_error_text(errno));
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // recover_interrupted_install() compares this exact text to report Busy, so both must change
    // together.
    if (errno == EWOULDBLOCK) return Err("another installation into this folder is running");
    return Err("program folder cannot be locked: " + os_error_text(errno));
  }
  return FolderLock(std::move(fd));
}

Result<Recovery> recover_locked(const FolderLock&, const fs::path& program_dir) {
  // An unreadable journal returns here, before remove_orphans() could delete the backup it refers
  // to.
  const auto journal = TRY(read_journal(journal_path(program_dir)));
  Recovery outcome = Recovery::Nothing;
  if (journal) outcome = TRY(settle(program_dir, *journal));
  remove_orphans(program_dir);
  return outcome;
}

Result<Recovery> recover_interrupted_install(const fs::path& program_dir) {
  auto lock = FolderLock::take(program_dir);
  if (!lock) {
    if (lock.error() == "another installation into this folder is running") return Recovery::Busy;
    return Err(lock.error());
  }
  return recover_locked(*lock, program_dir);
}

Result<void> apply_staged_files(const FolderLock&, const fs::path& program_dir, const fs::path& staging_root,
                                const std::vector<fs::path>& files, const RenameHook& hook,
                                const std::function<void(std::size_t file)>& on_moved) {
  // The plan: which files replace old ones, which folders are new. Nothing moves before every
  // destination has been checked.
  Journal j;
  std::vector<fs::path> seen_dirs;
  for (const auto& rel : files) {
    fs::path p = program_dir;
    fs::path rel_dir;
    // Checks each parent folder from the top down. Links are refused because a move through one
    // could land outside the program folder. For "a/b/x", missing folders are recorded as "a",
    // then "a/b", the order mkdir() needs.
    for (const auto& part : rel.parent_path()) {
      p /= part;
      rel_dir /= part;
      struct stat st {};
      if (::lstat(p.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) return Err("link in the program folder: " + p.string());
        if (!S_ISDIR(st.st_mode)) return Err("a file stands where a folder goes: " + p.string());
      } else if (errno == ENOENT) {
        if (std::find(j.new_dirs.begin(), j.new_dirs.end(), rel_dir) == j.new_dirs.end()) j.new_dirs.push_back(rel_dir);
      } else {
        return Err(fmt::format("{}: {}", p.string(), os_error_text(errno)));
      }
    }
    struct stat st {};
    const fs::path dest = program_dir / rel;
    const bool exists = ::lstat(dest.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return Err("a folder stands where a file goes: " + dest.string());
    // One entry per file, in the order of files, which lets on_moved pass the same index.
    j.moves.push_back({rel, exists});
  }

  std::string tmpl = (folder_of(program_dir) / (backup_prefix(program_dir) + "XXXXXX")).string();
  // mkdtemp() fills in the X's in place, so tmpl then holds the real name.
  if (!::mkdtemp(tmpl.data())) return Err("backup folder not created: " + os_error_text(errno));
  const fs::path backup = tmpl;
  j.backup = backup.filename().string();
  const fs::path journal = journal_path(program_dir);
  // Must be on disk before the first folder or move. If it fails, the program folder is still
  // untouched and only the empty backup has to go.
  if (auto w = write_journal(journal, j); !w) {
    remove_tree(backup);
    return w;
  }

  std::size_t index = 0;
  // The hook is asked before each rename with a running number. A replaced file takes two numbers
  // and an added one takes one, so a replace followed by an add uses 0, 1 and 2.
  auto step = [&](const fs::path& from, const fs::path& to) -> Result<void> {
    const bool go = !hook || hook(index);
    ++index;
    if (!go) return Err(fmt::format("{}: {}", to.string(), os_error_text(EIO)));
    if (::rename(from.c_str(), to.c_str()) != 0) return Err(fmt::format("{}: {}", to.string(), os_error_text(errno)));
    return {};
  };
  auto forward = [&]() -> Result<void> {
    for (const auto& d : j.new_dirs) {
      const fs::path p = program_dir / d;
      if (::mkdir(p.c_str(), 0755) != 0) return Err(fmt::format("{}: {}", p.string(), os_error_text(errno)));
    }
    for (std::size_t i = 0; i < j.moves.size(); ++i) {
      const auto& m = j.moves[i];
      const fs::path from = staging_root / m.rel, to = program_dir / m.rel;
      if (m.replaces) {
        // Installer databases carry no permission bits: keep those of the file being replaced.
        struct stat old {};
        // Set while the file is still staged, so it appears in place with its final mode.
        if (::lstat(to.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::chmod(from.c_str(), old.st_mode & 07777);
        std::error_code ec;
        fs::create_directories((backup / m.rel).parent_path(), ec);
        if (ec) return Err(fmt::format("{}: {}", backup.string(), ec.message()));
        // Until the next rename nothing stands at the destination; a kill here is covered because
        // the backup holds the old file.
        TRY(step(to, backup / m.rel));
      }
      TRY(step(from, to));
      if (on_moved) on_moved(i);
    }
    return mark_committed(journal);
  };
  if (auto r = forward(); !r) {
    // If this rollback fails as well, both messages are returned and the journal stays for a later
    // recovery.
    auto settled = settle(program_dir, j);
    if (!settled) return Err(r.error() + "; " + settled.error());
    return Err(r.error());
  }
  if (hook) (void)hook(index);  // committed: the answer no longer matters
  // Errors no longer count once committed: a later recovery finds the commit line and finishes the
  // cleanup.
  remove_tree(backup);
  (void)::unlink(journal.c_str());
  sync_dir(folder_of(program_dir));
  return {};
}

}  // namespace velq::updater
