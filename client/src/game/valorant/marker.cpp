/*
 * Turns one BGRA frame into a JSON report on the yellow bands in its feed region. A first pass
 * counts yellow pixels per crop row and groups the rows into bands; each band of fitting height
 * gets a second pass for the longest vertical run in every column. judge_band works from those
 * runs alone, looking for a tall column cluster with a box on one side, and leaves its verdict in
 * a Candidate. Coordinates are relative to the crop, with last rows and columns inclusive. The
 * scratch buffers are per thread and refilled before use.
 */
#include "game/valorant/marker.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace velq::valorant {
namespace {

using P = MarkerParams;

// N(v) as an unsigned count: round half away from zero, negative and NaN give 0.
std::uint64_t n_u(double v) {
  double r = std::round(v);
  if (!(r > 0)) return 0;
  // As a double the literal is 2^64, the first value that does not fit, and casting it would be
  // undefined.
  if (r >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(r);
}

// N(v) as a signed 32-bit value with saturation; NaN gives 0.
std::int32_t n_i32(double v) {
  double r = std::round(v);
  if (std::isnan(r)) return 0;
  if (r <= -2147483648.0) return INT32_MIN;
  if (r >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(r);
}

// Truncation toward zero to u32 with saturation; negative and NaN give 0.
std::uint32_t t_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return UINT32_MAX;
  return static_cast<std::uint32_t>(v);
}

// A group of strong columns with short weak gaps bridged: a and b are its first and last column,
// peak the longest run between them.
struct Cluster {
  std::int64_t a, b;
  std::uint16_t peak;
};

// One band's verdict, written as a MarkerCandidate.
struct Candidate {
  std::int32_t y0 = 0, y1 = 0;
  bool accepted = false;
  std::string reason;
  const char* event = nullptr;
  std::int32_t x0 = 0, x1 = 0, span = 0, arrow_cols = 0, margin_right = 0;
  double aspect = 0, hollow = 0;
  std::uint16_t arrow_peak = 0;
  bool has_pixels = false;
  std::uint64_t pixels = 0;

  MarkerCandidate to_record() const {
    MarkerCandidate o{.y0 = y0, .y1 = y1, .height = y1 - y0 + 1, .accepted = accepted};
    if (!accepted) o.reason = reason;
    if (accepted) {
      o.event = event;
      o.x0 = x0;
      o.x1 = x1;
      o.span_width = span;
      o.aspect = aspect;
      o.hollow = hollow;
      o.arrow_peak = arrow_peak;
      o.arrow_cols = arrow_cols;
      o.margin_right = margin_right;
    }
    if (has_pixels) o.pixels = pixels;
    return o;
  }
};

// Branch-free so that the row pass vectorises.
inline std::uint8_t yellow(int r, int g, int b) {
  return r > 184 && g > 184 && b <= 169 && r - g >= -30 && r - g <= 30 && g - b > 54;
}

std::string shortest(double v) { return fmt::format("{}", v); }

// Judges one band given the per-column longest runs within it.
void judge_band(Candidate& c, const std::vector<std::uint16_t>& runs, std::int32_t h) {
  const auto cw = static_cast<std::int64_t>(runs.size());
  const BandThresholds t = band_thresholds(h);

  // Clusters of strong columns; one virtual weak column past the right edge.
  std::vector<Cluster> clusters;
  bool open = false;
  std::int64_t a = 0;
  std::uint64_t weak = 0;
  auto close = [&](std::int64_t last) {
    std::uint16_t peak = 0;
    for (std::int64_t x = a; x <= last; ++x) peak = std::max(peak, runs[x]);
    clusters.push_back({a, last, peak});
    open = false;
  };
  for (std::int64_t x = 0; x <= cw; ++x) {
    const bool strong = x < cw && runs[x] >= t.column;
    if (strong) {
      if (!open) {
        open = true;
        a = x;
      }
      weak = 0;
    } else if (open && ++weak > P::col_gap) {
      // The fourth weak column in a row ends the cluster, so x - 4 is its last strong column:
      // strong up to 12 and weak from 13 to 16 gives close(12).
      close(x - static_cast<std::int64_t>(P::col_gap) - 1);
    }
  }
  // Still open means at most two real weak columns at the right edge, and they become part of the
  // cluster: with 20 columns and the last strong one at 17, b is 19.
  if (open) close(cw - 1);

  std::vector<Cluster> kept;
  for (const Cluster& cl : clusters)
    if (cl.peak >= t.peak) kept.push_back(cl);
  if (kept.empty()) {
    std::string peaks;
    for (const Cluster& cl : clusters) peaks += (peaks.empty() ? "" : "/") + std::to_string(cl.peak);
    c.reason = fmt::format("没有峰值 ≥ {}px（≈{}h）的实心箭头簇（候选簇 {} 个，峰值 {}）", t.peak,
                           shortest(P::peak_frac), clusters.size(), peaks.empty() ? "无" : peaks);
    return;
  }
  // Tallest cluster first, then the widest; full ties stay in left-to-right order. The loop below
  // returns at the first accepted cluster, so this order decides which marker a band reports. If
  // all are refused, the reason left over is that of the last one tried.
  std::stable_sort(kept.begin(), kept.end(), [](const Cluster& l, const Cluster& r) {
    if (l.peak != r.peak) return l.peak > r.peak;
    return (l.b - l.a) > (r.b - r.a);
  });

  auto inside = [&](std::int64_t x) { return x >= 0 && x < cw; };
  for (const Cluster& cl : kept) {
    // Box reach: the farthest column within the search distance with a run of at least 2.
    std::int64_t rl = 0, rr = 0;
    // Distances count from the column beside the cluster, so d = 29 to the left tests column a -
    // 30. Going from far to near makes the first hit the farthest one; 0 means no hit.
    for (std::int64_t d = t.search; d >= 1; --d)
      if (inside(cl.a - 1 - d) && runs[cl.a - 1 - d] >= P::box_col_min) {
        rl = d;
        break;
      }
    for (std::int64_t d = t.search; d >= 1; --d)
      if (inside(cl.b + 1 + d) && runs[cl.b + 1 + d] >= P::box_col_min) {
        rr = d;
        break;
      }
    // Yellow extent beyond the column next to the arrow, bridging up to side_gap empty columns.
    auto extent = [&](std::int64_t start, std::int64_t step) {
      // e is the distance to the farthest yellow column so far, so a bridged gap counts only once
      // yellow follows it.
      std::int64_t e = 0;
      std::uint32_t gap = 0;
      for (std::int64_t i = 0; i < t.search && inside(start + step * i); ++i) {
        if (runs[start + step * i] != 0) {
          e = i + 1;
          gap = 0;
        } else if (++gap > P::side_gap) {
          break;
        }
      }
      return e;
    };
    // Starting two columns out skips the neighbour, which keeps el and er on the same scale as rl
    // and rr.
    const std::int64_t el = extent(cl.a - 2, -1), er = extent(cl.b + 2, 1);
    const auto bm = static_cast<std::int64_t>(t.box_min);
    // A box on the left needs enough reach there and little yellow on the right. Clearance uses
    // the extent, not the reach, so shapes beyond a wide gap do not count against it. At h = 28
    // the reach must be at least 25 and the extent at most 14.
    const bool left = rl >= bm && er <= t.clear;
    const bool right = rr >= bm && el <= t.clear;
    if (left && right) {
      c.reason = fmt::format("两侧都有盒子状黄区（左 {}px / 右 {}px），方向不明", rl, rr);
      continue;
    }
    if (!left && !right) {
      c.reason = fmt::format("箭头两侧都没有盒子（左 {}px / 右 {}px，需一侧 ≥ {}px）", rl, rr, t.box_min);
      continue;
    }
    const std::int64_t x0 = left ? cl.a - rl : cl.a, x1 = left ? cl.b : cl.b + rr;
    const std::int64_t span = x1 - x0 + 1;
    if (span < t.span_min || span > t.span_max) {
      c.reason = fmt::format("span 宽 {}px 不在 [{}, {}]（= {:.2f} × 行高）", span, t.span_min, t.span_max,
                             static_cast<double>(span) / h);
      continue;
    }
    // Empty columns between arrow and box count as hollow too. At h = 28 the limit is a run of 7;
    // 25 such columns in a span of 39 give a share of 0.641.
    std::int64_t hollow_cols = 0;
    for (std::int64_t x = x0; x <= x1; ++x)
      if (runs[x] <= t.hollow_limit) ++hollow_cols;
    const double share = static_cast<double>(hollow_cols) / static_cast<double>(span);
    if (share < P::hollow_min) {
      c.reason = fmt::format("空心度 {:.2f} < {}（是实心色块，不是方框轮廓）", share, shortest(P::hollow_min));
      continue;
    }
    c.accepted = true;
    c.reason.clear();
    c.event = left ? "death" : "kill";
    c.x0 = static_cast<std::int32_t>(x0);
    c.x1 = static_cast<std::int32_t>(x1);
    c.span = static_cast<std::int32_t>(span);
    c.aspect = static_cast<double>(n_u(static_cast<double>(span) / h * 100)) / 100;
    c.hollow = static_cast<double>(n_u(share * 1000)) / 1000;
    c.arrow_peak = cl.peak;
    c.arrow_cols = static_cast<std::int32_t>(cl.b - cl.a + 1);
    c.margin_right = static_cast<std::int32_t>(cw - 1 - x1);
    return;
  }
}

}  // namespace

bool is_marker_yellow(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return yellow(r, g, b); }

// The start is held to the last column or row, so the unsigned W - c.x and H - c.y cannot wrap,
// not even for a zero-sized screen. Sizes are truncated and can come out as 0, which
// analyse_marker_frame refuses.
CropRegion marker_crop(std::uint32_t W, std::uint32_t H) {
  CropRegion c;
  c.x = std::min(W > 0 ? W - 1 : 0, t_u32(0.55 * W));
  c.width = std::min(W - c.x, t_u32(0.45 * W));
  c.y = std::min(H > 0 ? H - 1 : 0, t_u32(0.012 * H));
  c.height = std::min(H - c.y, t_u32(0.61 * H));
  return c;
}

BandLimits band_limits(std::uint32_t H) {
  BandLimits l;
  l.smallest = std::max<std::uint64_t>(n_u(P::band_min_frac * H), 6);
  // Keeps at least three heights in the range on small screens, where both fractions round to
  // nearly the same value.
  l.largest = std::max(n_u(P::band_max_frac * H), l.smallest + 2);
  return l;
}

BandThresholds band_thresholds(std::int32_t h) {
  BandThresholds t;
  t.column = std::max<std::uint64_t>(n_u(P::col_frac * h), 4);
  t.peak = std::max(n_u(P::peak_frac * h), t.column + 2);
  t.search = n_i32(P::search_frac * h);
  t.box_min = std::max<std::uint64_t>(n_u(P::box_frac * h), 6);
  t.clear = n_i32(P::clear_frac * h);
  t.span_min = n_i32(P::span_min_frac * h);
  t.span_max = n_i32(P::span_max_frac * h);
  t.hollow_limit = P::hollow_col_frac * h;
  return t;
}

Result<OJson> analyse_marker_frame(const screen::BgraFrame& frame) {
  const std::size_t stride = static_cast<std::size_t>(frame.width) * 4;
  // This has to come before the view is made, since the other overload gets no buffer length to
  // check against.
  if (frame.data.size() < stride * frame.height)
    return Errf("BGRA buffer too small: {} < {}", frame.data.size(), stride * frame.height);
  return analyse_marker_frame(screen::FrameView{frame.data.data(), frame.width, frame.height, stride});
}

Result<OJson> analyse_marker_frame(const screen::FrameView& frame) {
  const std::uint32_t W = frame.width, H = frame.height;
  const CropRegion crop = marker_crop(W, H);
  if (crop.width == 0 || crop.height == 0) return Err("crop region is empty");

  // Row counts, read in place from the crop rectangle of the frame. The yellow mask is not
  // stored: the few band rows that need it are tested again below, which is cheaper than
  // writing a mask of the whole crop on every poll.
  const std::size_t cw = crop.width, ch = crop.height;
  auto crop_row = [&](std::size_t y) {
    return frame.data + (crop.y + y) * frame.stride + static_cast<std::size_t>(crop.x) * 4;
  };
  thread_local std::vector<std::uint64_t> row_count;
  thread_local std::vector<std::uint16_t> runs, current;
  row_count.assign(ch, 0);
  for (std::size_t y = 0; y < ch; ++y) {
    const std::uint8_t* px = crop_row(y);
    std::uint32_t n = 0;
    for (std::size_t x = 0; x < cw; ++x) n += yellow(px[x * 4 + 2], px[x * 4 + 1], px[x * 4]);
    row_count[y] = n;
  }

  // Bands: groups of non-empty rows, bridging up to two empty rows.
  std::vector<std::pair<std::int32_t, std::int32_t>> bands;
  {
    bool open = false;
    std::int32_t start = 0, gap = 0;
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(ch); ++y) {
      if (row_count[y] > 0) {
        if (!open) {
          open = true;
          start = y;
        }
        gap = 0;
      } else if (open && ++gap == 3) {
        // y is the third empty row, so y - 3 is the last yellow one: empty rows 98 to 100 end the
        // band at 97.
        bands.emplace_back(start, y - 3);
        open = false;
        gap = 0;
      }
    }
    // A band still open at the crop's bottom also takes in up to two empty rows there.
    if (open) bands.emplace_back(start, static_cast<std::int32_t>(ch) - 1);
  }

  const BandLimits limits = band_limits(H);
  MarkerReport report{.screen_width = W, .screen_height = H};
  for (auto [y0, y1] : bands) {
    Candidate c;
    c.y0 = y0;
    c.y1 = y1;
    const std::int32_t h = y1 - y0 + 1;
    // Tested before any pixel is read again, so bands of the wrong height cost no second pass and
    // carry no pixel count.
    if (static_cast<std::uint64_t>(h) < limits.smallest || static_cast<std::uint64_t>(h) > limits.largest) {
      c.reason = fmt::format("行带高 {}px 不在 [{}, {}]", h, limits.smallest, limits.largest);
    } else {
      // Longest vertical yellow run of every column within the band, walking rows in memory order.
      runs.assign(cw, 0);
      current.assign(cw, 0);
      std::uint64_t total = 0;
      for (std::int32_t y = y0; y <= y1; ++y) {
        total += row_count[y];
        if (row_count[y] == 0) {
          // An empty row inside the band breaks every run; without this reset, yellow above and
          // below it would count as one run.
          std::fill(current.begin(), current.end(), 0);
          continue;
        }
        const std::uint8_t* px = crop_row(static_cast<std::size_t>(y));
        for (std::size_t x = 0; x < cw; ++x, px += 4) {
          current[x] = yellow(px[2], px[1], px[0]) ? static_cast<std::uint16_t>(current[x] + 1) : 0;
          runs[x] = std::max(runs[x], current[x]);
        }
      }
      // Set before the minimum test, so a band with too few pixels still reports its count.
      c.has_pixels = true;
      c.pixels = total;
      if (total < P::min_pixels)
        c.reason = fmt::format("黄像素 {} < {}", total, P::min_pixels);
      else
        judge_band(c, runs, h);
    }
    MarkerCandidate r = c.to_record();
    if (c.accepted) report.rows.push_back(r);
    report.bands.push_back(std::move(r));
  }
  report.row_pitch_frac = P::row_pitch_frac;
  report.confirm_frames = P::confirm_frames;
  return record::write(report);
}

Result<OJson> check_valorant_marker() {
  return screen::with_frame([](const screen::FrameView& v) { return analyse_marker_frame(v); });
}

}  // namespace velq::valorant
