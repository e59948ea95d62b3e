// The tray icon images and the rule that picks one by the primary monitor's scale factor.
//
//   int px = pick_tray_icon_size(app.primary_scale_factor());   // 16, 24, 32 or 48
//   auto png = tray_icon_png(px);
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace velq::app {

// s >= 2.4: 48; 1.75 <= s < 2.4: 32; 1.25 <= s < 1.75: 24; otherwise (or no monitor): 16.
inline int pick_tray_icon_size(std::optional<double> scale) {
  if (!scale) return 16;
  double s = *scale;
  if (s >= 2.4) return 48;
  if (s >= 1.75) return 32;
  if (s >= 1.25) return 24;
  return 16;
}

// PNG bytes of the image of that size (16 for any size not listed).
std::span<const std::uint8_t> tray_icon_png(int size);

}  // namespace velq::app
