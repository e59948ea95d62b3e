// ocr-server: text recognition over the frame protocol, on Tesseract (chi_sim + eng).
// Usage: ocr-server --det-model FILE --rec-model FILE --dict-path FILE
// The model files must be an ONNX model each and a text dictionary; the recognition itself runs on
// Tesseract's own data. Requests are encoded images (JPEG, PNG, ...); replies carry the text.
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/unicode.hpp"
#include "server_common.hpp"

using namespace velq;

namespace {

bool is_cjk(char32_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// Tesseract separates CJK characters with blanks; drop those and trim the whole text.
std::string tidy(std::string_view raw) {
  std::vector<char32_t> cps;
  for (std::size_t i = 0; i < raw.size();) cps.push_back(unicode::decode_at(raw, i));
  std::string out;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] == U' ' && i > 0 && i + 1 < cps.size() && is_cjk(cps[i - 1]) && is_cjk(cps[i + 1])) continue;
    unicode::append_utf8(out, cps[i]);
  }
  return std::string(unicode::trim(out));
}

}  // namespace

int main(int argc, char** argv) {
  // Tesseract's OpenMP team meets at a barrier many times per text line; beside busy processes
  // each meeting waits for a starved, spinning thread, and one capture region took over a minute.
  // One thread reads a region as fast. The runtime reads its limit when it loads, so the program
  // starts itself again with the limit set (unless the caller chose one).
  // (The resolved path keeps the process name.)
  if (!std::getenv("OMP_THREAD_LIMIT")) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0 && ::setenv("OMP_THREAD_LIMIT", "1", 1) == 0) {
      self[n] = '\0';
      ::execv(self, argv);
    }
  }
  auto args = sidecar::parse_args(argc, argv, {"det-model", "rec-model", "dict-path"});
  if (!args) {
    std::fprintf(stderr, "%s\n", args.error().c_str());
    return 2;
  }
  for (auto ok : {sidecar::check_onnx_model(args->at("det-model")), sidecar::check_onnx_model(args->at("rec-model")),
                  sidecar::check_text_file(args->at("dict-path"))}) {
    if (!ok) {
      std::fprintf(stderr, "%s\n", ok.error().c_str());
      return 2;
    }
  }

  auto api = std::make_unique<tesseract::TessBaseAPI>();
  if (api->Init(nullptr, "chi_sim+eng") != 0) {
    std::fprintf(stderr, "tesseract init failed (chi_sim+eng)\n");
    return 1;
  }
  api->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
  std::fprintf(stderr, "tesseract %s loaded\n", tesseract::TessBaseAPI::Version());

  OJson startup{{"ready", true},
                {"engine", "tesseract"},
                {"version", tesseract::TessBaseAPI::Version()},
                {"languages", "chi_sim+eng"}};
  int rc = sidecar::serve(startup, [&](std::span<const std::uint8_t> image) -> Result<std::string> {
    Pix* pix = pixReadMem(image.data(), image.size());
    if (!pix) return Err("image decode failed");
    api->SetImage(pix);
    char* text = api->GetUTF8Text();
    std::string out = text ? tidy(text) : std::string();
    delete[] text;
    api->Clear();
    pixDestroy(&pix);
    return out;
  });
  api->End();
  return rc;
}
