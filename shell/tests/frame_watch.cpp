// frame_watch TITLE SECONDS [OUT_DIR]: paints the desktop one known colour, waits up to SECONDS for
// a viewable top-level window named TITLE, then grabs what the screen shows in its rectangle
// every few milliseconds until 1.5 s after the window first shows on screen (up to SECONDS more
// while it does not, so a slow machine's late first frame is seen, not cut off). Prints one line per frame,
// "frame <ms since mapped> <black share> <spread> <desktop share>" (black share: pixels darker
// than 8 in every channel; spread: largest channel range over the frame, 0 for a frame of one
// colour; desktop share: pixels of the desktop's colour, where nothing of the window shows), writes the frames as PPM
// files to OUT_DIR, and exits 0; exits 3 when no such window was mapped.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned long kDesktop = 0x3a6ea5;

bool named(Display* d, Window w, const char* title) {
  XTextProperty p{};
  if (!XGetWMName(d, w, &p) || !p.value) return false;
  bool same = std::strcmp(reinterpret_cast<const char*>(p.value), title) == 0;
  XFree(p.value);
  if (same) return true;
  // _NET_WM_NAME carries the UTF-8 title.
  Atom net = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type{};
  int format = 0;
  unsigned long n = 0, left = 0;
  unsigned char* v = nullptr;
  if (XGetWindowProperty(d, w, net, 0, 1024, False, utf8, &type, &format, &n, &left, &v) != Success || !v) return false;
  same = std::string(reinterpret_cast<char*>(v), n) == title;
  XFree(v);
  return same;
}

Window find(Display* d, Window at, const char* title, int depth = 0) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, at, &a)) return 0;
  if (depth > 0 && a.map_state == IsViewable && named(d, at, title)) return at;
  if (depth > 0 && a.map_state != IsViewable) return 0;
  Window root{}, parent{}, *kids = nullptr;
  unsigned n = 0;
  if (depth > 3 || !XQueryTree(d, at, &root, &parent, &kids, &n)) return 0;
  Window hit = 0;
  for (unsigned i = 0; i < n && !hit; ++i) hit = find(d, kids[i], title, depth + 1);
  if (kids) XFree(kids);
  return hit;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: frame_watch TITLE SECONDS [OUT_DIR]\n");
    return 2;
  }
  const char* title = argv[1];
  const double wait_s = std::atof(argv[2]);
  const std::string out = argc > 3 ? argv[3] : "";
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "frame_watch: no display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  Window root = DefaultRootWindow(d);
  // A desktop of one known colour tells "nothing of the window on screen" from a black window.
  XSetWindowBackground(d, root, kDesktop);
  XClearWindow(d, root);
  XSync(d, False);
  std::printf("ready\n");
  std::fflush(stdout);

  const auto until = Clock::now() + std::chrono::duration<double>(wait_s);
  Window w = 0;
  while (!(w = find(d, root, title))) {
    if (Clock::now() > until) {
      XCloseDisplay(d);
      return 3;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto mapped = Clock::now();
  const auto give_up = mapped + std::chrono::duration<double>(wait_s);
  std::optional<Clock::time_point> shown;
  int n = 0, saved_bad = 0;
  while (shown ? Clock::now() - *shown < std::chrono::milliseconds(1500) : Clock::now() < give_up) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a)) break;
    int x = 0, y = 0;
    Window child{};
    XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
    const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int width = std::min(a.width, sw - x0), height = std::min(a.height, sh - y0);
    if (width <= 0 || height <= 0) break;
    XImage* img =
        XGetImage(d, root, x0, y0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - mapped).count();
    if (!img) continue;
    // The share and spread come from every third pixel of every third row.
    const bool direct = img->bits_per_pixel == 32 && img->byte_order == LSBFirst;
    auto pixel = [&](int i, int j, int* c) {
      if (direct) {
        const auto* row =
            reinterpret_cast<const unsigned char*>(img->data) + static_cast<long>(j) * img->bytes_per_line;
        c[0] = row[i * 4 + 2], c[1] = row[i * 4 + 1], c[2] = row[i * 4];
      } else {
        unsigned long px = XGetPixel(img, i, j);
        c[0] = static_cast<int>((px >> 16) & 0xff), c[1] = static_cast<int>((px >> 8) & 0xff),
        c[2] = static_cast<int>(px & 0xff);
      }
    };
    long black = 0, desktop = 0, seen = 0;
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (int j = 0; j < height; j += 3)
      for (int i = 0; i < width; i += 3) {
        int c[3];
        pixel(i, j, c);
        ++seen;
        if (c[0] < 8 && c[1] < 8 && c[2] < 8) ++black;
        if (c[0] == 0x3a && c[1] == 0x6e && c[2] == 0xa5) ++desktop;
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
      }
    const int spread = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    const double share = static_cast<double>(black) / static_cast<double>(std::max(1L, seen));
    const double desk = static_cast<double>(desktop) / static_cast<double>(std::max(1L, seen));
    if (!shown && desk < 0.99) shown = Clock::now();
    std::printf("frame %.1f %.3f %d %.3f\n", ms, share, spread, desk);
    std::fflush(stdout);
    // Kept: the first frames, and every empty or black one (up to a few).
    const bool bad = share > 0.5 || (spread < 8 && desk < 0.99);
    if (!out.empty() && (n < 2 || (bad && saved_bad++ < 4))) {
      std::string file = out + "/frame-" + std::to_string(n) + ".ppm";
      if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::string rgb = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        for (int j = 0; j < height; ++j)
          for (int i = 0; i < width; ++i) {
            int c[3];
            pixel(i, j, c);
            rgb.append({static_cast<char>(c[0]), static_cast<char>(c[1]), static_cast<char>(c[2])});
          }
        std::fwrite(rgb.data(), 1, rgb.size(), f);
        std::fclose(f);
      }
    }
    XDestroyImage(img);
    ++n;
    std::this_thread::sleep_for(std::chrono::milliseconds(n < 40 ? 2 : 30));
  }
  XCloseDisplay(d);
  return 0;
}
