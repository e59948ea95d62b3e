/*
 * Turns one captured frame into the encoded picture or JSON answer a page asks for. JPEG and
 * vision requests work on a view inside with_frame, while other formats take an owned copy through
 * capture_frame and encode that. Region requests first convert fractions to a pixel rectangle of
 * that same frame. Errors return early through TRY or Err, so a success record is built last.
 */
#include "game/screen/commands.hpp"

#include <algorithm>
#include <cmath>

#include "base/base64.hpp"

namespace velq::screen {
namespace {

// Truncation toward zero to u32 with saturation; negative and NaN give 0.
std::uint32_t trunc_u32(double v) {
  // Written as !(v > 0) so that NaN, for which v > 0 is false, also gives 0.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

OJson capture_result(const std::vector<std::uint8_t>& bytes, std::optional<std::uint32_t> width,
                     std::optional<std::uint32_t> height, ImageFormat format) {
  return record::write(CaptureStatus{.image_base64 = base64::encode(bytes),
                                     .width = width,
                                     .height = height,
                                     .format = std::string(format_name(format))});
}

}  // namespace

Result<PixelRect> region_from_fractions(std::uint32_t W, std::uint32_t H, double x, double y, double w, double h) {
  PixelRect r;
  // W - 1 would wrap for an empty frame, hence the test. With W = 1920, x = 1.0 gives 1920 and is
  // pulled back to 1919, leaving at most one column.
  r.x = std::min(W > 0 ? W - 1 : 0, trunc_u32(x * W));
  r.y = std::min(H > 0 ? H - 1 : 0, trunc_u32(y * H));
  // W - r.x cannot wrap, as r.x is below W, or 0 when W is 0. With W = 1920, x = 0.318 and w =
  // 0.368 give 610 and 706, within the 1310 left. A negative x becomes 0 without shortening the
  // width.
  r.width = std::min(W - r.x, trunc_u32(w * W));
  r.height = std::min(H - r.y, trunc_u32(h * H));
  if (r.width == 0 || r.height == 0) return Err("crop region is empty");
  return r;
}

// JPEG paths read the captured pixels in place (the encoder takes BGRX rows at any stride);
// the PNG path needs the opaque copy because it keeps the alpha channel.
Result<RegionJpeg> capture_region_jpeg(double x, double y, double w, double h) {
  return with_frame([&](const FrameView& v) -> Result<RegionJpeg> {
    PixelRect r = TRY(region_from_fractions(v.width, v.height, x, y, w, h));
    std::vector<std::uint8_t> jpeg = TRY(encode_jpeg_view(sub_view(v, r.x, r.y, r.width, r.height)));
    return RegionJpeg{std::move(jpeg), r.width, r.height};
  });
}

Result<std::vector<std::uint8_t>> capture_and_encode(ImageFormat format) {
  if (format == ImageFormat::Jpeg) return with_frame([](const FrameView& v) { return encode_jpeg_view(v); });
  BgraFrame f = TRY(capture_frame());
  return encode_bgra(f.data, f.width, f.height, format);
}

Result<OJson> capture_screen(const std::optional<std::string>& format) {
  ImageFormat fmt = select_format(format);
  std::vector<std::uint8_t> bytes = TRY(capture_and_encode(fmt));
  return capture_result(bytes, std::nullopt, std::nullopt, fmt);
}

Result<std::vector<std::uint8_t>> capture_screen_raw(const std::optional<std::string>& format) {
  return capture_and_encode(select_format(format));
}

Result<OJson> capture_screen_region(double x, double y, double w, double h) {
  RegionJpeg r = TRY(capture_region_jpeg(x, y, w, h));
  return capture_result(r.jpeg, r.width, r.height, ImageFormat::Jpeg);
}

Result<OJson> capture_screen_for_vision(std::optional<std::uint32_t> max_edge) {
  const std::uint32_t edge = vision_edge_limit(max_edge);
  std::uint32_t src_width = 0, src_height = 0;
  RgbImage pic = TRY(with_frame([&](const FrameView& v) {
    // The view ends with this call, so the frame's size is copied out here; the PNG is encoded
    // afterwards from pic, with the capture lock released.
    src_width = v.width;
    src_height = v.height;
    return vision_picture(v, edge);
  }));
  auto png = encode_png_rgb(pic);
  if (!png) return Errf("PNG 编码失败：{}", png.error());
  // The size checked is that of the PNG bytes, before base64 adds about a third.
  TRY(check_vision_png_size(png->size()));
  return record::write(VisionCapture{.image_base64 = base64::encode(*png),
                                     .width = pic.width,
                                     .height = pic.height,
                                     .src_width = src_width,
                                     .src_height = src_height,
                                     .bytes = static_cast<std::uint64_t>(png->size())});
}

}  // namespace velq::screen
