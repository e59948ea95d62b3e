// Pixel operations on captured frames: cropping a BGRA buffer, encoding BGRA as JPEG (baseline,
// quality 75, no chroma subsampling) or RGBA PNG, encoding an RGB picture as a PNG without
// ancillary chunks, and the box-filter downscale of the vision picture.
//
//   auto jpeg = TRY(screen::encode_bgra(frame.data, frame.width, frame.height, ImageFormat::Jpeg));
//   auto part = screen::crop_bgra(frame.data, frame.width * 4, x0, y0, w, h);   // tight w*h*4 bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "game/screen/capture.hpp"

namespace velq::screen {

enum class ImageFormat { Jpeg, Png };

// PNG exactly for "png" and "image/png"; everything else (absent included) is JPEG.
ImageFormat select_format(const std::optional<std::string>& format);
// "png" or "jpeg".
const char* format_name(ImageFormat f);

// Copies height rows of width*4 bytes starting at stride*y0 + x0*4 into a tight buffer.
// The rectangle must lie inside the source, with width and height at least 1.
std::vector<std::uint8_t> crop_bgra(std::span<const std::uint8_t> src, std::size_t stride, std::uint32_t x0,
                                    std::uint32_t y0, std::uint32_t width, std::uint32_t height);

// BGRA rows (width*4 bytes each) to JPEG or RGBA PNG file bytes. Bytes past width*height*4 are ignored.
// Errors: "BGRA buffer too small: {} < {}", "Invalid image dimensions", "Encoding failed: {}".
Result<std::vector<std::uint8_t>> encode_bgra(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                              std::uint32_t height, ImageFormat format);

// JPEG of a frame view, read in place (rows at the view's stride, the fourth byte ignored).
// Errors: "Invalid image dimensions", "Encoding failed: {}".
Result<std::vector<std::uint8_t>> encode_jpeg_view(const FrameView& view);

// The sub-rectangle of a view (which must lie inside it), sharing its pixels.
FrameView sub_view(const FrameView& view, std::uint32_t x0, std::uint32_t y0, std::uint32_t width,
                   std::uint32_t height);

// An 8-bit RGB picture, rows of width*3 bytes.
struct RgbImage {
  std::vector<std::uint8_t> data;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// RGB PNG with only IHDR, IDAT and IEND; the error is libpng's own text.
Result<std::vector<std::uint8_t>> encode_png_rgb(const RgbImage& img);

// The edge limit of the vision picture: max_edge when it is within 320..2048, else 640.
std::uint32_t vision_edge_limit(std::optional<std::uint32_t> max_edge);

// The vision picture: unscaled RGB when the longer edge is at most `edge`, else a box-filter
// downscale so that the longer edge becomes `edge`, read straight from the BGRA frame.
// Error: "BGRA 帧数据不完整：{} < {}" for a zero size or a short buffer.
Result<RgbImage> vision_picture(const FrameView& frame, std::uint32_t edge);
Result<RgbImage> vision_picture(const BgraFrame& frame, std::uint32_t edge);

// The size cap of the vision PNG (6 MiB inclusive); the error is the text sent to the page.
Result<void> check_vision_png_size(std::size_t bytes);

}  // namespace velq::screen
