// Valorant kill-marker detector. The kill feed sits in the top-right of the screen; a feed row of
// the user's own kill or death carries a yellow marker: a solid arrow cluster with a hollow box
// outline beside it (box right of the arrow: a kill; box left: a death). The detector cuts out the
// feed region, finds horizontal bands of yellow pixels and reports, for each band, whether it holds
// such a marker and why not. It keeps no state between calls; confirming rows across polls is the
// page's job (with the reported row_pitch_frac and confirm_frames).
//
//   OJson report = TRY(valorant::check_valorant_marker());          // captures one frame
//   OJson same   = TRY(valorant::analyse_marker_frame(frame));      // on a frame you already have
#pragma once

#include <cstdint>

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/result.hpp"
#include "game/screen/capture.hpp"

namespace velq::valorant {

// Fixed tuning constants (h: height of the band under test; H: screen height).
struct MarkerParams {
  static constexpr double band_min_frac = 0.023;  // smallest band height N(0.023 H), at least 6
  static constexpr double band_max_frac = 0.045;  // largest band height N(0.045 H), at least smallest + 2
  static constexpr double col_frac = 0.35;        // strong column: run >= N(0.35 h), at least 4
  static constexpr double peak_frac = 0.85;       // arrow: peak >= N(0.85 h), at least column threshold + 2
  static constexpr std::uint64_t col_gap = 3;     // weak columns bridged inside a cluster
  static constexpr double search_frac = 2.5;      // box search distance N(2.5 h) each side
  static constexpr double box_frac = 0.9;         // smallest box reach N(0.9 h), at least 6
  static constexpr double clear_frac = 0.5;       // largest yellow extent on the side without the box
  static constexpr std::uint32_t side_gap = 3;    // empty columns bridged while measuring a side's extent
  static constexpr double span_min_frac = 1.2;    // marker width limits N(1.2 h) .. N(3.5 h)
  static constexpr double span_max_frac = 3.5;
  static constexpr double hollow_col_frac = 0.25;     // hollow column: run <= 0.25 h (not rounded)
  static constexpr double hollow_min = 0.3;           // smallest share of hollow columns
  static constexpr std::uint64_t min_pixels = 24;     // smallest yellow pixel count of a band
  static constexpr double row_pitch_frac = 0.0361;    // reported to the page only
  static constexpr std::uint32_t confirm_frames = 2;  // reported to the page only
  static constexpr std::uint16_t box_col_min = 2;     // a column counts for the box reach from this run
};

// The feed region of a W x H screen, in screen pixels.
struct CropRegion {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const CropRegion&) const = default;
};
CropRegion marker_crop(std::uint32_t screen_width, std::uint32_t screen_height);

// Band height limits for a screen height.
struct BandLimits {
  std::uint64_t smallest = 0, largest = 0;
  bool operator==(const BandLimits&) const = default;
};
BandLimits band_limits(std::uint32_t screen_height);

// Thresholds for one band of height h.
struct BandThresholds {
  std::uint64_t column = 0;  // ct
  std::uint64_t peak = 0;    // pt
  std::int32_t search = 0;
  std::uint64_t box_min = 0;  // bm
  std::int32_t clear = 0;     // cl
  std::int32_t span_min = 0, span_max = 0;
  double hollow_limit = 0;
  bool operator==(const BandThresholds&) const = default;
};
BandThresholds band_thresholds(std::int32_t h);

// True when an R, G, B pixel counts as marker yellow.
bool is_marker_yellow(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// One band of yellow rows and the verdict on it; the fields after `reason` are there only for an
// accepted band, `pixels` only once the band's pixels were counted.
struct MarkerCandidate {
  std::int32_t y0 = 0, y1 = 0, height = 0;
  bool accepted = false;
  std::optional<std::string> reason, event;
  std::optional<std::int32_t> x0, x1, span_width;
  std::optional<double> aspect, hollow;
  std::optional<std::uint16_t> arrow_peak;
  std::optional<std::int32_t> arrow_cols, margin_right;
  std::optional<std::uint64_t> pixels;
};
constexpr auto describe(const MarkerCandidate*) {
  using record::field;
  using record::omitted;
  using C = MarkerCandidate;
  return record::fields<C>("MarkerCandidate", field("y0", &C::y0), field("y1", &C::y1), field("height", &C::height),
                           field("accepted", &C::accepted), omitted("reason", &C::reason),
                           omitted("event", &C::event, "'kill' | 'death'"), omitted("x0", &C::x0),
                           omitted("x1", &C::x1), omitted("span_width", &C::span_width), omitted("aspect", &C::aspect),
                           omitted("hollow", &C::hollow), omitted("arrow_peak", &C::arrow_peak),
                           omitted("arrow_cols", &C::arrow_cols), omitted("margin_right", &C::margin_right),
                           omitted("pixels", &C::pixels));
}

struct MarkerReport {
  std::uint32_t screen_width = 0, screen_height = 0;
  std::vector<MarkerCandidate> rows;   // the accepted bands
  std::vector<MarkerCandidate> bands;  // every band, top to bottom
  double row_pitch_frac = 0;
  std::uint32_t confirm_frames = 0;
};
constexpr auto describe(const MarkerReport*) {
  using record::field;
  using R = MarkerReport;
  return record::fields<R>("MarkerReport", field("screen_width", &R::screen_width),
                           field("screen_height", &R::screen_height), field("rows", &R::rows),
                           field("bands", &R::bands), field("row_pitch_frac", &R::row_pitch_frac),
                           field("confirm_frames", &R::confirm_frames));
}

// The MarkerReport of one frame, written as JSON: {screen_width, screen_height, rows, bands, row_pitch_frac,
// confirm_frames}; error "crop region is empty" for a frame too small to crop.
Result<OJson> analyse_marker_frame(const screen::FrameView& frame);
Result<OJson> analyse_marker_frame(const screen::BgraFrame& frame);

// Command `check_valorant_marker`: capture one frame and analyse it. Errors: the capture's text or
// "crop region is empty".
Result<OJson> check_valorant_marker();

}  // namespace velq::valorant
