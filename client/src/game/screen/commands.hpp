// The screen-capture commands the pages call, plus the region capture used by the OCR path.
// Each call captures exactly one frame (capture_frame) and keeps nothing afterwards. Failures are
// the error texts the pages receive unchanged; no command answers with `success` false.
//
//   OJson r = TRY(screen::capture_screen(std::string("png")));      // {"success":true,"image_base64":...}
//   std::vector<std::uint8_t> jpeg = TRY(screen::capture_screen_raw(std::nullopt));  // binary reply body
//   screen::RegionJpeg region = TRY(screen::capture_region_jpeg(0.318, 0.53, 0.368, 0.337));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/result.hpp"
#include "game/screen/encode.hpp"

namespace velq::screen {

// The answer of capture_screen and capture_screen_region (no size for a whole-screen capture).
struct CaptureStatus {
  bool success = true;
  std::optional<std::string> image_base64;
  std::optional<std::uint32_t> width, height;
  std::optional<std::string> error;
  std::string format;
};
constexpr auto describe(const CaptureStatus*) {
  using record::field;
  using C = CaptureStatus;
  return record::fields<C>("CaptureStatus", field("success", &C::success), field("image_base64", &C::image_base64),
                           field("width", &C::width), field("height", &C::height), field("error", &C::error),
                           field("format", &C::format));
}

// The answer of capture_screen_for_vision.
struct VisionCapture {
  bool success = true;
  std::string image_base64;
  std::uint32_t width = 0, height = 0, src_width = 0, src_height = 0;
  std::uint64_t bytes = 0;
};
constexpr auto describe(const VisionCapture*) {
  using record::field;
  using V = VisionCapture;
  return record::fields<V>("VisionCapture", field("success", &V::success), field("image_base64", &V::image_base64),
                           field("width", &V::width), field("height", &V::height), field("src_width", &V::src_width),
                           field("src_height", &V::src_height), field("bytes", &V::bytes));
}

// A rectangle of the frame in pixels.
struct PixelRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};

// Fractions of a frame (x, w of its width; y, h of its height) to pixels: truncation toward zero
// with saturation (negative and NaN give 0), the origin kept inside the frame and the size cut at
// its right and bottom edges. Error: "crop region is empty".
Result<PixelRect> region_from_fractions(std::uint32_t frame_width, std::uint32_t frame_height, double x, double y,
                                        double w, double h);

// JPEG of one screen rectangle with its size in pixels.
struct RegionJpeg {
  std::vector<std::uint8_t> jpeg;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Captures the primary monitor and JPEG-encodes (baseline, quality 75, 4:4:4) the rectangle given
// in fractions of the frame: x and w of its width, y and h of its height (truncated to pixels,
// the origin kept inside the frame, the size cut at its edges). This is the region capture of the
// OCR command, which sends `jpeg` on and passes an error text on unchanged:
//   auto region = capture_region_jpeg(x, y, w, h);
//   if (!region) return Err(region.error());   // capture text, "crop region is empty" or "Encoding failed: ..."
//   send_to_ocr(region->jpeg);
// Synchronous; holds the capture lock while it reads and encodes the pixels (no frame copy).
Result<RegionJpeg> capture_region_jpeg(double x, double y, double w, double h);

// capture_frame, then encode_bgra of the whole frame.
Result<std::vector<std::uint8_t>> capture_and_encode(ImageFormat format);

// Command `capture_screen` {format?}: {success, image_base64, width: null, height: null, error: null, format}.
Result<OJson> capture_screen(const std::optional<std::string>& format);

// Command `capture_screen_raw` {format?}: the encoded picture as a binary reply body.
Result<std::vector<std::uint8_t>> capture_screen_raw(const std::optional<std::string>& format);

// Command `capture_screen_region` {x, y, w, h}: {success, image_base64, width, height, error: null, format: "jpeg"}.
Result<OJson> capture_screen_region(double x, double y, double w, double h);

// Command `capture_screen_for_vision` {maxEdge?}:
// {success, image_base64, width, height, src_width, src_height, bytes} with a downscaled RGB PNG.
Result<OJson> capture_screen_for_vision(std::optional<std::uint32_t> max_edge);

}  // namespace velq::screen
