// OCR commands: plain functions over the OCR SidecarManager that the command table binds one to
// one. capture_and_ocr takes the region capture as a function, so the screen backend (or a test
// frame source) is supplied by the caller. check_ocr_model also reports whether the OCR engine's
// runtime library is installed.
//
//   std::string text = TRY(ocr_recognize(*ocr, paths, image_base64));
//   std::string text = TRY(capture_and_ocr(*ocr, paths, capture_region_jpeg, 0.1, 0.8, 0.2, 0.05));
//   Json ready = TRY(check_ocr_model(paths, OcrRuntimeSearch::standard(paths)));
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "speech/models/model_files.hpp"
#include "speech/sidecar/sidecar_manager.hpp"

namespace velq {

// Captures the rectangle (fractions of the primary monitor's frame, in the order x, y, w, h) as
// JPEG bytes, or fails with the capture's own text ("crop region is empty").
using CaptureRegionJpeg = std::function<Result<std::vector<std::uint8_t>>(double x, double y, double w, double h)>;

// Where the OCR runtime library may lie: beside the program ("app"), then the system copy.
struct OcrRuntimeSearch {
  std::optional<std::filesystem::path> app;     // candidate beside the program
  std::optional<std::filesystem::path> system;  // the system's copy
  // The program directory joined with the library's file name, and the library this build links.
  static OcrRuntimeSearch standard(const SpeechPaths& app);
};

inline constexpr std::string_view kOcrRuntimeMissing =
    "DirectML.dll 缺失，请重新安装最新版客户端或更新 Windows 与显卡驱动";

// Where the OCR runtime was found (keys in byte order, as always sent).
struct OcrRuntime {
  bool available = false;
  std::string message;
  std::optional<std::string> path;
  std::optional<std::string> source;  // "app" or "system"
  bool operator==(const OcrRuntime&) const = default;
};
constexpr auto describe(const OcrRuntime*) {
  using record::field;
  using R = OcrRuntime;
  return record::fields<R>("OcrRuntime", field("available", &R::available), field("message", &R::message),
                           field("path", &R::path), record::typed("source", &R::source, "'app' | 'system' | null"));
}

// The OCR models' and runtime's readiness (keys in byte order, as always sent).
struct OcrModelCheck {
  std::vector<ModelFileStatus> models;
  bool models_ready = false;
  bool ready = false;
  OcrRuntime runtime;
  bool runtime_ready = false;
};
constexpr auto describe(const OcrModelCheck*) {
  using record::field;
  using C = OcrModelCheck;
  return record::fields<C>("OcrModelCheck", field("models", &C::models), field("models_ready", &C::models_ready),
                           field("ready", &C::ready), field("runtime", &C::runtime),
                           field("runtime_ready", &C::runtime_ready));
}

// The first candidate that is a regular file (not a directory, not a symbolic link) with a length
// above zero.
OcrRuntime find_ocr_runtime(const OcrRuntimeSearch& search);

// Strict standard Base64 ("base64: {}" on a decoding error); the bytes go unchanged to the sidecar.
Result<std::string> ocr_recognize(OcrManager& state, const SpeechPaths& app, std::string_view image_base64);
Result<std::string> capture_and_ocr(OcrManager& state, const SpeechPaths& app, const CaptureRegionJpeg& capture,
                                    double x, double y, double w, double h);
Result<OcrModelCheck> check_ocr_model(const SpeechPaths& app, const OcrRuntimeSearch& runtime);

Result<void> start_ocr(OcrManager& state, const SpeechPaths& app);
SidecarStatus get_ocr_status(OcrManager& state);
void kill_ocr(OcrManager& state);

}  // namespace velq
