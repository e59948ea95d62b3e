// Capture, encode and marker-detector costs, ours against plain references measured in the same
// run. Needs an X display of 1920 x 1080 x 24:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench/capture/bench_capture [--quick]
// Prints one table (median and p95 in ms, ratio of medians) and one JSON line per row.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <turbojpeg.h>

#include "game/screen/capture.hpp"
#include "game/screen/commands.hpp"
#include "game/valorant/marker.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

using namespace velq;
using Clock = std::chrono::steady_clock;

namespace {

// Both values are in milliseconds.
struct Stats {
  double median = 0, p95 = 0;
};

// Runs fn untimed up to 10 times first, so that buffers and connections kept between calls exist
// before timing starts; with reps = 5 that is 5 warm-up calls. Each timed call gets its own
// sample, and the percentiles are picked from the sorted samples. reps must be at least 1, because
// the result indexes into ms.
Stats measure(int reps, const std::function<void()>& fn) {
  for (int i = 0; i < std::min(reps, 10); ++i) fn();
  std::vector<double> ms;
  ms.reserve(reps);
  for (int i = 0; i < reps; ++i) {
    auto t0 = Clock::now();
    fn();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  // Plain index picks without interpolation: 300 samples give indices 150 and 285, 30 give 15 and
  // 28. With 5 samples the p95 index is 475 / 100 = 4, which is simply the slowest run.
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]};
}

struct Row {
  std::string name;
  int reps;
  Stats ours, ref;
  // Upper limit for the ours/ref ratio, used for display only. 0 means no limit and shows as "-"
  // in the table, while the JSON line still carries 0.00.
  double target;
  // Free text on what the measured call produced. It goes into the JSON line unescaped, as name
  // does, so neither may contain quotes or backslashes.
  std::string check;
};

void print(const std::vector<Row>& rows) {
  std::printf("%-44s %6s %10s %10s %10s %10s %7s %7s  %s\n", "benchmark", "reps", "ours p50", "ours p95", "ref p50",
              "ref p95", "ratio", "target", "check");
  for (const Row& r : rows)
    std::printf("%-44s %6d %10.3f %10.3f %10.3f %10.3f %7.2f %7s  %s\n", r.name.c_str(), r.reps, r.ours.median,
                r.ours.p95, r.ref.median, r.ref.p95, r.ours.median / r.ref.median,
                r.target > 0 ? fmt::format("<={:.1f}", r.target).c_str() : "-", r.check.c_str());
  for (const Row& r : rows)
    std::printf(
        "{\"bench\":\"%s\",\"reps\":%d,\"ours_p50_ms\":%.4f,\"ours_p95_ms\":%.4f,\"ref_p50_ms\":%.4f,"
        "\"ref_p95_ms\":%.4f,\"ratio\":%.3f,\"target\":%.2f,\"check\":\"%s\"}\n",
        r.name.c_str(), r.reps, r.ours.median, r.ours.p95, r.ref.median, r.ref.p95, r.ours.median / r.ref.median,
        r.target, r.check.c_str());
}

// Screen contents: a desktop-like picture (gradient, windows with lines of text, a photo area)
// or uniform noise (the worst case for JPEG).
std::vector<std::uint8_t> make_screen(int w, int h, bool noise) {
  // Four bytes per pixel in B, G, R, unused order with no row padding, which is the layout
  // paint_root hands to X. The fixed seed makes each run draw the same picture.
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  std::mt19937 rng(42);
  // Does no bounds check. The fixed rectangles of the desktop picture reach x = 1819 and y = 999,
  // so that picture needs a screen of at least 1820 x 1000.
  auto put = [&](int x, int y, int r, int g, int b) {
    std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
    p[0] = static_cast<std::uint8_t>(b);
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(r);
    p[3] = 0;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (noise)
        put(x, y, rng() & 255, rng() & 255, rng() & 255);
      else
        put(x, y, 30 + y * 60 / h, 60 + y * 80 / h, 120 + y * 100 / h);
  if (noise) return px;
  struct Win {
    int x, y, w, h;
  };
  // Later windows cover earlier ones: the third overlaps the lower part of the first. Each is a
  // light body, a 28-pixel title bar and then lines of text.
  for (Win win : {Win{80, 60, 900, 640}, Win{1000, 120, 820, 520}, Win{300, 560, 760, 440}}) {
    for (int y = win.y; y < win.y + win.h; ++y)
      for (int x = win.x; x < win.x + win.w; ++x) put(x, y, 245, 245, 245);
    for (int y = win.y; y < win.y + 28; ++y)
      for (int x = win.x; x < win.x + win.w; ++x) put(x, y, 60, 63, 70);
    // Text lines are 10 pixels tall, 18 apart, and start below the title bar; the line + 12 test
    // keeps the last one inside the window. In the first window they run from y = 100 to y = 676.
    for (int line = win.y + 40; line + 12 < win.y + win.h; line += 18)
      for (int x = win.x + 12; x < win.x + win.w - 12;) {
        // Words are 8 to 57 pixels wide with 6-pixel gaps. About two thirds of a word's pixels are
        // dark, which gives the encoder dense edges much as glyphs do.
        int word = 8 + static_cast<int>(rng() % 50);
        for (int y = line; y < line + 10; ++y)
          for (int i = 0; i < word && x + i < win.x + win.w - 12; ++i)
            if ((rng() % 3) != 0) put(x + i, y, 20, 20, 25);
        x += word + 6;
      }
  }
  for (int y = 620; y < 980; ++y)  // photo-like area
    for (int x = 1180; x < 1820; ++x) {
      // One n is shared by the three channels, so the grain changes brightness rather than hue.
      // The sums stay within a byte (red peaks at 120 + 60 + 23 = 203), so the cast in put never
      // wraps.
      int n = static_cast<int>(rng() % 24);
      put(x, y, 120 + static_cast<int>(60 * std::sin(x * 0.02)) + n,
          100 + static_cast<int>(50 * std::cos(y * 0.03)) + n, 80 + n);
    }
  return px;
}

// Draws px straight onto the root window of the default screen. px must hold w * h tightly packed
// 4-byte pixels; the XImage only borrows them for the duration of the call.
void paint_root(Display* dpy, const std::vector<std::uint8_t>& px, int w, int h) {
  Window root = DefaultRootWindow(dpy);
  XImage* img = XCreateImage(dpy, DefaultVisual(dpy, 0), 24, ZPixmap, 0,
                             const_cast<char*>(reinterpret_cast<const char*>(px.data())), w, h, 32, w * 4);
  GC gc = XCreateGC(dpy, root, 0, nullptr);
  XPutImage(dpy, root, gc, img, 0, 0, 0, 0, w, h);
  // Waits until the server has handled the put, so a capture made afterwards, even over another
  // connection, sees the new picture.
  XSync(dpy, False);
  XFreeGC(dpy, gc);
  // XDestroyImage frees img->data, but this memory belongs to the caller's vector. Clearing the
  // pointer first prevents a free of memory that Xlib does not own.
  img->data = nullptr;
  XDestroyImage(img);
}

// The plain reference: one connection, one persistent shared-memory image, tjCompress2 on it.
struct RawShm {
  Display* dpy = nullptr;
  XImage* img = nullptr;
  XShmSegmentInfo shm{};
  tjhandle tj = tjInitCompress();
  // Allocated by TurboJPEG on the first call and kept for later ones, so repeated encodes reuse it
  // and it is replaced only when a picture needs more room.
  unsigned char* out = nullptr;
  unsigned long out_size = 0;

  explicit RawShm(Display* d) : dpy(d) {
    int w = DisplayWidth(dpy, 0), h = DisplayHeight(dpy, 0);
    img = XShmCreateImage(dpy, DefaultVisual(dpy, 0), DefaultDepth(dpy, 0), ZPixmap, nullptr, &shm, w, h);
    // Sized from bytes_per_line, which the image reports, rather than from w * 4, so any row
    // padding is included.
    shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(img->bytes_per_line) * h, IPC_CREAT | 0600);
    shm.shmaddr = img->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    XShmAttach(dpy, &shm);
    // The attach request must have reached the server before the segment is marked for removal
    // below. Once both sides are attached, the mark only means that the kernel frees the memory
    // when the last one detaches.
    XSync(dpy, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);
  }
  void grab() { XShmGetImage(dpy, DefaultRootWindow(dpy), img, 0, 0, AllPlanes); }
  // Encodes a rectangle of the last grab without copying it: src points at its top-left pixel and
  // the pitch stays that of the full image. The rectangle must lie inside the screen. Returns the
  // JPEG size in bytes.
  unsigned long jpeg(int x, int y, int w, int h) {
    // On input size tells TurboJPEG how large out is, on output it is the JPEG length. Keeping the
    // maximum in out_size means the stated capacity can be too low but never higher than what out
    // really holds.
    unsigned long size = out_size;
    const auto* src =
        reinterpret_cast<const unsigned char*>(img->data) + static_cast<std::size_t>(y) * img->bytes_per_line + x * 4;
    tjCompress2(tj, src, w, img->bytes_per_line, h, TJPF_BGRX, &out, &size, TJSAMP_444, 75, 0);
    out_size = std::max(out_size, size);
    return size;
  }
};

// Parses only the header, no pixels are decoded. The result goes into the check column to show
// that ours produced the expected dimensions.
std::pair<int, int> jpeg_size(const std::vector<std::uint8_t>& j) {
  tjhandle d = tjInitDecompress();
  int w = 0, h = 0, s = 0, c = 0;
  tjDecompressHeader3(d, j.data(), j.size(), &w, &h, &s, &c);
  tjDestroy(d);
  return {w, h};
}

// Bare mask + row counts over the detector's crop: the lower bound of its first pass.
std::uint64_t bare_mask(const screen::BgraFrame& f, std::vector<std::uint8_t>& mask, std::vector<std::uint64_t>& rows) {
  // Uses the detector's own crop function, so both sides look at the same pixels. mask and rows
  // are the caller's, and after the first call with a given frame size the resizes no longer
  // allocate.
  auto crop = valorant::marker_crop(f.width, f.height);
  mask.resize(static_cast<std::size_t>(crop.width) * crop.height);
  rows.resize(crop.height);
  std::uint64_t all = 0;
  for (std::uint32_t y = 0; y < crop.height; ++y) {
    const std::uint8_t* p = f.data.data() + (static_cast<std::size_t>(crop.y + y) * f.width + crop.x) * 4;
    std::uint64_t n = 0;
    for (std::uint32_t x = 0; x < crop.width; ++x, p += 4) {
      const int r = p[2], g = p[1], b = p[0];
      // Accepts bright yellow: red and green high and within 30 of each other, blue clearly lower.
      // The marker colour painted by marker_frame (240, 230, 64) passes with r - g = 10 and g - b
      // = 166.
      const std::uint8_t yes = r > 184 && g > 184 && b <= 169 && r - g >= -30 && r - g <= 30 && g - b > 54;
      mask[static_cast<std::size_t>(y) * crop.width + x] = yes;
      n += yes;
    }
    rows[y] = n;
    all += n;
  }
  return all;
}

// A 1920 x 1080 (or other) noisy frame with five kill-feed markers.
screen::BgraFrame marker_frame(std::uint32_t w, std::uint32_t h) {
  screen::BgraFrame f{std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4), w, h};
  std::mt19937 rng(3);
  // The background stays below 160 in red and green, so it can never pass the colour test in
  // bare_mask, which needs more than 184. Only the painted markers count.
  for (std::size_t i = 0; i < f.data.size(); i += 4) {
    f.data[i] = rng() % 120;
    f.data[i + 1] = rng() % 160;
    f.data[i + 2] = rng() % 160;
    f.data[i + 3] = 255;
  }
  auto px = [&](int x, int y) {
    std::uint8_t* p = &f.data[(static_cast<std::size_t>(y) * w + x) * 4];
    p[0] = 64, p[1] = 230, p[2] = 240;
  };
  // Sizes scale with the frame height. At 1080, bh is 28 and pitch is 39, which leaves 11 empty
  // rows between neighbouring markers.
  const int bh = static_cast<int>(std::lround(0.026 * h)), pitch = static_cast<int>(std::lround(0.0361 * h));
  const int x = static_cast<int>(w * 0.88);
  for (int k = 0; k < 5; ++k) {
    // Every second marker is mirrored around x, so both directions are covered.
    const int top = static_cast<int>(h * 0.05) + k * pitch, yc = top + bh / 2, dir = k % 2 ? -1 : 1;
    // A filled triangle with its tall side at x. For bh = 28 its columns shrink from 28 pixels at
    // i = 0 to 2 pixels at i = 13.
    for (int i = 0; i < bh / 2; ++i)
      for (int y = yc - (bh / 2 - i); y < yc + (bh / 2 - i); ++y) px(x + dir * i, y);
    // A hollow box with a 2-pixel border beyond the triangle's tip. For bh = 28 it is 22 x 16 and
    // starts 18 pixels from x, leaving 4 empty columns after the triangle.
    const int bw = bh * 3 / 4 + 1, bhh = bh * 4 / 7, bx = x + dir * (bh / 2 + 4), by = yc - bhh / 2;
    for (int i = 0; i < bw; ++i)
      for (int j = 0; j < bhh; ++j)
        if (i < 2 || i >= bw - 2 || j < 2 || j >= bhh - 2) px(bx + dir * i, by + j);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  // The vision row gets far fewer repetitions than the others, in both modes.
  const int reps_jpeg = quick ? 30 : 300, reps_marker = quick ? 100 : 1000, reps_vision = quick ? 5 : 30;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "needs an X display (run under xvfb-run -a -s \"-screen 0 1920x1080x24\")\n");
    return 2;
  }
  const int W = DisplayWidth(dpy, 0), H = DisplayHeight(dpy, 0);
  std::printf("screen %dx%d\n", W, H);
  RawShm raw(dpy);
  std::vector<Row> rows;

  // Noise comes second and stays on the root window after the loop; the vision row further down
  // relies on that.
  for (bool noise : {false, true}) {
    const std::string content = noise ? " (noise)" : " (desktop)";
    paint_root(dpy, make_screen(W, H, noise), W, H);
    std::vector<std::uint8_t> last;
    Row share{"capture_screen_raw jpeg" + content, reps_jpeg, {}, {}, 1.2, ""};
    share.ours = measure(reps_jpeg, [&] { last = *screen::capture_screen_raw(std::string("jpeg")); });
    // The reference does the same work as ours, a full-screen grab plus an encode, but on its one
    // open connection and shared image.
    share.ref = measure(reps_jpeg, [&] {
      raw.grab();
      raw.jpeg(0, 0, W, H);
    });
    auto [jw, jh] = jpeg_size(last);
    share.check = fmt::format("{}x{} {} KB, p50 {} 16 ms", jw, jh, last.size() / 1024,
                              share.ours.median < 16.0 ? "under" : "OVER");
    rows.push_back(share);

    screen::RegionJpeg region;
    Row ocr{"capture_region_jpeg pubg OCR region" + content, reps_jpeg, {}, {}, 1.2, ""};
    ocr.ours = measure(reps_jpeg, [&] { region = *screen::capture_region_jpeg(0.318, 0.53, 0.368, 0.337); });
    ocr.ref = measure(reps_jpeg, [&] {
      raw.grab();
      // The same fractions as above at 1920 x 1080, truncated: 0.318 * 1920 = 610.56 gives 610,
      // 0.53 * 1080 = 572.4 gives 572, and likewise 706 and 363. These pixels must be changed
      // together with the fractions or the screen size.
      raw.jpeg(610, 572, 706, 363);
    });
    auto [rw, rh] = jpeg_size(region.jpeg);
    ocr.check = fmt::format("{}x{}", rw, rh);
    rows.push_back(ocr);
  }

  {
    // Vision: ours end to end against the box filter and PNG of a frame already held (no capture).
    OJson last;
    // Target 0, since the two sides do different work: ours includes the capture and the reference
    // does not, so the ratio is not held to a limit.
    Row vis{"capture_screen_for_vision (noise)", reps_vision, {}, {}, 0, ""};
    vis.ours = measure(reps_vision, [&] { last = *screen::capture_screen_for_vision(std::nullopt); });
    screen::BgraFrame grabbed = *screen::capture_frame();
    vis.ref = measure(reps_vision, [&] {
      auto pic = *screen::vision_picture(grabbed, 640);
      auto png = *screen::encode_png_rgb(pic);
      (void)png;
    });
    vis.check = fmt::format("{}x{} {} KB (ref: box filter + PNG of a held frame)", last["width"].get<int>(),
                            last["height"].get<int>(), last["bytes"].get<std::uint64_t>() / 1024);
    rows.push_back(vis);
  }

  // These rows work on frames in memory, so the X screen's size and contents play no part in them.
  for (auto [mw, mh] : {std::pair<std::uint32_t, std::uint32_t>{1920, 1080}, {2560, 1440}}) {
    screen::BgraFrame frame = marker_frame(mw, mh);
    std::vector<std::uint8_t> mask;
    std::vector<std::uint64_t> counts;
    std::size_t found = 0;
    Row det{fmt::format("marker analysis {}x{}", mw, mh), reps_marker, {}, {}, 1.5, ""};
    det.ours = measure(reps_marker, [&] { found = (*valorant::analyse_marker_frame(frame))["rows"].size(); });
    det.ref = measure(reps_marker, [&] { bare_mask(frame, mask, counts); });
    det.check = fmt::format("{} rows (want 5)", found);
    rows.push_back(det);
  }
  {
    // The command end to end on the X screen with the markers painted on it.
    screen::BgraFrame frame = marker_frame(static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(H));
    paint_root(dpy, frame.data, W, H);
    std::vector<std::uint8_t> mask;
    std::vector<std::uint64_t> counts;
    std::size_t found = 0;
    Row cmd{"check_valorant_marker on X (capture incl.)", reps_marker, {}, {}, 1.5, ""};
    cmd.ours = measure(reps_marker, [&] { found = (*valorant::check_valorant_marker())["rows"].size(); });
    cmd.ref = measure(reps_marker, [&] {
      raw.grab();
      auto crop = valorant::marker_crop(W, H);
      std::uint64_t n = 0;
      for (std::uint32_t y = 0; y < crop.height; ++y) {
        // Walks the shared image with bytes_per_line, unlike bare_mask, which assumes rows without
        // padding. The colour test is the same and must stay in step with it.
        const auto* p = reinterpret_cast<const std::uint8_t*>(raw.img->data) +
                        static_cast<std::size_t>(crop.y + y) * raw.img->bytes_per_line + crop.x * 4;
        for (std::uint32_t x = 0; x < crop.width; ++x, p += 4) {
          const int r = p[2], g = p[1], b = p[0];
          n += r > 184 && g > 184 && b <= 169 && r - g >= -30 && r - g <= 30 && g - b > 54;
        }
      }
      // Carries n out of the loop; if nothing used it, the compiler would be free to drop the
      // whole scan.
      counts.assign(1, n);
    });
    cmd.check = fmt::format("{} rows (want 5); ref: raw grab + bare mask", found);
    rows.push_back(cmd);
  }
  // Everything is printed at the end, after the last measurement. Missed targets and wrong row
  // counts show only in the output, the exit code remains 0.
  print(rows);
  return 0;
}
