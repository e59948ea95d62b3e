// What the progress window draws, as plain data: the window size, each element's rectangle, colour and
// text, the bar and its fill, all scaled. The GTK renderer only turns this into cairo calls, so the layout
// is tested without a display.
//
//   PaintPlan p = paint_plan(UpdateStage::Downloading, 45, " v1.2.4 ", 1.5f);
//   p.status.text;   // "正在下载更新包 v1.2.4 · 45%"
//   p.bar.fill_end;  // 105 + 45 * 450 / 100
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "progress.hpp"

namespace velq::updater {

inline constexpr const char* kWindowClass = "VELQ_UpdaterProgressWindow";

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct TextItem {
  Rect rect;
  int font_size = 0;  // pixels, scaled
  int weight = 400;
  Rgb colour;
  std::string text;
};

struct BarPlan {
  Rect track;  // also the rounded clip; corner radius height / 2
  int height = 1;
  Rgb track_colour;
  std::optional<int> fill_end;  // right edge of the fill; none when nothing is filled
  bool solid = false;           // solid fill colour `fill_from`, else a gradient fill_from -> fill_to
  Rgb fill_from, fill_to;
};

struct PaintPlan {
  int width = 0, height = 0;
  Rgb background;
  TextItem title, status, footer;
  BarPlan bar;
};

// logical * scale, rounded half away from zero, saturated to 32 bits; NaN gives 0.
int scaled(double logical, float scale);
// " v1.2.4" from "v1.2.4", " 1.2.4 " or "vv1.2.4"; empty when nothing remains.
std::string version_text(std::string_view version);
std::string status_text(UpdateStage stage, unsigned percent, std::string_view version);
PaintPlan paint_plan(UpdateStage stage, unsigned percent, std::string_view version, float scale);

}  // namespace velq::updater
