/*
 * Installs a package by unpacking it with an external tool and moving the result into the program
 * folder as one journaled transaction. The package's database supplies the file sizes for the
 * progress total and the folder tables that locate the program folder's counterpart in the
 * unpacked tree. install_product first checks the database and the listed paths, then takes the
 * folder lock, recovers any earlier run, unpacks into a staging folder, collects the files and
 * applies them. Progress reaches the handler stored by set_external_ui, and a failure leaves its
 * reason in last_error_ and the log.
 */
#include "msi_standin.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <libmsi.h>

#include "base/spawn.hpp"
#include "install_journal.hpp"
#include "work_files.hpp"

namespace velq::updater {

namespace fs = std::filesystem;

namespace {

struct Failure {
  ResultCode code;
  std::string why;
};

bool is_msi_database(const fs::path& p) {
  static constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  unsigned char head[8] = {};
  FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return false;
  // A file shorter than eight bytes fails on the count, before the comparison matters.
  const bool ok = std::fread(head, 1, sizeof head, f) == sizeof head && std::memcmp(head, kSignature, 8) == 0;
  std::fclose(f);
  return ok;
}

// The installer database, read-only.
struct Database {
  // Owned reference, null until open succeeds. The destructor releases it, so a Database is handed
  // on by reference and not copied.
  LibmsiDatabase* db = nullptr;
  ~Database() {
    if (db) g_object_unref(db);
  }
  bool open(const fs::path& p, std::string& why) {
    GError* err = nullptr;
    db = libmsi_database_new(p.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &err);
    if (!db) why = err ? err->message : "not an installer database";
    if (err) g_error_free(err);
    return db != nullptr;
  }
  // Every row of a query, each column as text (integers in decimal); nothing when it cannot run.
  std::optional<std::vector<std::vector<std::string>>> rows(const char* sql, unsigned columns, std::string& why) {
    GError* err = nullptr;
    LibmsiQuery* q = libmsi_query_new(db, sql, &err);
    // A query that could not be created leaves q null and ok false, so the fetch loop is skipped
    // and the clean-up below still runs.
    bool ok = q && libmsi_query_execute(q, nullptr, &err);
    std::vector<std::vector<std::string>> out;
    while (ok) {
      LibmsiRecord* rec = libmsi_query_fetch(q, nullptr);
      if (!rec) break;
      auto& row = out.emplace_back();
      // Record fields are numbered from 1, while the row built here is indexed from 0. A null
      // field becomes an empty string, so a row has exactly `columns` entries and callers can
      // index it without checking.
      for (unsigned c = 1; c <= columns; ++c) {
        gchar* text = libmsi_record_get_string(rec, c);
        row.emplace_back(text ? text : "");
        g_free(text);
      }
      g_object_unref(rec);
    }
    if (!ok) why = err ? err->message : "table unreadable";
    if (err) g_error_free(err);
    if (q) {
      libmsi_query_close(q, nullptr);
      g_object_unref(q);
    }
    if (!ok) return std::nullopt;
    return out;
  }
};

// The long target name of a DefaultDir or FileName value ("short|long", "target:source").
std::string long_name(std::string v) {
  // The source half must go first: "TGT:SRC|Source" has to give "TGT", but looking for the bar
  // first would pick "Source". "APP|Application:SRC" becomes "APP|Application", then
  // "Application".
  if (const auto colon = v.find(':'); colon != std::string::npos) v.resize(colon);
  if (const auto bar = v.find('|'); bar != std::string::npos) v = v.substr(bar + 1);
  return v;
}

// Paths below the package's install folder ("app/bin/a.txt") of the files it holds, from the
// Directory, Component and File tables; empty when the package names no install folder.
std::vector<std::string> paths_below_install_folder(Database& db) {
  std::string why;
  const auto dirs = db.rows("SELECT `Directory`, `Directory_Parent`, `DefaultDir` FROM `Directory`", 3, why);
  const auto comps = db.rows("SELECT `Component`, `Directory_` FROM `Component`", 2, why);
  const auto files = db.rows("SELECT `Component_`, `FileName` FROM `File`", 2, why);
  // An unreadable table is not an error here: the empty answer makes install_root fall back to the
  // shape of the staging folder.
  if (!dirs || !comps || !files) return {};
  std::map<std::string, std::pair<std::string, std::string>> parent_and_name;
  for (const auto& r : *dirs) parent_and_name[r[0]] = {r[1], long_name(r[2])};
  std::string install;
  // The order of the identifiers is their priority; the first one present in the Directory table
  // is used.
  for (const char* id : {"INSTALLDIR", "INSTALLFOLDER", "APPLICATIONFOLDER", "APPDIR"})
    if (parent_and_name.contains(id)) {
      install = id;
      break;
    }
  if (install.empty()) return {};
  std::map<std::string, std::string> dir_of_component;
  for (const auto& r : *comps) dir_of_component[r[0]] = r[1];
  std::vector<std::string> out;
  for (const auto& f : *files) {
    const auto c = dir_of_component.find(f[0]);
    if (c == dir_of_component.end()) continue;
    // Names are gathered from the file upwards and joined in reverse below: {"a.txt", "bin",
    // "app"} becomes "app/bin/a.txt".
    std::vector<std::string> parts{long_name(f[1])};
    std::string d = c->second;
    bool below = false;
    // The step limit ends the walk if the parent links form a loop; such a file counts as not
    // below the install folder.
    for (int guard = 0; guard < 256 && !d.empty(); ++guard) {
      // Tested before the folder's name is added, so the install folder's own name stays out of
      // the path.
      if (d == install) {
        below = true;
        break;
      }
      const auto it = parent_and_name.find(d);
      if (it == parent_and_name.end()) break;
      // A "." or empty name means the directory adds no level of its own, so the walk goes on to
      // its parent without a path component.
      if (it->second.second != "." && !it->second.second.empty()) parts.push_back(it->second.second);
      d = it->second.first;
    }
    if (!below) continue;
    std::string path;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) path += (path.empty() ? "" : "/") + *it;
    out.push_back(path);
  }
  return out;
}

// The staging folder's counterpart of the program folder: the package's install folder, found by
// matching the files below it against the tool's listing; otherwise a single top folder (one level).
// It is never found by descending through folders that hold one child, which would flatten a program
// folder whose files all sit in one subfolder.
fs::path install_root(Database& db, const std::string& listing, const fs::path& staging) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < listing.size();) {
    std::size_t nl = listing.find('\n', start);
    if (nl == std::string::npos) nl = listing.size();
    // The views point into `listing`, which must stay unchanged while they are used. Empty lines
    // are dropped.
    if (nl > start) lines.push_back(std::string_view(listing).substr(start, nl - start));
    start = nl + 1;
  }
  auto below = paths_below_install_folder(db);
  // Longest first, because a long path tends to match fewer listed lines and so leaves fewer
  // prefixes to try.
  std::sort(below.begin(), below.end(), [](const auto& x, const auto& y) { return x.size() > y.size(); });
  auto listed = [&](const std::string& prefix, const std::string& rel) {
    const std::string want = prefix.empty() ? rel : prefix + "/" + rel;
    return std::find(lines.begin(), lines.end(), want) != lines.end();
  };
  // Every candidate place of the longest path; the one under which all the others are listed too.
  if (!below.empty()) {
    for (std::string_view line : lines) {
      const std::string& first = below.front();
      std::string prefix;
      if (line == first)
        prefix = "";
      else if (line.size() > first.size() && line.ends_with(first) && line[line.size() - first.size() - 1] == '/')
        prefix = std::string(line.substr(0, line.size() - first.size() - 1));
      else
        continue;
      if (std::all_of(below.begin(), below.end(), [&](const std::string& rel) { return listed(prefix, rel); }))
        return prefix.empty() ? staging : staging / prefix;
    }
  }
  std::error_code ec;
  std::vector<fs::directory_entry> items;
  for (const auto& e : fs::directory_iterator(staging, ec)) items.push_back(e);
  // symlink_status looks at the entry itself, so a single link to a folder is not taken as the
  // root.
  if (!ec && items.size() == 1 && fs::is_directory(items[0].symlink_status())) return items[0].path();
  return staging;
}

// Runs the tool without a shell; returns its standard output, or nothing when it fails.
std::optional<std::string> run_tool(const std::vector<std::string>& args, std::string& why) {
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  auto child = spawn(args[0], rest, {.in = Stdio::null, .out = Stdio::pipe, .search_path = true});
  if (!child) {
    why = fmt::format("{}: {}", args[0], os_error_text(child.error()));
    return std::nullopt;
  }
  const pid_t pid = child->pid;
  UniqueFd out = std::move(child->out);
  std::string text;
  char buf[4096];
  // The output is drained before waitpid: a tool that fills the pipe would block, and waiting for
  // it first would never end.
  for (ssize_t n; (n = ::read(out.get(), buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buf, std::size_t(n));
  }
  // Closed before waiting, so that after a read error a tool still writing gets a write failure
  // instead of blocking on a full pipe.
  out.reset();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal counts as failure too. The message shows the raw wait status, so exit code 1
  // appears as 256.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    why = fmt::format("{} failed (status {})", args[0], status);
    return std::nullopt;
  }
  return text;
}

// A relative path without "..", "." or empty components: it cannot leave the folder it is joined to.
bool confined(std::string_view rel) {
  if (rel.empty() || rel.front() == '/') return false;
  std::size_t start = 0;
  // The bound includes rel.size() so that a trailing slash is seen: for "a/" the second part
  // starts at 2, is empty and is refused.
  while (start <= rel.size()) {
    const std::size_t slash = rel.find('/', start);
    const std::string_view part =
        rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string_view::npos) return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

struct StagedFile {
  fs::path rel;
  std::uint64_t size = 0;
};

// Every regular file under `root`; symbolic links and special files are refused.
bool collect(const fs::path& root, std::vector<StagedFile>& files, std::string& why) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Takes the type of the entry itself, not of a link's target, so a link to a regular file or
    // folder is refused below.
    const auto st = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(st)) continue;
    if (!fs::is_regular_file(st)) {
      why = "package holds something other than files and folders: " + it->path().string();
      return false;
    }
    fs::path rel = it->path().lexically_relative(root);
    if (!confined(rel.generic_string())) {
      why = "path outside the staging folder: " + it->path().string();
      return false;
    }
    files.push_back({rel, std::uint64_t(fs::file_size(it->path(), ec))});
  }
  if (ec) {
    why = ec.message();
    return false;
  }
  return true;
}

}  // namespace

MsiStandIn::MsiStandIn(fs::path program_dir, fs::path msiextract)
    : program_dir_(std::move(program_dir)), msiextract_(std::move(msiextract)) {}

std::uint32_t MsiStandIn::set_internal_ui(std::uint32_t level) {
  const std::uint32_t previous = ui_level_;
  ui_level_ = level;
  return previous;
}

// Handler, mask and context are replaced together, since send_progress uses all three. The context
// is only stored, so the caller must keep it alive until it is replaced.
InstallUiHandler MsiStandIn::set_external_ui(InstallUiHandler handler, std::uint32_t mask, void* context) {
  InstallUiHandler previous = handler_;
  handler_ = handler;
  mask_ = mask;
  context_ = context;
  return previous;
}

void MsiStandIn::send_progress(const std::string& text) {
  if (!handler_ || !(mask_ & INSTALLLOGMODE_PROGRESS)) return;
  // Widens byte by byte, which is right only for ASCII; the texts sent from here consist of
  // digits, colons and spaces.
  std::u16string wide(text.begin(), text.end());
  handler_(context_, INSTALLMESSAGE_PROGRESS, wide.c_str());
}

ResultCode MsiStandIn::install_product(const fs::path& package, std::u16string_view) {
  last_error_.clear();
  // For failures before the staging folder exists. Once it has been created, `fail` below must be
  // used instead, as it also removes that folder.
  auto fail_with = [&](std::string reason, ResultCode code = kInstallFailure) {
    last_error_ = std::move(reason);
    if (log_) log_("安装失败: " + last_error_);
    return code;
  };
  if (!is_msi_database(package)) return fail_with("not a compound file", kInstallPackageInvalid);
  std::string why;
  Database db;
  if (!db.open(package, why)) return fail_with(why, kInstallPackageInvalid);
  const auto sizes = db.rows("SELECT `File`, `FileSize` FROM `File`", 2, why);
  if (!sizes) return fail_with(why, kInstallPackageInvalid);
  if (program_dir_.empty()) return fail_with("no program folder");
  std::uint64_t total = 0;
  for (const auto& r : *sizes) total += std::strtoull(r[1].c_str(), nullptr, 10);
  // Subtype 0 resets the handler's counters. Files of 300 and 700 bytes send a total of 1000;
  // after the first is moved, 30 % is done and the window shows 75 + 30 / 4 = 82.
  send_progress(fmt::format("1: 0 2: {} 3: 0 4: 0", total));

  // Names are checked before anything is written, so the tool cannot write outside the staging folder.
  const auto listing = run_tool({msiextract_.string(), "--list", package.string()}, why);
  if (!listing) return fail_with(why);
  for (std::size_t start = 0; start < listing->size();) {
    std::size_t nl = listing->find('\n', start);
    if (nl == std::string::npos) nl = listing->size();
    const std::string_view line = std::string_view(*listing).substr(start, nl - start);
    if (!line.empty() && !confined(line))
      return fail_with("package path leaves the program folder: " + std::string(line));
    start = nl + 1;
  }

  const fs::path dir = program_dir_.lexically_normal();
  // Held for the whole installation, so a recovery elsewhere never undoes it half-way.
  auto lock = FolderLock::take(dir);
  if (!lock) return fail_with(lock.error());
  // Must come before the staging folder is made, because recovery removes staging folders left
  // beside the program folder and would take the new one with them.
  if (auto r = recover_locked(*lock, dir); !r) return fail_with("earlier installation not recovered: " + r.error());

  std::string tmpl = (dir.parent_path() / (staging_prefix(dir) + "XXXXXX")).string();
  // mkdtemp writes the chosen name into tmpl, so the path is read from it only afterwards. The
  // folder sits beside the program folder so that files can be moved by rename.
  if (!::mkdtemp(tmpl.data())) return fail_with(os_error_text(errno));
  const fs::path staging = tmpl;
  auto fail = [&](std::string reason) {
    std::error_code ec;
    fs::remove_all(staging, ec);
    return fail_with(std::move(reason));
  };

  if (!run_tool({msiextract_.string(), "-C", staging.string(), package.string()}, why)) return fail(why);
  const fs::path root = install_root(db, *listing, staging);
  std::vector<StagedFile> files;
  // Checks what was really unpacked, in addition to the names the tool listed earlier.
  if (!collect(root, files, why)) return fail(why);

  std::vector<fs::path> rels;
  // Keeps the order of `files`, because on_moved gets an index into rels and uses it to look up
  // the size in `files`.
  for (const auto& f : files) rels.push_back(f.rel);
  auto on_moved = [&](std::size_t i) { send_progress(fmt::format("1: 2 2: {} 3: 0", files[i].size)); };
  if (auto r = apply_staged_files(*lock, dir, root, rels, rename_hook_, on_moved); !r) return fail(r.error());
  std::error_code ec;
  // The installation is already complete, so a failed removal is ignored; a later recovery clears
  // the leftover folder.
  fs::remove_all(staging, ec);
  return kInstallSuccess;
}

}  // namespace velq::updater
