/*
 * Checks the window's layout, colours and texts as plain values, without opening a window.
 * paint_plan() takes the stage, percentage, version and scale and returns everything to be drawn,
 * with scaled() behind the pixel sizes and status_text() and version_text() behind the wording.
 * The last test covers the stage number that a ProgressState hands to such a plan.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "paint_plan.hpp"

using namespace velq::updater;

// 144 dpi is 1.5 times the usual 96, so the track from 70 to 370 becomes 105 to 555.
TEST(UpdaterPaintPlan, scales_every_rectangle_at_144_dpi) {
  const PaintPlan p = paint_plan(UpdateStage::Downloading, 0, "1.0", 1.5f);
  EXPECT_EQ(p.width, 660);
  EXPECT_EQ(p.height, 480);
  EXPECT_EQ(p.title.rect, (Rect{30, 168, 630, 213}));
  EXPECT_EQ(p.title.font_size, 33);
  EXPECT_EQ(p.bar.track, (Rect{105, 279, 555, 288}));
  EXPECT_EQ(p.bar.height, 9);
  EXPECT_EQ(p.footer.rect, (Rect{30, 348, 630, 381}));
}

TEST(UpdaterPaintPlan, scaling_rounds_half_away_from_zero_and_saturates) {
  EXPECT_EQ(scaled(5, 1.1f), 6);  // 5.5000001
  EXPECT_EQ(scaled(1, 0.5f), 1);
  EXPECT_EQ(scaled(-1, 0.5f), -1);
  EXPECT_EQ(scaled(6, 0.1f), 1);
  // Converting a floating-point value that does not fit an int is undefined in C++, so values out
  // of range are clamped and NaN becomes 0.
  EXPECT_EQ(scaled(1e12, 1.0f), 2147483647);
  EXPECT_EQ(scaled(-1e12, 1.0f), -2147483647 - 1);
  EXPECT_EQ(scaled(1, std::nanf("")), 0);
  // The bar is 6 high at scale 1; 6 × 0.05 = 0.3 would round to 0 and make it vanish.
  EXPECT_EQ(paint_plan(UpdateStage::Preparing, 0, "", 0.05f).bar.height, 1);  // at least one pixel
}

TEST(UpdaterPaintPlan, fill_starts_at_one_percent_of_a_300_pixel_bar) {
  EXPECT_FALSE(paint_plan(UpdateStage::Downloading, 0, "", 1.0f).bar.fill_end);
  EXPECT_EQ(paint_plan(UpdateStage::Downloading, 1, "", 1.0f).bar.fill_end, 73);
  EXPECT_EQ(paint_plan(UpdateStage::Installing, 100, "", 1.0f).bar.fill_end, 370);
  EXPECT_EQ(paint_plan(UpdateStage::Installing, 250, "", 1.0f).bar.fill_end, 370);  // capped at 100
  EXPECT_FALSE(paint_plan(UpdateStage::Downloading, 1, "", 0.3f).bar.fill_end);     // 1 × 90 < 100
}

TEST(UpdaterPaintPlan, failed_stage_is_red_and_solid_others_blue_to_violet) {
  const PaintPlan f = paint_plan(UpdateStage::Failed, 45, "1.2.4", 1.0f);
  EXPECT_TRUE(f.bar.solid);
  EXPECT_EQ(f.bar.fill_from, (Rgb{0xFF, 0x6B, 0x6B}));
  // A failed run keeps the length reached: 70 + 135 = 205.
  EXPECT_EQ(f.bar.fill_end, 70 + 45 * 300 / 100);
  EXPECT_EQ(f.status.colour, (Rgb{0xFF, 0x6B, 0x6B}));
  EXPECT_EQ(f.status.text, "更新失败，正在启动旧版本…");
  const PaintPlan d = paint_plan(UpdateStage::Extracting, 72, "", 1.0f);
  EXPECT_FALSE(d.bar.solid);
  EXPECT_EQ(d.bar.fill_from, (Rgb{0x4A, 0x6C, 0xF7}));
  EXPECT_EQ(d.bar.fill_to, (Rgb{0x8B, 0x5C, 0xF6}));
  EXPECT_EQ(d.status.colour, (Rgb{0x93, 0x93, 0x96}));
  EXPECT_EQ(paint_plan(UpdateStage::Completed, 100, "", 1.0f).status.colour, (Rgb{0x5B, 0xD2, 0x86}));
  EXPECT_EQ(d.footer.text, "安装完成后将自动重新启动Brelmond电竞");
  EXPECT_EQ(d.title.text, "Brelmond电竞");
}

TEST(UpdaterPaintPlan, status_line_per_stage_with_the_version_text) {
  // Outer white space and every leading v are removed before one " v" is put in front, so the
  // result can be joined straight to the text before it.
  for (const char* v : {"v1.2.4", " 1.2.4 ", "vv1.2.4", "\t1.2.4\n"}) EXPECT_EQ(version_text(v), " v1.2.4") << v;
  EXPECT_EQ(version_text(""), "");
  EXPECT_EQ(version_text(" vv "), "");
  EXPECT_EQ(status_text(UpdateStage::Downloading, 45, ""), "正在下载更新包 · 45%");
  EXPECT_EQ(status_text(UpdateStage::Downloading, 45, "1.2.4"), "正在下载更新包 v1.2.4 · 45%");
  EXPECT_EQ(status_text(UpdateStage::Extracting, 73, "1.2.4"), "正在解压更新包 · 73%");
  // The percentage is capped in the text too, and a version that already has its v does not get a
  // second one.
  EXPECT_EQ(status_text(UpdateStage::Installing, 180, "v2"), "正在安装 v2，请勿关闭窗口 · 100%");
  EXPECT_EQ(status_text(UpdateStage::Completed, 100, "v2"), "安装完成，正在启动…");
  EXPECT_EQ(status_text(UpdateStage::Preparing, 75, "v2"), "正在准备安装…");
}

TEST(UpdaterProgressRecord, stage_values_outside_the_known_ones_read_as_preparing) {
  ProgressState st("1");
  // The stage is stored as a plain number, so a value such as 9 can get in and must still map to a
  // stage that can be painted.
  st.stage = 9;
  EXPECT_EQ(st.current_stage(), UpdateStage::Preparing);
  st.stage = 5;
  EXPECT_EQ(st.current_stage(), UpdateStage::Failed);
}
