/*
 * Checks the marker detector from its single conditions up to the whole command. Colour limits and
 * derived thresholds are compared with fixed values; whole frames are drawn on a Canvas, analysed
 * and read back from the JSON report. Expected coordinates are relative to the crop, so a shape
 * drawn at screen x 1700, y 100 on a 1920 x 1080 frame shows up at 644, 88. The last test replaces
 * real captures with fixed frame sources.
 */
#include "game/valorant/marker.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "game/valorant/tests/marker_fixtures.hpp"

using namespace velq;
using namespace velq::valorant;
using velq::valorant::testing::Canvas;

namespace {

// Lists the keys in iteration order, so comparing the result checks both order and presence.
std::vector<std::string> keys(const OJson& o) {
  std::vector<std::string> k;
  for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
  return k;
}

}  // namespace

TEST(MarkerYellow, boundaries_of_each_condition) {
  struct Case {
    int r, g, b;
    bool yellow;
  };
  // Each failing row breaks just one condition, by one step, so a shifted limit shows: B = 130
  // leaves G - B at 55, B = 131 at 54.
  for (const Case& c : std::vector<Case>{{185, 185, 130, true},
                                         {185, 185, 131, false},  // G - B must exceed 54
                                         {184, 200, 100, false},
                                         {200, 184, 100, false},  // R, G above 184
                                         {215, 185, 100, true},
                                         {216, 185, 100, false},  // R - G within 30
                                         {185, 215, 100, true},
                                         {185, 216, 100, false},
                                         {230, 230, 169, true},
                                         {230, 230, 170, false}})  // B at most 169
    EXPECT_EQ(is_marker_yellow(c.r, c.g, c.b), c.yellow) << c.r << "," << c.g << "," << c.b;
}

TEST(MarkerGeometry, crop_limits_and_thresholds_follow_the_screen_and_band_height) {
  EXPECT_EQ(marker_crop(1920, 1080), (CropRegion{1056, 12, 864, 658}));
  // 0.45 * 2 truncates to 0 columns, while a width of 3 gives 1.35 and so one column.
  EXPECT_EQ(marker_crop(2, 2).width, 0u);
  EXPECT_EQ(marker_crop(3, 2), (CropRegion{1, 0, 1, 1}));
  EXPECT_EQ(band_limits(1080), (BandLimits{25, 49}));
  EXPECT_EQ(band_limits(1440), (BandLimits{33, 65}));
  EXPECT_EQ(band_limits(200), (BandLimits{6, 9}));
  // Values in field order: column, peak, search, box_min, clear, span_min, span_max, hollow_limit.
  // Only the last is unrounded.
  EXPECT_EQ(band_thresholds(28), (BandThresholds{10, 24, 70, 25, 14, 34, 98, 7.0}));
  // At this height the minimums take over: column 2 becomes 4, peak 5 becomes 6 and box_min 5
  // becomes 6.
  EXPECT_EQ(band_thresholds(6), (BandThresholds{4, 6, 15, 6, 3, 7, 21, 1.5}));
}

// Each case draws a 1920 x 1080 screen (crop origin 1056, 12) unless it says otherwise, and
// checks the band count, the accepted row count and the listed keys of one band.
TEST(MarkerDetector, judges_synthetic_frames) {
  struct Case {
    const char* name;
    std::function<void(Canvas&)> draw;
    std::size_t bands, rows, band;
    OJson want;
    std::uint32_t w = 1920, h = 1080;
  };
  const std::string no_box = "箭头两侧都没有盒子（左 {}px / 右 {}px，需一侧 ≥ 25px）";
  // In the first case the arrow's runs fall by 2 from 28 and stay at 10 or more for columns 644 to
  // 653. The box ends at column 683, 29 past column 654, so x1 is 653 + 29 = 682 and the span 39.
  // Pixels are 210 for the arrow plus 136 for the outline.
  const std::vector<Case> cases = {
      {"kill", [](Canvas& c) { c.marker(1700, 100, 28, true); }, 1, 1, 0,
       OJson::parse(R"({"y0":88,"y1":115,"height":28,"accepted":true,"event":"kill","x0":644,"x1":682,
                        "span_width":39,"aspect":1.39,"hollow":0.641,"arrow_peak":28,"arrow_cols":10,
                        "margin_right":181,"pixels":346})")},
      {"death", [](Canvas& c) { c.marker(1700, 100, 28, false); }, 1, 1, 0,
       OJson::parse(R"({"event":"death","x0":606,"x1":644,"span_width":39,"aspect":1.39,"hollow":0.641,
                        "arrow_peak":28,"arrow_cols":10,"margin_right":219,"pixels":346})")},
      {"three rows at the feed pitch, last one read",
       [](Canvas& c) {
         // The pitch of 39 rows is 0.0361 * 1080 rounded; the 11 empty rows between markers keep
         // the bands apart.
         c.marker(1700, 100, 28, true);
         c.marker(1700, 139, 28, false);
         c.marker(1650, 178, 28, true);
       },
       3, 3, 2, OJson::parse(R"({"y0":166,"y1":193,"event":"kill","x0":594})")},
      {"boxes on both sides",
       [](Canvas& c) {
         // Four empty columns separate each box from the arrow, one more than the extent bridges,
         // so both sides count as clear and as boxed. The shared centre column makes the arrows 2
         // * 210 - 28 = 392 pixels.
         c.marker(1700, 100, 28, true);
         c.marker(1700, 100, 28, false);
       },
       1, 0, 0,
       OJson{{"accepted", false},
             {"reason", "两侧都有盒子状黄区（左 29px / 右 29px），方向不明"},
             {"pixels", 392 + 272}}},
      {"boxes on both sides, close enough for the extent to run into them",
       [](Canvas& c) {
         // With three empty columns the extent walks on into the box and reaches 28, above the
         // limit of 14. Neither side is clear then, so the reason is the one for no box.
         c.marker(1700, 100, 28, true, 22, 16, 3);
         c.marker(1700, 100, 28, false, 22, 16, 3);
       },
       1, 0, 0, OJson{{"reason", "箭头两侧都没有盒子（左 28px / 右 28px，需一侧 ≥ 25px）"}}},
      {"arrow alone", [](Canvas& c) { c.marker(1700, 100, 28, true, 0); }, 1, 0, 0,
       OJson{{"reason", "箭头两侧都没有盒子（左 0px / 右 3px，需一侧 ≥ 25px）"}, {"pixels", 210}}},
      {"arrow beside a solid block", [](Canvas& c) { c.marker(1700, 100, 28, true, 22, 16, 4, 16); }, 1, 0, 0,
       OJson{{"reason", "空心度 0.18 < 0.3（是实心色块，不是方框轮廓）"}, {"pixels", 210 + 22 * 16}}},
      {"solid block alone", [](Canvas& c) { c.rect(1700, 100, 22, 28); }, 1, 0, 0,
       OJson{{"reason", "箭头两侧都没有盒子（左 0px / 右 0px，需一侧 ≥ 25px）"}, {"pixels", 22 * 28}}},
      {"staircase without a peak",
       [](Canvas& c) {
         // Runs of 12, 12 and 10 are strong columns but below the peak of 24; staggered in y, they
         // make one band of 28 rows.
         c.vline(1700, 100, 12);
         c.vline(1720, 110, 12);
         c.vline(1740, 118, 10);
       },
       1, 0, 0,
       OJson{{"height", 28},
             {"reason", "没有峰值 ≥ 24px（≈0.85h）的实心箭头簇（候选簇 3 个，峰值 12/12/10）"},
             {"pixels", 34}}},
      {"staircase without a strong column",
       [](Canvas& c) {
         c.vline(1700, 100, 9);
         c.vline(1710, 108, 9);
         c.vline(1720, 116, 9);
         c.vline(1730, 119, 9);
       },
       1, 0, 0, OJson{{"height", 28}, {"reason", "没有峰值 ≥ 24px（≈0.85h）的实心箭头簇（候选簇 0 个，峰值 无）"}}},
      {"marker too narrow",
       [](Canvas& c) {
         // The reach of 26 passes the box minimum of 25, but 5 + 26 = 31 columns stay under the
         // span minimum of 34.
         c.rect(1700, 100, 5, 28);
         c.box(1719, 106, 13, 16);  // its far column is 26 columns past the bar's right neighbour
       },
       1, 0, 0, OJson{{"reason", "span 宽 31px 不在 [34, 98]（= 1.11 × 行高）"}}},
      {"too few yellow pixels",
       [](Canvas& c) {
         // The two cleared rows are bridged, so the height is still 25 and passes; only the pixel
         // count is short.
         c.vline(1700, 100, 25);
         c.clear(1700, 105);
         c.clear(1700, 115);
       },
       1, 0, 0, OJson{{"height", 25}, {"reason", "黄像素 23 < 24"}, {"pixels", 23}}},
      {"band too low", [](Canvas& c) { c.rect(1700, 100, 30, 10); }, 1, 0, 0,
       OJson{{"y0", 88}, {"y1", 97}, {"height", 10}, {"reason", "行带高 10px 不在 [25, 49]"}}},
      {"two empty rows join one band",
       [](Canvas& c) {
         c.rect(1700, 100, 30, 10);
         c.rect(1700, 112, 30, 10);
       },
       1, 0, 0, OJson{{"y0", 88}, {"y1", 109}}},
      {"three empty rows split the band at its last yellow row",
       [](Canvas& c) {
         c.rect(1700, 100, 30, 10);
         c.rect(1700, 113, 30, 10);
       },
       2, 0, 0, OJson{{"y0", 88}, {"y1", 97}}},
      {"band at the crop bottom keeps its trailing empty row", [](Canvas& c) { c.marker(1700, 641, 28, true); }, 1, 1,
       0, OJson{{"y0", 629}, {"y1", 657}, {"height", 29}}},
      {"2560 x 1440 kill", [](Canvas& c) { c.marker(2300, 200, 40, true, 32, 22, 5); }, 1, 1, 0,
       OJson::parse(R"({"height":40,"event":"kill","span_width":56,"aspect":1.4,"hollow":0.679,"arrow_peak":40,
                        "arrow_cols":14})"),
       2560, 1440},
      {"equal peaks: the wider arrow is tried first",
       [](Canvas& c) {
         c.rect(1600, 100, 6, 28);  // both arrows peak at 28 and either would be accepted
         c.box(1610, 106, 30, 16);
         c.rect(1700, 100, 3, 28);
         c.box(1707, 106, 30, 16);
       },
       1, 1, 0, OJson{{"event", "kill"}, {"x0", 544}, {"arrow_cols", 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(c.w, c.h, true);
    c.draw(canvas);
    auto report = analyse_marker_frame(canvas.frame());
    ASSERT_TRUE(report) << report.error();
    const OJson& bands = (*report)["bands"];
    // Must hold before bands[c.band] is read; a failed assertion also ends the test, leaving later
    // cases unrun.
    ASSERT_EQ(bands.size(), c.bands) << json::dump(bands);
    EXPECT_EQ((*report)["rows"].size(), c.rows) << json::dump(bands);
    const OJson& band = bands[c.band];
    // A key missing from the band reads as null, so it fails against any listed value.
    for (auto it = c.want.begin(); it != c.want.end(); ++it)
      EXPECT_EQ(band.value(it.key(), OJson()), it.value()) << it.key() << " in " << json::dump(band);
  }
}

TEST(MarkerReport, keys_are_in_record_order_and_absent_values_are_left_out) {
  Canvas c(1920, 1080);
  c.marker(1700, 100, 28, true);
  // 25 pixels less two cleared ones leave 23, below the minimum of 24, so this band is counted but
  // not judged. The block at y 300 is too low and is refused before its pixels are counted.
  c.vline(1700, 200, 25);
  c.clear(1700, 210);
  c.clear(1700, 220);
  c.rect(1700, 300, 30, 10);
  auto report = analyse_marker_frame(c.frame());
  ASSERT_TRUE(report);
  EXPECT_EQ(keys(*report), (std::vector<std::string>{"screen_width", "screen_height", "rows", "bands", "row_pitch_frac",
                                                     "confirm_frames"}));
  const OJson& bands = (*report)["bands"];
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_EQ(keys(bands[0]),
            (std::vector<std::string>{"y0", "y1", "height", "accepted", "event", "x0", "x1", "span_width", "aspect",
                                      "hollow", "arrow_peak", "arrow_cols", "margin_right", "pixels"}));
  EXPECT_EQ(keys(bands[1]), (std::vector<std::string>{"y0", "y1", "height", "accepted", "reason", "pixels"}));
  EXPECT_EQ(keys(bands[2]), (std::vector<std::string>{"y0", "y1", "height", "accepted", "reason"}));
  EXPECT_EQ((*report)["rows"], OJson::array({bands[0]}));
}

TEST(MarkerReport, a_frame_without_yellow_reports_empty_lists_and_the_page_constants) {
  Canvas c(720, 200, true);
  auto report = analyse_marker_frame(c.frame());
  ASSERT_TRUE(report);
  // Comparing the dumped text pins key order and number format as well.
  EXPECT_EQ(
      json::dump(*report),
      R"({"screen_width":720,"screen_height":200,"rows":[],"bands":[],"row_pitch_frac":0.0361,"confirm_frames":2})");
}

TEST(CheckValorantMarker, captures_once_and_passes_capture_and_crop_failures_on) {
  Canvas big(1920, 1080);
  big.marker(1700, 100, 28, false);
  auto src = std::make_shared<screen::FixedFrameSource>(big.frame());
  {
    screen::ScopedFrameSource scope(src);
    auto report = check_valorant_marker();
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ((*report)["rows"][0]["event"], "death");
    EXPECT_EQ(src->calls(), 1);
  }
  {
    // A 2 x 2 frame is captured without error but its crop has width 0, so the failure comes from
    // the analysis.
    screen::ScopedFrameSource scope(std::make_shared<screen::FixedFrameSource>(Canvas(2, 2).frame()));
    EXPECT_EQ(check_valorant_marker().error(), "crop region is empty");
  }
  screen::ScopedFrameSource scope(screen::FixedFrameSource::failing("X11 connection lost"));
  EXPECT_EQ(check_valorant_marker().error(), "X11 connection lost");
}
