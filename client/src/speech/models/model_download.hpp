// Model download: fetches the files of one sidecar kind that are missing from the app data
// folder, with up to three attempts per file (waits of 2 s and 4 s), and publishes
// ModelDownloadProgress events on the hub. Only one run per kind at a time (the manager's
// downloading flag); the kind's sidecar is stopped first. A file is written as "{name}.part"
// and renamed when complete, so a cut-off download never counts as present.
//
//   ModelDownloadDeps deps{.make_fetcher = make_curl_fetcher, .sleep = real_sleep};
//   TRY(download_ocr_model(hub, *ocr, paths, deps));
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "app_hub.hpp"
#include "base/result.hpp"
#include "speech/models/model_fetch.hpp"
#include "speech/models/model_files.hpp"
#include "speech/sidecar/sidecar_manager.hpp"

namespace velq {

struct ModelDownloadDeps {
  MakeModelFetcher make_fetcher;
  // The wait before a retry; a plain sleep unless a test records it.
  std::function<void(std::chrono::seconds)> sleep = [](std::chrono::seconds s) { std::this_thread::sleep_for(s); };
  std::string origin = std::string(kModelStorageOrigin);
};

inline constexpr int kDownloadAttempts = 3;

// Runs one download of the set for the manager of the same kind; blocks until done.
Result<void> download_models(const ModelSet& set, SidecarCore& state, AppHub& hub, const SpeechPaths& app,
                             const ModelDownloadDeps& deps);

Result<void> download_asr_model(AppHub& hub, AsrManager& state, const SpeechPaths& app, const ModelDownloadDeps& deps);
Result<void> download_ocr_model(AppHub& hub, OcrManager& state, const SpeechPaths& app, const ModelDownloadDeps& deps);

// "Not Found" for 404; "<unknown status code>" for codes without a standard phrase.
std::string_view http_reason_phrase(int status);

}  // namespace velq
