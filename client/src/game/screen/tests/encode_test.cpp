/*
 * Checks the pixel operations against known inputs, mostly by reading the encoded files back. A
 * small JPEG segment walker exposes the frame header and quantisation tables, libpng's simplified
 * reader returns PNG pixels, and some PNG header fields are read at fixed offsets. The downscale
 * is tested with hand-computed box averages and output sizes. Limits are probed on both sides of
 * their boundaries, and the error texts are compared literally where this code builds them.
 */
#include "game/screen/encode.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <limits>

#include "game/screen/tests/frames.hpp"

using namespace velq;
using namespace velq::screen;
using namespace velq::screen::testing;

namespace {

// What parse_jpeg finds before the scan data. The defaults stay in place when no frame header is
// met.
struct JpegInfo {
  bool baseline = false;
  int width = 0, height = 0;
  std::vector<int> sampling;          // per component, 0x11 = 1x1
  std::vector<std::vector<int>> dqt;  // tables in file order, zig-zag order
};

JpegInfo parse_jpeg(const std::vector<std::uint8_t>& j) {
  JpegInfo info;
  // Starts after the two-byte start-of-image marker, which has no length field.
  for (std::size_t at = 2; at + 4 <= j.size() && j[at] == 0xFF;) {
    const std::uint8_t m = j[at + 1];
    // Big-endian, and it counts its own two bytes but not the marker. That is why the payload is
    // len - 2 bytes and the step to the next segment is 2 + len.
    const std::size_t len = (j[at + 2] << 8) | j[at + 3];
    const std::uint8_t* seg = &j[at + 4];
    if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
      // Of the three frame headers accepted here only 0xC0 is baseline; 0xC1 is extended
      // sequential and 0xC2 progressive.
      info.baseline = m == 0xC0;
      info.height = (seg[1] << 8) | seg[2];
      info.width = (seg[3] << 8) | seg[4];
      // Components follow the count at seg[5], three bytes each: id, sampling, table number. The
      // sampling byte of component 1 is therefore seg[10].
      for (int c = 0; c < seg[5]; ++c) info.sampling.push_back(seg[6 + c * 3 + 1]);
    } else if (m == 0xDB) {
      // One segment may hold several tables, each an id byte plus 64 entries. A len of 67 gives
      // one table and 132 gives two. Tables with 8-bit entries are assumed.
      for (std::size_t o = 0; o + 65 <= len - 2; o += 65) info.dqt.emplace_back(seg + o + 1, seg + o + 65);
    } else if (m == 0xDA) {
      // Entropy-coded data follows the scan header and has no segment lengths, so the walk has to
      // stop here.
      break;
    }
    at += 2 + len;
  }
  return info;
}

// Decodes a PNG to RGBA with the simplified reader.
std::vector<std::uint8_t> decode_png_rgba(const std::vector<std::uint8_t>& png, std::uint32_t& w, std::uint32_t& h) {
  png_image img{};
  // The simplified API requires the version to be set before the read begins.
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, png.data(), png.size())) return {};
  // Set after the header is read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // whose result depends on it.
  img.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(img));
  // A row stride of 0 means tight rows. On failure w and h are left untouched, so callers that
  // start them at 0 notice through their size checks.
  if (!png_image_finish_read(&img, nullptr, out.data(), 0, nullptr)) return {};
  w = img.width;
  h = img.height;
  return out;
}

}  // namespace

TEST(SelectFormat, png_only_for_the_exact_lower_case_names) {
  struct Case {
    std::optional<std::string> in;
    ImageFormat want;
  };
  for (const Case& c : std::vector<Case>{{"png", ImageFormat::Png},
                                         {"image/png", ImageFormat::Png},
                                         {"PNG", ImageFormat::Jpeg},
                                         {"image/jpeg", ImageFormat::Jpeg},
                                         {"jpeg", ImageFormat::Jpeg},
                                         {"", ImageFormat::Jpeg},
                                         {std::nullopt, ImageFormat::Jpeg}})
    EXPECT_EQ(select_format(c.in), c.want) << c.in.value_or("<none>");
}

TEST(CropBgra, copies_the_rectangle_from_a_padded_source_into_tight_rows) {
  // 5 x 3 pixels with 8 bytes of padding per row; each byte holds its own offset.
  const std::size_t stride = 5 * 4 + 8;
  std::vector<std::uint8_t> src(stride * 3);
  // The source has 28 * 3 = 84 bytes, so each offset fits in a byte and is unique; a misplaced
  // copy cannot match by chance.
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i);
  auto out = crop_bgra(src, stride, 1, 1, 3, 2);
  ASSERT_EQ(out.size(), 3u * 2 * 4);
  // The first expected byte is at 1 * 28 + 4 = 32, the second row starts at 60, and the 8 padding
  // bytes never appear.
  for (std::size_t row = 0; row < 2; ++row)
    for (std::size_t b = 0; b < 12; ++b) EXPECT_EQ(out[row * 12 + b], src[(1 + row) * stride + 4 + b]);
}

TEST(EncodeBgra, jpeg_is_baseline_quality_75_without_chroma_subsampling) {
  BgraFrame f = gradient_frame(64, 48);
  auto jpeg = encode_bgra(f.data, f.width, f.height, ImageFormat::Jpeg);
  ASSERT_TRUE(jpeg) << jpeg.error();
  ASSERT_TRUE(starts_with(*jpeg, kJpegStart));
  JpegInfo info = parse_jpeg(*jpeg);
  EXPECT_TRUE(info.baseline);
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(info.height, 48);
  EXPECT_EQ(info.sampling, (std::vector<int>{0x11, 0x11, 0x11}));
  // Example tables scaled by (e * 50 + 50) / 100: luminance 16, 11 -> 8, 6; chrominance 17, 18 -> 9, 9.
  ASSERT_EQ(info.dqt.size(), 2u);
  // Quality 75 gives the scale 200 - 2 * 75 = 50. Division truncates: 11 * 50 + 50 = 600 gives 6,
  // and 18 * 50 + 50 = 950 gives 9.
  EXPECT_EQ(info.dqt[0][0], 8);
  EXPECT_EQ(info.dqt[0][1], 6);
  EXPECT_EQ(info.dqt[1][0], 9);
  EXPECT_EQ(info.dqt[1][1], 9);
}

TEST(EncodeBgra, jpeg_keeps_the_colours_of_bgra_input) {
  // A flat colour survives JPEG nearly exactly; B and R swapped would be far off.
  BgraFrame f{std::vector<std::uint8_t>(32 * 16 * 4), 32, 16};
  for (std::size_t i = 0; i < f.data.size(); i += 4) {
    f.data[i] = 40;       // B
    f.data[i + 1] = 230;  // G
    f.data[i + 2] = 240;  // R
    f.data[i + 3] = 0;    // alpha is dropped
  }
  auto jpeg = encode_bgra(f.data, f.width, f.height, ImageFormat::Jpeg);
  ASSERT_TRUE(jpeg);
  tjhandle d = tjInitDecompress();
  std::vector<std::uint8_t> rgb(32 * 16 * 3);
  ASSERT_EQ(tjDecompress2(d, jpeg->data(), jpeg->size(), rgb.data(), 32, 0, 16, TJPF_RGB, 0), 0);
  tjDestroy(d);
  // Three levels of tolerance cover the colour conversion and quantisation; swapped channels would
  // be off by 200.
  EXPECT_NEAR(rgb[0], 240, 3);
  EXPECT_NEAR(rgb[1], 230, 3);
  EXPECT_NEAR(rgb[2], 40, 3);
}

TEST(EncodeBgra, png_is_rgba_with_alpha_as_given_and_decodes_to_the_same_pixels) {
  BgraFrame f = gradient_frame(40, 30);
  // Differing from an opaque alpha, this value would reveal an encoder that forces alpha to 255.
  f.data[3] = 0x10;  // alpha of pixel 0 kept as captured
  auto png = encode_bgra(f.data, f.width, f.height, ImageFormat::Png);
  ASSERT_TRUE(png) << png.error();
  ASSERT_TRUE(starts_with(*png, kPngSignature));
  // IHDR data starts at byte 16 with width and height, 4 bytes each, then bit depth at 24, colour
  // type at 25 and interlace at 28.
  EXPECT_EQ((*png)[25], 6) << "colour type RGBA";
  EXPECT_EQ((*png)[28], 0) << "not interlaced";
  std::uint32_t w = 0, h = 0;
  auto rgba = decode_png_rgba(*png, w, h);
  ASSERT_EQ(w, 40u);
  ASSERT_EQ(h, 30u);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    // PNG is lossless, so the comparison is exact; only bytes 0 and 2 trade places.
    ASSERT_EQ(rgba[i], f.data[i + 2]) << i;
    ASSERT_EQ(rgba[i + 1], f.data[i + 1]) << i;
    ASSERT_EQ(rgba[i + 2], f.data[i]) << i;
    ASSERT_EQ(rgba[i + 3], f.data[i + 3]) << i;
  }
}

TEST(EncodeBgra, refuses_short_buffers_and_impossible_sizes_and_reports_encoder_errors) {
  // One byte short of the 400 that 10 x 10 pixels need.
  std::vector<std::uint8_t> px(10 * 10 * 4 - 1);
  EXPECT_EQ(encode_bgra(px, 10, 10, ImageFormat::Jpeg).error(), "BGRA buffer too small: 399 < 400");
  EXPECT_EQ(encode_bgra(px, 10, 10, ImageFormat::Png).error(), "BGRA buffer too small: 399 < 400");
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  // The byte count exceeds 64 bits, so the overflow check answers before the buffer size is
  // compared.
  EXPECT_EQ(encode_bgra(px, kMax, kMax, ImageFormat::Jpeg).error(), "Invalid image dimensions");
  // Bytes past width*height*4 are ignored; a size JPEG cannot hold is the encoder's own error.
  std::vector<std::uint8_t> wide(70000 * 4);
  // 70000 passes the int range check but does not fit JPEG's 16-bit width, so the refusal comes
  // from TurboJPEG. Only the prefix is compared, because the rest is the library's wording.
  auto e = encode_bgra(wide, 70000, 1, ImageFormat::Jpeg);
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().starts_with("Encoding failed: ")) << e.error();
  // 9 * 11 * 4 = 396, which leaves three unused bytes.
  EXPECT_TRUE(encode_bgra(px, 9, 11, ImageFormat::Jpeg)) << "399 bytes hold 9 x 11 pixels";
}

TEST(VisionEdgeLimit, replaces_values_outside_320_to_2048_with_640) {
  EXPECT_EQ(vision_edge_limit(std::nullopt), 640u);
  EXPECT_EQ(vision_edge_limit(100), 640u);
  EXPECT_EQ(vision_edge_limit(319), 640u);
  EXPECT_EQ(vision_edge_limit(320), 320u);
  EXPECT_EQ(vision_edge_limit(2048), 2048u);
  EXPECT_EQ(vision_edge_limit(2049), 640u);
  EXPECT_EQ(vision_edge_limit(5000), 640u);
}

TEST(VisionPicture, box_averages_with_rounding_from_bgra) {
  // 1920 x 1080 to a 640 edge: every output pixel averages a 3 x 3 box.
  BgraFrame f{std::vector<std::uint8_t>(1920u * 1080 * 4, 0), 1920, 1080};
  // Returns the address of the pixel's blue byte, so index 1 is green and 2 is red.
  auto at = [&](int x, int y) { return &f.data[(static_cast<std::size_t>(y) * 1920 + x) * 4]; };
  at(2, 2)[2] = 5;    // R: (5 + 4) / 9 = 1, truncation would give 0
  at(0, 0)[0] = 90;   // B: 90 / 9 = 10
  at(3, 0)[1] = 255;  // G of the second output pixel: (255 + 4) / 9 = 28
  // Output row 1 averages source rows 3 to 5, so this value must not leak into the first pixel.
  at(2, 3)[2] = 200;  // below the first box: belongs to output row 1
  auto pic = vision_picture(f, 640);
  ASSERT_TRUE(pic) << pic.error();
  EXPECT_EQ(pic->width, 640u);
  EXPECT_EQ(pic->height, 360u);
  const std::uint8_t* p0 = pic->data.data();
  EXPECT_EQ(p0[0], 1);
  EXPECT_EQ(p0[1], 0);
  EXPECT_EQ(p0[2], 10);
  // Index 4 is the second pixel's green: 3 bytes for the first pixel, plus 1.
  EXPECT_EQ(p0[4], 28);
  EXPECT_EQ(pic->data[640 * 3 + 0], 22) << "(200 + 4) / 9";
}

TEST(VisionPicture, output_sizes_follow_the_longer_edge) {
  struct Case {
    std::uint32_t w, h, edge, want_w, want_h;
  };
  // For 2560 x 1080 the scale is 0.25 and the height 270. The portrait case is limited by its
  // height. For 641 x 1 the height scales to about 0.998 and rounds to 1. The last case equals the
  // edge and is copied unscaled.
  for (const Case& c : std::vector<Case>{{1920, 1080, 640, 640, 360},
                                         {2560, 1080, 640, 640, 270},
                                         {1920, 1080, 2048, 1920, 1080},
                                         {1080, 1920, 640, 360, 640},
                                         {641, 1, 640, 640, 1},
                                         {640, 480, 640, 640, 480}}) {
    BgraFrame f = gradient_frame(c.w, c.h);
    auto pic = vision_picture(f, c.edge);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->width, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(pic->height, c.want_h) << c.w << "x" << c.h;
    EXPECT_EQ(pic->data.size(), static_cast<std::size_t>(c.want_w) * c.want_h * 3);
  }
  // Unscaled pixels are R, G, B from bytes 2, 1, 0.
  BgraFrame f = gradient_frame(8, 4);
  auto pic = vision_picture(f, 640);
  ASSERT_TRUE(pic);
  // Pixel x = 5, y = 2. The expected 7, 2, 5 stand in the frame as 5, 2, 7, so an unswapped copy
  // would fail on red and blue.
  EXPECT_EQ(pic->data[(2 * 8 + 5) * 3 + 0], 7);
  EXPECT_EQ(pic->data[(2 * 8 + 5) * 3 + 1], 2);
  EXPECT_EQ(pic->data[(2 * 8 + 5) * 3 + 2], 5);
}

TEST(VisionPicture, refuses_empty_and_short_frames) {
  // A zero side is refused by its own test, which is why the message can read 0 < 0.
  EXPECT_EQ(vision_picture(BgraFrame{{}, 0, 10}, 640).error(), "BGRA 帧数据不完整：0 < 0");
  EXPECT_EQ(vision_picture(BgraFrame{std::vector<std::uint8_t>(15), 2, 2}, 640).error(), "BGRA 帧数据不完整：15 < 16");
}

TEST(VisionPng, is_rgb_with_no_ancillary_chunks) {
  auto pic = vision_picture(gradient_frame(1280, 720), 640);
  ASSERT_TRUE(pic);
  auto png = encode_png_rgb(*pic);
  ASSERT_TRUE(png) << png.error();
  ASSERT_TRUE(starts_with(*png, kPngSignature));
  EXPECT_EQ((*png)[25], 2) << "colour type RGB";
  auto chunks = png_chunks(*png);
  // An assertion, not an expectation, since front, back and the loop bounds below rely on the
  // chunks being there.
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front(), "IHDR");
  EXPECT_EQ(chunks.back(), "IEND");
  // One or more IDAT chunks are accepted, because libpng may split the compressed data.
  for (std::size_t i = 1; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i], "IDAT");
  std::uint32_t w = 0, h = 0;
  auto rgba = decode_png_rgba(*png, w, h);
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 360u);
  ASSERT_EQ(rgba.size(), 640u * 360 * 4);
  // The same pixel, x = 20 and y = 10, at 4 bytes per pixel in the decoded data and 3 in the
  // source picture; offset 1 is green in both.
  EXPECT_EQ(rgba[(10 * 640 + 20) * 4 + 1], pic->data[(10 * 640 + 20) * 3 + 1]);
}

TEST(VisionPng, size_cap_allows_exactly_6_mib) {
  EXPECT_TRUE(check_vision_png_size(6291456));
  // One byte over still prints as 6.0MB after rounding to one decimal; the exact byte count beside
  // it shows the excess.
  EXPECT_EQ(check_vision_png_size(6291457).error(), "缩图后仍有 6.0MB（6291457 字节），超过 6MB 上限，本次不发图");
  EXPECT_EQ(check_vision_png_size(7340032).error(), "缩图后仍有 7.0MB（7340032 字节），超过 6MB 上限，本次不发图");
}
