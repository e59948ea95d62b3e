// Synthetic screens for the marker detector: black (optionally noisy, never yellow) frames with
// yellow shapes drawn at screen coordinates.
#pragma once

#include <cstdint>
#include <random>

#include "game/screen/capture.hpp"

namespace velq::valorant::testing {

struct Rgb {
  std::uint8_t r, g, b;
};
inline constexpr Rgb kYellow{240, 230, 64};

class Canvas {
 public:
  Canvas(std::uint32_t w, std::uint32_t h, bool noise = false)
      : frame_{std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4), w, h} {
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < frame_.data.size(); i += 4) {
      frame_.data[i] = noise ? rng() % 120 : 0;
      frame_.data[i + 1] = noise ? rng() % 160 : 0;
      frame_.data[i + 2] = noise ? rng() % 160 : 0;
      frame_.data[i + 3] = 0xFF;
    }
  }
  void px(int x, int y, Rgb c = kYellow) {
    if (x < 0 || y < 0 || x >= static_cast<int>(frame_.width) || y >= static_cast<int>(frame_.height)) return;
    std::uint8_t* p = &frame_.data[(static_cast<std::size_t>(y) * frame_.width + x) * 4];
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
  }
  void rect(int x, int y, int w, int h, Rgb c = kYellow) {
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) px(x + i, y + j, c);
  }
  void vline(int x, int y, int len) { rect(x, y, 1, len); }
  // Outline of w x h with `thick`-pixel edges.
  void box(int x, int y, int w, int h, int thick = 2) {
    rect(x, y, w, thick);
    rect(x, y + h - thick, w, thick);
    rect(x, y, thick, h);
    rect(x + w - thick, y, thick, h);
  }
  void clear(int x, int y) { px(x, y, {0, 0, 0}); }

  // Arrow of h/2 columns (column i has a run of h - 2i, centred on y_top + h/2), `gap` empty
  // columns, then a box outline of box_w x box_h with `thick`-pixel edges, centred vertically.
  // kill: arrow at x pointing right with the box to its right; death: mirrored about x.
  void marker(int x, int y_top, int h, bool kill, int box_w = 22, int box_h = 16, int gap = 4, int thick = 2) {
    const int dir = kill ? 1 : -1, yc = y_top + h / 2;
    for (int i = 0; i < h / 2; ++i)
      for (int y = yc - (h / 2 - i); y < yc + (h / 2 - i); ++y) px(x + dir * i, y);
    if (box_w <= 0) return;
    const int bx = x + dir * (h / 2 + gap), by = yc - box_h / 2;
    for (int i = 0; i < box_w; ++i)
      for (int j = 0; j < box_h; ++j) {
        const bool edge = i < thick || i >= box_w - thick || j < thick || j >= box_h - thick;
        if (edge) px(bx + dir * i, by + j);
      }
  }

  const screen::BgraFrame& frame() const { return frame_; }

 private:
  screen::BgraFrame frame_;
};

}  // namespace velq::valorant::testing
