/*
 * Forwards the speech and OCR commands to their sidecar managers and builds the readiness reports.
 * Recognition calls first turn their input into bytes, from a raw body, Base64 text or a screen
 * capture, and pass these to the manager's request; an input error returns before the sidecar is
 * involved. The readiness checks use no manager: they look at files on disk.
 */
#include <sys/stat.h>

#include "base/base64.hpp"
#include "speech/recognition/asr_commands.hpp"
#include "speech/recognition/ocr_commands.hpp"

namespace velq {

Result<std::string> asr_recognize(AsrManager& state, const SpeechPaths& app, const CommandBody& body) {
  const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&body);
  if (!bytes) return Err("expected raw bytes");
  return asr_recognize_bytes(state, app, *bytes);
}

Result<std::string> asr_recognize_bytes(AsrManager& state, const SpeechPaths& app,
                                        std::span<const std::uint8_t> audio) {
  return state.request(app, audio);
}

Result<AsrModelCheck> check_asr_model(const SpeechPaths& app) {
  // A set that is not found is still a success with ready false; only a failed lookup returns an
  // error.
  ModelLookup where = TRY(lookup_models(asr_models(), app));
  return AsrModelCheck{.models = model_statuses(asr_models(), where), .ready = where.found.has_value()};
}

Result<void> start_asr(AsrManager& state, const SpeechPaths& app) { return state.start(app); }
SidecarStatus get_asr_status(AsrManager& state) { return state.status(); }
void kill_asr(AsrManager& state) { state.kill(); }

OcrRuntimeSearch OcrRuntimeSearch::standard(const SpeechPaths& app) {
  OcrRuntimeSearch s;
  // Calling an empty std::function would throw, so it is tested first. If the resolver fails, app
  // stays empty and the search goes on with the system copy alone.
  if (app.program_dir)
    if (auto dir = app.program_dir()) s.app = *dir / VELQ_OCR_RUNTIME_NAME;
  s.system = std::filesystem::path(VELQ_OCR_RUNTIME_SYSTEM);
  return s;
}

OcrRuntime find_ocr_runtime(const OcrRuntimeSearch& search) {
  std::pair<const char*, const std::optional<std::filesystem::path>*> candidates[] = {{"app", &search.app},
                                                                                      {"system", &search.system}};
  for (auto [source, path] : candidates) {
    // path points to the optional, so this skips a candidate that was not set.
    if (!*path) continue;
    struct stat st;
    // lstat does not follow links, so a symbolic link fails the regular-file test even when its
    // target is a valid library.
    if (::lstat((*path)->c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
      return OcrRuntime{.available = true, .message = "", .path = (*path)->string(), .source = source};
  }
  return OcrRuntime{.available = false, .message = std::string(kOcrRuntimeMissing)};
}

Result<std::string> ocr_recognize(OcrManager& state, const SpeechPaths& app, std::string_view image_base64) {
  auto image = base64::decode(image_base64);
  if (!image) return Errf("base64: {}", image.error());
  return state.request(app, *image);
}

Result<std::string> capture_and_ocr(OcrManager& state, const SpeechPaths& app, const CaptureRegionJpeg& capture,
                                    double x, double y, double w, double h) {
  // A failed capture returns its own text unchanged, without the prefix that Base64 errors get.
  std::vector<std::uint8_t> jpeg = TRY(capture(x, y, w, h));
  return state.request(app, jpeg);
}

Result<OcrModelCheck> check_ocr_model(const SpeechPaths& app, const OcrRuntimeSearch& runtime) {
  ModelLookup where = TRY(lookup_models(ocr_models(), app));
  OcrModelCheck c{.models = model_statuses(ocr_models(), where), .models_ready = where.found.has_value()};
  c.runtime = find_ocr_runtime(runtime);
  c.runtime_ready = c.runtime.available;
  // With all models present but no runtime library, models_ready is true and ready is false, and
  // runtime.message holds the text to show.
  c.ready = c.models_ready && c.runtime_ready;
  return c;
}

Result<void> start_ocr(OcrManager& state, const SpeechPaths& app) { return state.start(app); }
SidecarStatus get_ocr_status(OcrManager& state) { return state.status(); }
void kill_ocr(OcrManager& state) { state.kill(); }

}  // namespace velq
