#include "msi_standin.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <libmsi.h>

#include "base/spawn.hpp"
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
  const bool ok = std::fread(head, 1, sizeof head, f) == sizeof head && std::memcmp(head, kSignature, 8) == 0;
  std::fclose(f);
  return ok;
}

// Sizes of the File table's rows; nothing when the database or the table cannot be read.
std::optional<std::vector<std::uint64_t>> file_sizes(const fs::path& p, std::string& why) {
  GError* err = nullptr;
  LibmsiDatabase* db = libmsi_database_new(p.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &err);
  if (!db) {
    why = err ? err->message : "not an installer database";
    if (err) g_error_free(err);
    return std::nullopt;
  }
  std::vector<std::uint64_t> sizes;
  LibmsiQuery* q = libmsi_query_new(db, "SELECT `FileSize` FROM `File`", &err);
  bool ok = q && libmsi_query_execute(q, nullptr, &err);
  while (ok) {
    LibmsiRecord* rec = libmsi_query_fetch(q, nullptr);
    if (!rec) break;
    const gint size = libmsi_record_get_int(rec, 1);
    sizes.push_back(size > 0 ? std::uint64_t(size) : 0);
    g_object_unref(rec);
  }
  if (!ok) why = err ? err->message : "File table unreadable";
  if (err) g_error_free(err);
  if (q) {
    libmsi_query_close(q, nullptr);
    g_object_unref(q);
  }
  g_object_unref(db);
  if (!ok) return std::nullopt;
  return sizes;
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
  for (ssize_t n; (n = ::read(out.get(), buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buf, std::size_t(n));
  }
  out.reset();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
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
  while (start <= rel.size()) {
    const std::size_t slash = rel.find('/', start);
    const std::string_view part = rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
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

InstallUiHandler MsiStandIn::set_external_ui(InstallUiHandler handler, std::uint32_t mask, void* context) {
  InstallUiHandler previous = handler_;
  handler_ = handler;
  mask_ = mask;
  context_ = context;
  return previous;
}

void MsiStandIn::send_progress(const std::string& text) {
  if (!handler_ || !(mask_ & INSTALLLOGMODE_PROGRESS)) return;
  std::u16string wide(text.begin(), text.end());
  handler_(context_, INSTALLMESSAGE_PROGRESS, wide.c_str());
}

ResultCode MsiStandIn::install_product(const fs::path& package, std::u16string_view) {
  last_error_.clear();
  if (!is_msi_database(package)) {
    last_error_ = "not a compound file";
    return kInstallPackageInvalid;
  }
  std::string why;
  const auto sizes = file_sizes(package, why);
  if (!sizes) {
    last_error_ = why;
    return kInstallPackageInvalid;
  }
  if (program_dir_.empty()) {
    last_error_ = "no program folder";
    return kInstallFailure;
  }
  std::uint64_t total = 0;
  for (auto s : *sizes) total += s;
  send_progress(fmt::format("1: 0 2: {} 3: 0 4: 0", total));

  // Names are checked before anything is written, so the tool cannot write outside the staging folder.
  const auto listing = run_tool({msiextract_.string(), "--list", package.string()}, why);
  if (!listing) {
    last_error_ = why;
    return kInstallFailure;
  }
  std::size_t start = 0;
  while (start < listing->size()) {
    std::size_t nl = listing->find('\n', start);
    if (nl == std::string::npos) nl = listing->size();
    const std::string_view line = std::string_view(*listing).substr(start, nl - start);
    if (!line.empty() && !confined(line)) {
      last_error_ = "package path leaves the program folder: " + std::string(line);
      return kInstallFailure;
    }
    start = nl + 1;
  }

  const fs::path dir = program_dir_.lexically_normal();
  const fs::path parent = dir.parent_path();
  std::string tmpl = (parent / ("." + dir.filename().string() + ".staging-XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) {
    last_error_ = os_error_text(errno);
    return kInstallFailure;
  }
  const fs::path staging = tmpl;
  auto fail = [&](std::string reason) {
    std::error_code ec;
    fs::remove_all(staging, ec);
    last_error_ = std::move(reason);
    return kInstallFailure;
  };

  if (!run_tool({msiextract_.string(), "-C", staging.string(), package.string()}, why)) return fail(why);
  // The package's own install folder (a single top folder) stands for the program folder.
  fs::path root = staging;
  while (true) {
    std::error_code ec;
    std::vector<fs::directory_entry> items;
    for (const auto& e : fs::directory_iterator(root, ec)) items.push_back(e);
    if (ec) return fail(ec.message());
    if (items.size() != 1 || !fs::is_directory(items[0].symlink_status())) break;
    root = items[0].path();
  }
  std::vector<StagedFile> files;
  if (!collect(root, files, why)) return fail(why);

  // Every destination is checked before the first file moves: folders on the way must be real folders
  // inside the program folder, never links out of it.
  for (const auto& f : files) {
    std::error_code ec;
    fs::path p = dir;
    for (const auto& part : f.rel.parent_path()) {
      p /= part;
      if (fs::is_symlink(p, ec)) return fail("link in the program folder: " + p.string());
    }
  }
  for (const auto& f : files) {
    const fs::path from = root / f.rel;
    const fs::path to = dir / f.rel;
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    if (ec) return fail(ec.message());
    // Installer databases carry no permission bits: keep those of the file being replaced.
    struct stat old{};
    if (::lstat(to.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::chmod(from.c_str(), old.st_mode & 07777);
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(os_error_text(errno));
    send_progress(fmt::format("1: 2 2: {} 3: 0", f.size));
  }
  std::error_code ec;
  fs::remove_all(staging, ec);
  return kInstallSuccess;
}

}  // namespace velq::updater
