// Model files of the recognition sidecars: the two file sets, where they are looked for (the app
// data directory, and for speech recognition also the resource directory), the check that runs
// before every sidecar start, and the per-file status the model-check commands report.
//
//   SpeechPaths paths = SpeechPaths::fixed(program_dir, app_data, resources);
//   std::filesystem::path dir = TRY(check_models(asr_models(), paths));   // or the "未下载" text
//   ModelLookup where = TRY(lookup_models(ocr_models(), paths));
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "settings.hpp"

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/result.hpp"

namespace velq {

namespace fs = std::filesystem;

// The folders the speech area needs, as the application shell resolves them. Each resolver
// returns the folder or the resolver's error text.
struct SpeechPaths {
  std::function<Result<fs::path>()> program_dir;  // directory of the main program's executable
  std::function<Result<fs::path>()> app_data_dir;
  std::function<Result<fs::path>()> resource_dir;

  static SpeechPaths fixed(fs::path program, fs::path app_data, fs::path resources);
};

// Directory of the running executable (from /proc/self/exe).
Result<fs::path> current_program_dir();

// HTTPS origin of the service's file storage that serves the model files.
inline constexpr std::string_view kModelStorageOrigin = "https://" VELQ_FILE_STORAGE_HOST;

struct ModelFile {
  std::string_view file;  // name in the model folder
  std::string_view path;  // path on the file storage
};

struct ModelSet {
  std::string_view kind;       // "asr" / "ocr": the name in progress events
  std::string_view sidecar;    // the sidecar's name: "asr-server"
  std::string_view exe_label;  // the executable as texts name it: "asr-server.exe"
  std::string_view folder;     // under the base directory
  std::span<const ModelFile> files;
  bool search_resources = false;  // also look under the resource directory
};

const ModelSet& asr_models();
const ModelSet& ocr_models();

std::string model_url(const ModelFile& f, std::string_view origin = kModelStorageOrigin);

struct ModelLookup {
  fs::path app_dir;               // the model folder under the app data directory
  std::optional<fs::path> found;  // first folder holding every file of the set
};
Result<ModelLookup> lookup_models(const ModelSet& set, const SpeechPaths& paths);

// The folder to start the sidecar from, or
// "{exe} 模型未下载（缺失: {files missing from the app data folder}）。请前往设置页下载模型。"
Result<fs::path> check_models(const ModelSet& set, const SpeechPaths& paths);

// Files of the set with no readable metadata in dir, in set order.
std::vector<std::string_view> missing_files(const ModelSet& set, const fs::path& dir);

struct ModelFileStatus {
  std::string file;
  std::string url;
  bool exists = false;
  std::uint64_t size = 0;
};
// Written with its keys in byte order, as the readiness checks have always sent them.
constexpr auto describe(const ModelFileStatus*) {
  using record::field;
  using S = ModelFileStatus;
  return record::fields<S>("ModelFileStatus", field("exists", &S::exists), field("file", &S::file),
                           field("size", &S::size), field("url", &S::url));
}
// One status per file of the set, for the found folder or else the app-data folder.
std::vector<ModelFileStatus> model_statuses(const ModelSet& set, const ModelLookup& where,
                                            std::string_view origin = kModelStorageOrigin);

}  // namespace velq
