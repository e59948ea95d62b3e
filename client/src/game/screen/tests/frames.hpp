// Frames drawn in code for the capture tests.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "game/screen/capture.hpp"

namespace velq::screen::testing {

// A W x H frame where pixel (x, y) is B = x, G = y, R = x + y (mod 256), A = 0xFF.
inline BgraFrame gradient_frame(std::uint32_t w, std::uint32_t h) {
  BgraFrame f{std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4), w, h};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &f.data[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(x + y);
      p[3] = 0xFF;
    }
  return f;
}

// PNG chunk types in file order (the signature is checked separately).
inline std::vector<std::string> png_chunks(const std::vector<std::uint8_t>& png) {
  std::vector<std::string> out;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    std::uint32_t len = (std::uint32_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    out.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
    at += 12 + static_cast<std::size_t>(len);
  }
  return out;
}

inline bool starts_with(const std::vector<std::uint8_t>& v, std::span<const std::uint8_t> prefix) {
  return v.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), v.begin());
}

inline constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr std::array<std::uint8_t, 3> kJpegStart = {0xFF, 0xD8, 0xFF};

}  // namespace velq::screen::testing
