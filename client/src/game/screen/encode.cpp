/*
 * Turns BGRA pixels in memory into JPEG or PNG bytes and shrinks frames into small RGB pictures.
 * JPEG requests, from a tight buffer or a strided view, end in one TurboJPEG helper that keeps its
 * compressor and output buffer per thread. Both PNG paths end in one libpng writer that appends to
 * a vector through a sink, which also carries libpng's error text back. The vision functions
 * chain: the edge limit feeds the downscale, its picture goes to the PNG encoder, and the size cap
 * applies to the encoded bytes.
 */
#include "game/screen/encode.hpp"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <new>

namespace velq::screen {

// The && binds tighter than ?:, so an absent format is never dereferenced and falls through to
// JPEG.
ImageFormat select_format(const std::optional<std::string>& format) {
  return format && (*format == "png" || *format == "image/png") ? ImageFormat::Png : ImageFormat::Jpeg;
}

const char* format_name(ImageFormat f) { return f == ImageFormat::Png ? "png" : "jpeg"; }

std::vector<std::uint8_t> crop_bgra(std::span<const std::uint8_t> src, std::size_t stride, std::uint32_t x0,
                                    std::uint32_t y0, std::uint32_t width, std::uint32_t height) {
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> out(row * height);
  // With stride 28, x0 = 1 and y0 = 1 the copy starts at byte 28 + 4 = 32. The source then
  // advances by stride and the output by row, which drops any padding.
  const std::uint8_t* from = src.data() + stride * y0 + static_cast<std::size_t>(x0) * 4;
  for (std::uint32_t y = 0; y < height; ++y) std::memcpy(out.data() + row * y, from + stride * y, row);
  return out;
}

namespace {

// One compressor and one output buffer per thread, reused across frames.
struct TjState {
  tjhandle handle = tjInitCompress();
  unsigned char* buf = nullptr;
  unsigned long cap = 0;
  ~TjState() {
    if (buf) tjFree(buf);
    if (handle) tjDestroy(handle);
  }
};

Result<std::vector<std::uint8_t>> encode_jpeg_bgrx(const std::uint8_t* px, std::uint32_t w, std::uint32_t h,
                                                   std::size_t stride) {
  thread_local TjState tj;
  if (!tj.handle) return Errf("Encoding failed: {}", tjGetErrorStr2(nullptr));
  constexpr auto kIntMax = static_cast<std::size_t>(std::numeric_limits<int>::max());
  // TurboJPEG takes int sizes. Dividing by 4 also keeps a row of w * 4 bytes within int, so w may
  // be at most 536870911.
  if (w > kIntMax / 4 || h > kIntMax || stride > kIntMax) return Err("Invalid image dimensions");
  // Goes in as the capacity of buf and comes back as the length of the JPEG. On a thread's first
  // call buf is null, so TurboJPEG allocates it.
  unsigned long size = tj.cap;
  int rc = tjCompress2(tj.handle, px, static_cast<int>(w), static_cast<int>(stride), static_cast<int>(h), TJPF_BGRX,
                       &tj.buf, &size, TJSAMP_444, 75, 0);
  // Runs before the error return because the call may have replaced buf even when it fails. A
  // small JPEG after a large one must not lower the recorded capacity, hence the max.
  if (tj.buf) tj.cap = std::max(tj.cap, size);
  if (rc != 0) return Errf("Encoding failed: {}", tjGetErrorStr2(tj.handle));
  // Copies size bytes, not cap: the buffer stays with the thread and the next frame overwrites it.
  return std::vector<std::uint8_t>(tj.buf, tj.buf + size);
}

// Handed to libpng as both its error pointer and its I/O pointer. The output vector is borrowed
// and must outlive the write.
struct PngSink {
  std::vector<std::uint8_t>* out;
  std::string error;
};

void png_on_error(png_structp p, png_const_charp msg) {
  // The message is stored before the jump, since libpng may not keep it afterwards. An error
  // handler must not return to libpng, so control goes back to the setjmp in write_png.
  static_cast<PngSink*>(png_get_error_ptr(p))->error = msg ? msg : "unknown error";
  png_longjmp(p, 1);
}
// Passing a handler that does nothing keeps libpng from printing warnings to stderr, its default.
void png_on_warning(png_structp, png_const_charp) {}

void png_on_write(png_structp p, png_bytep data, png_size_t n) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(p));
  try {
    sink->out->insert(sink->out->end(), data, data + n);
  } catch (const std::bad_alloc&) {
    png_error(p, "out of memory");
  }
}

// Writes a non-interlaced 8-bit PNG with libpng's default compression and filters and no
// ancillary chunks. No object with a destructor lives in this frame across the setjmp.
bool write_png(PngSink* sink, const std::uint8_t* rows, std::size_t stride, std::uint32_t w, std::uint32_t h,
               int color_type, bool bgr) {
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, png_on_error, png_on_warning);
  if (!p) {
    sink->error = "png_create_write_struct failed";
    return false;
  }
  png_infop info = png_create_info_struct(p);
  if (!info) {
    png_destroy_write_struct(&p, nullptr);
    sink->error = "png_create_info_struct failed";
    return false;
  }
  // Returns 0 when first reached and 1 after png_on_error jumps here. It must precede the libpng
  // calls below, which may all fail. p and info are not modified after it, so both can still be
  // freed.
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, &info);
    return false;
  }
  png_set_write_fn(p, sink, png_on_write, nullptr);
  png_set_IHDR(p, info, w, h, 8, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, info);
  // Affects the rows that follow, not the header: the input stays B, G, R while the file holds R,
  // G, B.
  if (bgr) png_set_bgr(p);
  for (std::uint32_t y = 0; y < h; ++y) png_write_row(p, rows + stride * y);
  png_write_end(p, nullptr);
  png_destroy_write_struct(&p, &info);
  return true;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_bgra(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                              std::uint32_t height, ImageFormat format) {
  std::size_t needed = 0;
  // Must come before the size comparison, because a wrapped product could look small enough to
  // pass.
  if (__builtin_mul_overflow(static_cast<std::size_t>(width) * 4, static_cast<std::size_t>(height), &needed))
    return Err("Invalid image dimensions");
  if (pixels.size() < needed) return Errf("BGRA buffer too small: {} < {}", pixels.size(), needed);
  if (format == ImageFormat::Jpeg)
    return encode_jpeg_bgrx(pixels.data(), width, height, static_cast<std::size_t>(width) * 4);
  // libpng swaps B and R on the way out, so the BGRA rows are written as RGBA without a copy.
  std::vector<std::uint8_t> out;
  PngSink sink{&out, {}};
  if (!write_png(&sink, pixels.data(), static_cast<std::size_t>(width) * 4, width, height, PNG_COLOR_TYPE_RGB_ALPHA,
                 true))
    return Errf("Encoding failed: {}", sink.error);
  return out;
}

// A view carries no buffer length, so the caller must guarantee that height rows at the given
// stride are readable.
Result<std::vector<std::uint8_t>> encode_jpeg_view(const FrameView& v) {
  return encode_jpeg_bgrx(v.data, v.width, v.height, v.stride);
}

FrameView sub_view(const FrameView& v, std::uint32_t x0, std::uint32_t y0, std::uint32_t width, std::uint32_t height) {
  // Keeps the parent's stride so that stepping down a row still lands in the same column. For
  // stride 7680, x0 = 960 and y0 = 540 the offset is 4147200 + 3840 bytes. The result is valid
  // only as long as the parent's pixels.
  return FrameView{v.data + v.stride * y0 + static_cast<std::size_t>(x0) * 4, width, height, v.stride};
}

Result<std::vector<std::uint8_t>> encode_png_rgb(const RgbImage& img) {
  std::vector<std::uint8_t> out;
  PngSink sink{&out, {}};
  if (img.data.size() < static_cast<std::size_t>(img.width) * 3 * img.height) return Err("RGB buffer too small");
  if (!write_png(&sink, img.data.data(), static_cast<std::size_t>(img.width) * 3, img.width, img.height,
                 PNG_COLOR_TYPE_RGB, false))
    return Err(sink.error);
  return out;
}

std::uint32_t vision_edge_limit(std::optional<std::uint32_t> max_edge) {
  // Out-of-range values are replaced, not clamped: 5000 gives 640, not 2048.
  return max_edge && *max_edge >= 320 && *max_edge <= 2048 ? *max_edge : 640;
}

namespace {

std::uint32_t round_to_u32(double v) {
  double r = std::round(v);  // halves away from zero
  // Written as a negated comparison so that NaN also yields 0. Together with the next test it
  // keeps the cast in range, as converting an out-of-range double is undefined.
  if (!(r > 0)) return 0;
  if (r >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(r);
}

}  // namespace

Result<RgbImage> vision_picture(const BgraFrame& frame, std::uint32_t edge) {
  const std::uint64_t needed = std::uint64_t{frame.width} * frame.height * 4;
  if (frame.width == 0 || frame.height == 0 || frame.data.size() < needed)
    return Errf("BGRA 帧数据不完整：{} < {}", frame.data.size(), needed);
  return vision_picture(FrameView{frame.data.data(), frame.width, frame.height, std::size_t{frame.width} * 4}, edge);
}

Result<RgbImage> vision_picture(const FrameView& frame, std::uint32_t edge) {
  const std::uint64_t W = frame.width, H = frame.height;
  if (W == 0 || H == 0 || !frame.data || frame.stride < W * 4)
    return Errf("BGRA 帧数据不完整：{} < {}", frame.data ? frame.stride * H : 0, W * H * 4);
  RgbImage out;
  const std::uint64_t L = std::max(W, H);
  // A frame that already fits is never enlarged; it is only repacked from four bytes to three per
  // pixel, with B and R swapped.
  if (L <= edge) {
    out.width = frame.width;
    out.height = frame.height;
    out.data.resize(W * H * 3);
    std::uint8_t* d = out.data.data();
    for (std::uint64_t y = 0; y < H; ++y) {
      const std::uint8_t* src = frame.data + y * frame.stride;
      for (std::uint64_t x = 0; x < W; ++x, d += 3, src += 4) {
        d[0] = src[2];
        d[1] = src[1];
        d[2] = src[0];
      }
    }
    return out;
  }
  const double s = static_cast<double>(edge) / static_cast<double>(L);
  // The minimum of 1 keeps very thin frames alive: 4000 x 1 at edge 640 scales the height to 0.16,
  // which rounds to 0.
  const std::uint64_t w2 = std::max<std::uint32_t>(1, round_to_u32(static_cast<double>(W) * s));
  const std::uint64_t h2 = std::max<std::uint32_t>(1, round_to_u32(static_cast<double>(H) * s));
  out.width = static_cast<std::uint32_t>(w2);
  out.height = static_cast<std::uint32_t>(h2);
  out.data.resize(w2 * h2 * 3);

  // Column boxes are the same for every output row.
  std::vector<std::uint32_t> col0(w2), col1(w2);
  for (std::uint64_t i = 0; i < w2; ++i) {
    // Integer bounds make neighbouring boxes meet without gaps or overlap. For 641 columns to 640,
    // box 0 is column 0 and box 639 covers columns 639 and 640.
    col0[i] = static_cast<std::uint32_t>(i * W / w2);
    col1[i] = static_cast<std::uint32_t>(std::max((i + 1) * W / w2, i * W / w2 + 1));
  }
  // Per output row: sum the box's source rows into per-column sums (B, G, R), then sum columns.
  std::vector<std::uint32_t> sums(W * 3);
  std::uint8_t* d = out.data.data();
  for (std::uint64_t j = 0; j < h2; ++j) {
    const std::uint64_t r0 = j * H / h2, r1 = std::max((j + 1) * H / h2, r0 + 1);
    // The sums are shared by all output rows, so they must be cleared before each one. A 32-bit
    // sum holds up to 16843009 rows of value 255.
    std::fill(sums.begin(), sums.end(), 0u);
    for (std::uint64_t r = r0; r < r1; ++r) {
      const std::uint8_t* row = frame.data + r * frame.stride;
      std::uint32_t* acc = sums.data();
      for (std::uint64_t x = 0; x < W; ++x, row += 4, acc += 3) {
        acc[0] += row[0];
        acc[1] += row[1];
        acc[2] += row[2];
      }
    }
    for (std::uint64_t i = 0; i < w2; ++i, d += 3) {
      std::uint64_t b = 0, g = 0, r = 0;
      for (std::uint32_t x = col0[i]; x < col1[i]; ++x) {
        b += sums[x * 3];
        g += sums[x * 3 + 1];
        r += sums[x * 3 + 2];
      }
      const std::uint64_t n = (r1 - r0) * (col1[i] - col0[i]);
      // Adding n / 2 rounds to nearest: a sum of 5 over 9 pixels gives (5 + 4) / 9 = 1. The sums
      // are in B, G, R order, so they are written in reverse.
      d[0] = static_cast<std::uint8_t>((r + n / 2) / n);
      d[1] = static_cast<std::uint8_t>((g + n / 2) / n);
      d[2] = static_cast<std::uint8_t>((b + n / 2) / n);
    }
  }
  return out;
}

Result<void> check_vision_png_size(std::size_t bytes) {
  constexpr std::size_t kCap = 6u * 1024 * 1024;
  // The limit itself passes; the first refused size is 6291457 bytes.
  if (bytes > kCap)
    return Errf("缩图后仍有 {:.1f}MB（{} 字节），超过 6MB 上限，本次不发图", static_cast<double>(bytes) / 1048576.0,
                bytes);
  return {};
}

}  // namespace velq::screen
