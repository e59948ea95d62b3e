/*
 * Defines the files of the two model sets and finds out which are on disk. lookup_models picks the
 * first folder that holds a whole set; check_models turns its answer into a path or an error
 * naming the missing files, and model_statuses into a list with one entry per file. The search for
 * a folder goes by stat alone, so size and content play no part in it.
 */
#include "speech/models/model_files.hpp"

#include <sys/stat.h>

#include <array>
#include <system_error>

#include <fmt/ranges.h>

namespace velq {

// Each callback owns its path and returns a copy, so it can be called repeatedly and doesn't touch
// the disk.
SpeechPaths SpeechPaths::fixed(fs::path program, fs::path app_data, fs::path resources) {
  return SpeechPaths{
      .program_dir = [p = std::move(program)]() -> Result<fs::path> { return p; },
      .app_data_dir = [p = std::move(app_data)]() -> Result<fs::path> { return p; },
      .resource_dir = [p = std::move(resources)]() -> Result<fs::path> { return p; },
  };
}

// Linux keeps this link to the running executable, so the result doesn't depend on the working
// directory or argv[0].
Result<fs::path> current_program_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Err(ec.message());
  if (!exe.has_parent_path()) return Err("program path has no parent directory");
  return exe.parent_path();
}

namespace {

constexpr std::array<ModelFile, 2> kAsrFiles = {{
    {"model.int8.onnx", "/sense-voice-small/model.int8.onnx"},
    {"tokens.txt", "/sense-voice-small/tokens.txt"},
}};
constexpr std::array<ModelFile, 3> kOcrFiles = {{
    {"pp-ocrv6_medium_det.onnx", "/pp-ocrv6_medium_det.onnx"},
    {"pp-ocrv6_medium_rec.onnx", "/pp-ocrv6_medium_rec.onnx"},
    {"ppocrv6_dict.txt", "/ppocrv6_dict.txt"},
}};

// Follows symbolic links, so a dangling one counts as missing, as does a path that can't be
// reached.
bool has_metadata(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

bool holds_all(const ModelSet& set, const fs::path& dir) {
  for (const auto& f : set.files)
    if (!has_metadata(dir / f.file)) return false;
  return true;
}

}  // namespace

const ModelSet& asr_models() {
  static const ModelSet set{"asr", "asr-server", "asr-server.exe", "asr-models/sense-voice-small", kAsrFiles, true};
  return set;
}

const ModelSet& ocr_models() {
  static const ModelSet set{"ocr", "ocr-server", "ocr-server.exe", "ocr-models", kOcrFiles, false};
  return set;
}

// Adds no slash between the parts: each path starts with its own, so origin must end without one.
std::string model_url(const ModelFile& f, std::string_view origin) { return fmt::format("{}{}", origin, f.path); }

// A set that isn't found is no error: found stays empty. Only a base folder that can't be
// determined fails the call.
Result<ModelLookup> lookup_models(const ModelSet& set, const SpeechPaths& paths) {
  fs::path app_data = TRY(paths.app_data_dir());
  ModelLookup where{.app_dir = app_data / set.folder, .found = std::nullopt};
  std::vector<fs::path> candidates{where.app_dir};
  if (set.search_resources) {
    auto res = paths.resource_dir();
    if (!res) return Errf("获取资源目录失败: {}", res.error());
    candidates.push_back(*res / set.folder);
  }
  // The app data folder comes first, so a downloaded set is preferred to a bundled one. Files
  // split between the two folders don't add up to a set.
  for (auto& dir : candidates) {
    if (holds_all(set, dir)) {
      where.found = dir;
      break;
    }
  }
  return where;
}

std::vector<std::string_view> missing_files(const ModelSet& set, const fs::path& dir) {
  std::vector<std::string_view> out;
  for (const auto& f : set.files)
    if (!has_metadata(dir / f.file)) out.push_back(f.file);
  return out;
}

Result<fs::path> check_models(const ModelSet& set, const SpeechPaths& paths) {
  ModelLookup where = TRY(lookup_models(set, paths));
  if (where.found) return *where.found;
  // Lists what the app data folder lacks, since that is where a download puts the files.
  return Errf("{} 模型未下载（缺失: {}）。请前往设置页下载模型。", set.exe_label,
              fmt::join(missing_files(set, where.app_dir), ", "));
}

std::vector<ModelFileStatus> model_statuses(const ModelSet& set, const ModelLookup& where, std::string_view origin) {
  // Without a complete folder the statuses describe the app data folder, so a partial download
  // shows up file by file.
  const fs::path& dir = where.found ? *where.found : where.app_dir;
  std::vector<ModelFileStatus> out;
  for (const auto& f : set.files) {
    fs::path p = dir / f.file;
    std::error_code ec;
    bool exists = fs::exists(p, ec);
    std::uint64_t size = 0;
    // file_size resets ec on success, so an earlier error doesn't linger. A missing file keeps
    // size 0 instead of the error value file_size returns.
    if (auto n = fs::file_size(p, ec); !ec) size = n;
    out.push_back({std::string(f.file), model_url(f, origin), exists, size});
  }
  return out;
}

}  // namespace velq
