/*
 * Turns an update stage, a percentage, a version and a display scale into the numbers, colours and
 * strings of one frame. paint_plan lays the window out in unscaled units on a 440 by 320 area and
 * passes the coordinates through scaled; the status line comes from status_text, which gets its
 * version part from version_text. No state is kept between calls, so equal inputs give equal
 * plans.
 */
#include "paint_plan.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include <fmt/format.h>

#include "base/unicode.hpp"

namespace velq::updater {

int scaled(double logical, float scale) {
  const double v = std::round(logical * double(scale));
  // Converting NaN or an out-of-range double to int is undefined, so the limits are tested first.
  // NaN needs its own test because both comparisons below are false for it.
  if (std::isnan(v)) return 0;
  if (v >= double(INT_MAX)) return INT_MAX;
  if (v <= double(INT_MIN)) return INT_MIN;
  return int(v);
}

std::string version_text(std::string_view version) {
  std::string_view v = unicode::trim(version);
  while (v.starts_with('v')) v.remove_prefix(1);
  // The space belongs to the result, so a blank version or a lone "v" leaves no gap in the status
  // line.
  return v.empty() ? std::string() : fmt::format(" v{}", v);
}

std::string status_text(UpdateStage stage, unsigned percent, std::string_view version) {
  const unsigned p = std::min(percent, 100u);
  switch (stage) {
    case UpdateStage::Downloading: return fmt::format("正在下载更新包{} · {}%", version_text(version), p);
    case UpdateStage::Extracting: return fmt::format("正在解压更新包 · {}%", p);
    case UpdateStage::Installing: return fmt::format("正在安装{}，请勿关闭窗口 · {}%", version_text(version), p);
    case UpdateStage::Completed: return "安装完成，正在启动…";
    case UpdateStage::Failed: return "更新失败，正在启动旧版本…";
    case UpdateStage::Preparing: break;
  }
  // Preparing ends here, as would a value outside the enum.
  return "正在准备安装…";
}

PaintPlan paint_plan(UpdateStage stage, unsigned percent, std::string_view version, float scale) {
  const unsigned p = std::min(percent, 100u);
  auto rect = [&](int l, int t, int r, int b) {
    return Rect{scaled(l, scale), scaled(t, scale), scaled(r, scale), scaled(b, scale)};
  };
  PaintPlan plan;
  plan.width = scaled(440, scale);
  plan.height = scaled(320, scale);
  plan.background = {0x0F, 0x0F, 0x12};
  plan.title = {rect(20, 112, 420, 142), scaled(22, scale), 600, {0xF5, 0xF5, 0xF7}, "Brelmond电竞"};
  Rgb status_colour{0x93, 0x93, 0x96};
  if (stage == UpdateStage::Completed) status_colour = {0x5B, 0xD2, 0x86};
  if (stage == UpdateStage::Failed) status_colour = {0xFF, 0x6B, 0x6B};
  plan.status = {rect(20, 150, 420, 174), scaled(14, scale), 400, status_colour, status_text(stage, p, version)};
  plan.footer = {
      rect(20, 232, 420, 254), scaled(12, scale), 400, {0x6E, 0x6E, 0x7A}, "安装完成后将自动重新启动Brelmond电竞"};

  BarPlan& bar = plan.bar;
  const int left = scaled(70, scale), top = scaled(186, scale), right = scaled(370, scale);
  // At a scale of 0.05 the height would round to 0; the floor keeps one row of pixels.
  bar.height = std::max(1, scaled(6, scale));
  bar.track = {left, top, right, top + bar.height};
  bar.track_colour = {0x22, 0x22, 0x25};
  const long long span = (long long)right - left;
  // Below one whole pixel fill_end stays empty. At scale 1 the span is 300, so 1% adds 3 pixels
  // and the fill ends at 73. The arithmetic is long long because percent times a very large span
  // would overflow int.
  if ((long long)p * span >= 100) bar.fill_end = int(left + (long long)p * span / 100);
  bar.solid = stage == UpdateStage::Failed;
  bar.fill_from = bar.solid ? Rgb{0xFF, 0x6B, 0x6B} : Rgb{0x4A, 0x6C, 0xF7};
  bar.fill_to = bar.solid ? Rgb{0xFF, 0x6B, 0x6B} : Rgb{0x8B, 0x5C, 0xF6};
  return plan;
}

}  // namespace velq::updater
