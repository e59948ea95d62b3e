/*
 * Tests the capture commands from fractional region to finished JPEG, PNG or JSON record, without
 * a real screen. The capture tests keep a scoped frame source with a known frame, or a fixed
 * failure, alive while they call the commands. Results are checked from outside: file signatures,
 * header sizes, decoded pixels and the key order of the records. Region arithmetic is tested
 * directly, since it needs no frame.
 */
#include "game/screen/commands.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>
#include <limits>

#include "base/base64.hpp"
#include "game/screen/tests/frames.hpp"

using namespace velq;
using namespace velq::screen;
using namespace velq::screen::testing;

namespace {

// Reads the header without decoding pixels. A failure yields -1 x -1, so a comparison with a real
// size fails visibly.
std::pair<int, int> jpeg_size(const std::vector<std::uint8_t>& jpeg) {
  tjhandle d = tjInitDecompress();
  int w = 0, h = 0, sub = 0, cs = 0;
  int rc = tjDecompressHeader3(d, jpeg.data(), jpeg.size(), &w, &h, &sub, &cs);
  tjDestroy(d);
  return rc == 0 ? std::pair{w, h} : std::pair{-1, -1};
}

// The value must be a JSON string of valid base64, because the decoded result is dereferenced
// directly.
std::vector<std::uint8_t> b64(const OJson& v) { return *base64::decode(v.get<std::string>()); }

// Collects keys in iteration order, so comparing with a list checks the order as well as the
// names.
std::vector<std::string> keys(const OJson& o) {
  std::vector<std::string> k;
  for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
  return k;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(RegionFromFractions, truncates_saturates_and_clamps_to_the_frame) {
  struct Case {
    double x, y, w, h;
    PixelRect want;
  };
  const std::vector<Case> cases = {
      {0.5, 0.5, 1.0, 1.0, {960, 540, 960, 540}},  // size cut at the right and bottom edges
      {1.0, 1.0, 1.0, 1.0, {1919, 1079, 1, 1}},    // origin kept inside the frame
      {-0.5, kNaN, 0.25, 0.5, {0, 0, 480, 540}},   // negative and NaN count as 0
      {0.318, 0.53, 0.368, 0.337, {610, 572, 706, 363}},
      {0.0, 0.0, 1e30, 1e30, {0, 0, 1920, 1080}},  // saturates instead of wrapping
  };
  for (const Case& c : cases) {
    auto r = region_from_fractions(1920, 1080, c.x, c.y, c.w, c.h);
    ASSERT_TRUE(r) << c.x << "," << c.y;
    EXPECT_EQ(*r, c.want) << c.x << "," << c.y << " -> " << r->x << "," << r->y << " " << r->width << "x" << r->height;
  }
  // A width of 0.0001 is 0.192 pixels and truncates to 0. Unlike an origin, which is pulled into
  // the frame, an empty size is an error.
  for (auto [w, h] : std::vector<std::pair<double, double>>{{0.0001, 0.5}, {0.5, 0.0}, {-1.0, 0.5}, {kNaN, 0.5}})
    EXPECT_EQ(region_from_fractions(1920, 1080, 1.0, 0.0, w, h).error(), "crop region is empty") << w << "," << h;
}

TEST(CaptureRegionJpeg, encodes_the_cropped_pixels) {
  // Left half red, right half blue: the right half's JPEG must come out blue.
  BgraFrame f{std::vector<std::uint8_t>(200u * 100 * 4), 200, 100};
  for (std::uint32_t y = 0; y < 100; ++y)
    for (std::uint32_t x = 0; x < 200; ++x) {
      std::uint8_t* p = &f.data[(y * 200 + x) * 4];
      // In BGRA, byte 2 is red and byte 0 is blue.
      p[x < 100 ? 2 : 0] = 255;
      p[3] = 255;
    }
  ScopedFrameSource src(std::make_shared<FixedFrameSource>(f));
  // On the 200 x 100 frame this is x 100, y 25, size 100 x 50, so the crop starts exactly at the
  // first blue column.
  auto r = capture_region_jpeg(0.5, 0.25, 0.5, 0.5);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->width, 100u);
  EXPECT_EQ(r->height, 50u);
  ASSERT_EQ(jpeg_size(r->jpeg), std::pair(100, 50));
  tjhandle d = tjInitDecompress();
  std::vector<std::uint8_t> rgb(100 * 50 * 3);
  // A pitch of 0 means tightly packed rows, here 100 * 3 bytes.
  ASSERT_EQ(tjDecompress2(d, r->jpeg.data(), r->jpeg.size(), rgb.data(), 100, 0, 50, TJPF_RGB, 0), 0);
  tjDestroy(d);
  // The first pixel's red and blue. The margins allow for JPEG loss, while swapped channels or the
  // wrong half would miss them by far.
  EXPECT_LT(rgb[0], 10);
  EXPECT_GT(rgb[2], 245);
}

TEST(CaptureCommands, format_selects_png_or_jpeg_and_the_record_keeps_its_key_order) {
  auto src = std::make_shared<FixedFrameSource>(gradient_frame(64, 32));
  ScopedFrameSource scope(src);
  struct Case {
    std::optional<std::string> format;
    const char* name;
  };
  // Upper-case "PNG" falls back to JPEG because the names are matched exactly.
  for (const Case& c : std::vector<Case>{
           {"png", "png"}, {"image/png", "png"}, {"PNG", "jpeg"}, {"image/jpeg", "jpeg"}, {std::nullopt, "jpeg"}}) {
    auto r = capture_screen(c.format);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(keys(*r), (std::vector<std::string>{"success", "image_base64", "width", "height", "error", "format"}));
    EXPECT_EQ((*r)["success"], true);
    // A full capture leaves the size null but keeps both keys in the record.
    EXPECT_TRUE((*r)["width"].is_null());
    EXPECT_TRUE((*r)["height"].is_null());
    EXPECT_TRUE((*r)["error"].is_null());
    EXPECT_EQ((*r)["format"], c.name);
    auto bytes = b64((*r)["image_base64"]);
    // The raw variant returns the file bytes themselves, so no base64 step is needed.
    auto raw = capture_screen_raw(c.format);
    ASSERT_TRUE(raw);
    if (std::string(c.name) == "png") {
      EXPECT_TRUE(starts_with(bytes, kPngSignature));
      EXPECT_TRUE(starts_with(*raw, kPngSignature));
    } else {
      EXPECT_TRUE(starts_with(bytes, kJpegStart));
      EXPECT_TRUE(starts_with(*raw, kJpegStart));
      EXPECT_EQ(jpeg_size(*raw), std::pair(64, 32));
    }
  }
  // Five formats, each captured once as a record and once raw.
  EXPECT_EQ(src->calls(), 10) << "one capture per call";
}

TEST(CaptureCommands, region_record_carries_the_region_size) {
  ScopedFrameSource src(std::make_shared<FixedFrameSource>(gradient_frame(1920, 1080)));
  auto r = capture_screen_region(0.5, 0.5, 1.0, 1.0);
  ASSERT_TRUE(r) << r.error();
  // Comparing dumped text checks that the sizes are JSON numbers and the error is null. The
  // requested full size is cut from (960, 540) to the 960 x 540 left in the frame.
  EXPECT_EQ(json::dump(OJson{{"w", (*r)["width"]}, {"h", (*r)["height"]}, {"f", (*r)["format"]}, {"e", (*r)["error"]}}),
            R"({"w":960,"h":540,"f":"jpeg","e":null})");
  EXPECT_EQ(jpeg_size(b64((*r)["image_base64"])), std::pair(960, 540));
  EXPECT_EQ(capture_screen_region(1.0, 0.0, 0.0001, 1.0).error(), "crop region is empty");
}

TEST(CaptureCommands, vision_downscales_to_the_edge_limit) {
  ScopedFrameSource src(std::make_shared<FixedFrameSource>(gradient_frame(1920, 1080)));
  struct Case {
    std::optional<std::uint32_t> max_edge;
    std::uint32_t w, h;
  };
  // An absent limit, 100 and 5000 all become 640, a third of 1920, so 1080 shrinks to 360. With
  // 2048 the frame already fits and stays unscaled.
  for (const Case& c : std::vector<Case>{
           {std::nullopt, 640, 360}, {100, 640, 360}, {5000, 640, 360}, {960, 960, 540}, {2048, 1920, 1080}}) {
    auto r = capture_screen_for_vision(c.max_edge);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(keys(*r), (std::vector<std::string>{"success", "image_base64", "width", "height", "src_width",
                                                  "src_height", "bytes"}));
    EXPECT_EQ((*r)["width"], c.w);
    EXPECT_EQ((*r)["height"], c.h);
    EXPECT_EQ((*r)["src_width"], 1920);
    EXPECT_EQ((*r)["src_height"], 1080);
    auto png = b64((*r)["image_base64"]);
    // Counts the PNG before base64, which would be about a third longer.
    EXPECT_EQ((*r)["bytes"], png.size());
    ASSERT_TRUE(starts_with(png, kPngSignature));
    EXPECT_EQ(png_chunks(png).front(), "IHDR");
    // The PNG width is big-endian at byte 16, after the 8-byte signature and the IHDR chunk's
    // length and type, 4 bytes each.
    const std::uint32_t iw = (png[16] << 24) | (png[17] << 16) | (png[18] << 8) | png[19];
    EXPECT_EQ(iw, c.w);
  }
}

TEST(CaptureCommands, capture_failures_reach_every_command_unchanged) {
  const std::string text = "XOpenDisplay failed: cannot open display \":99\"";
  ScopedFrameSource src(FixedFrameSource::failing(text));
  EXPECT_EQ(capture_screen(std::nullopt).error(), text);
  EXPECT_EQ(capture_screen_raw(std::string("png")).error(), text);
  // The region covers the whole frame, so the expected error can only come from the capture, not
  // from the region check.
  EXPECT_EQ(capture_screen_region(0, 0, 1, 1).error(), text);
  EXPECT_EQ(capture_region_jpeg(0, 0, 1, 1).error(), text);
  EXPECT_EQ(capture_screen_for_vision(std::nullopt).error(), text);
}
