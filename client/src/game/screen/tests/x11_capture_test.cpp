// Real captures. CaptureWithoutDisplay runs in a process of its own without DISPLAY;
// the CaptureOnXvfb* suites run under xvfb-run (see CMakeLists.txt for the server options).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "game/screen/capture.hpp"
#include "game/screen/commands.hpp"

// Xlib's macros (None, Bool, Status) clash with GoogleTest, so it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace velq;
using namespace velq::screen;

namespace {

// A second client that shows a plain window of one colour at a known place.
class ColourWindow {
 public:
  ColourWindow(int x, int y, unsigned w, unsigned h, unsigned long rgb) : dpy_(XOpenDisplay(nullptr)) {
    if (!dpy_) return;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = rgb;
    win_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), x, y, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                         CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(dpy_, win_);
    XSync(dpy_, False);
  }
  ~ColourWindow() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }
  void recolour(unsigned long rgb) {
    XSetWindowBackground(dpy_, win_, rgb);
    XClearWindow(dpy_, win_);
    XSync(dpy_, False);
  }

 private:
  Display* dpy_;
  Window win_ = 0;
};

std::array<int, 4> pixel(const BgraFrame& f, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &f.data[(static_cast<std::size_t>(y) * f.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace

TEST(CaptureWithoutDisplay, fails_with_the_same_stored_text_on_every_call) {
  unsetenv("DISPLAY");
  const std::string want = "XOpenDisplay failed: cannot open display \"\"";
  auto first = capture_frame();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), want);
  EXPECT_EQ(capture_frame().error(), want);
  EXPECT_EQ(capture_screen_raw(std::nullopt).error(), want);
  EXPECT_EQ(capture_region_jpeg(0, 0, 1, 1).error(), want);
}

// Shared by the runs with and without the shared-memory extension.
void reads_back_a_window_of_known_colour(bool shm) {
  ColourWindow win(100, 200, 50, 40, 0xF0E640);
  ASSERT_TRUE(win.ok());
  auto f = capture_frame();
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->width, 1920u);
  EXPECT_EQ(f->height, 1080u);
  ASSERT_EQ(f->data.size(), 1920u * 1080 * 4);
  EXPECT_EQ(pixel(*f, 100, 200), (std::array<int, 4>{0x40, 0xE6, 0xF0, 0xFF}));
  EXPECT_EQ(pixel(*f, 149, 239), (std::array<int, 4>{0x40, 0xE6, 0xF0, 0xFF}));
  // Outside the window: the root's black, still opaque.
  EXPECT_EQ(pixel(*f, 99, 200), (std::array<int, 4>{0, 0, 0, 0xFF}));
  EXPECT_EQ(pixel(*f, 150, 240), (std::array<int, 4>{0, 0, 0, 0xFF}));

  // A later capture sees the screen as it is then, through the kept connection.
  win.recolour(0x102030);
  auto g = capture_frame();
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(pixel(*g, 120, 220), (std::array<int, 4>{0x30, 0x20, 0x10, 0xFF}));
  // The shared-memory image keeps working from one capture to the next.
  EXPECT_EQ(x11_shared_memory_active(), shm);
  auto h = capture_screen_raw(std::nullopt);
  ASSERT_TRUE(h) << h.error();
  EXPECT_EQ(x11_shared_memory_active(), shm);
}

TEST(CaptureOnXvfb, reads_back_a_window_of_known_colour) { reads_back_a_window_of_known_colour(true); }
TEST(CaptureOnXvfbWithoutShm, reads_back_a_window_of_known_colour) { reads_back_a_window_of_known_colour(false); }

TEST(CaptureOnXvfb, region_jpeg_has_the_region_size) {
  auto r = capture_region_jpeg(0.318, 0.53, 0.368, 0.337);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->width, 706u);
  EXPECT_EQ(r->height, 363u);
}

TEST(CaptureOnXvfb16, refuses_a_16_bit_visual_without_ending_the_process) {
  auto f = capture_frame();
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), "unsupported X visual: depth 16 bpp 16");
}

// Runs its own X server, captures, ends the server, captures again.
TEST(CaptureWhenTheServerGoesAway, reports_the_lost_connection_without_ending_the_process) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string fd_arg = std::to_string(fds[1]);
  pid_t server = fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    close(fds[0]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd_arg.c_str(), "-screen", "0", "320x200x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buf[32] = {};
  ssize_t n = 0;
  for (ssize_t got;
       n < static_cast<ssize_t>(sizeof buf) - 1 && (got = read(fds[0], buf + n, sizeof buf - 1 - n)) > 0;) {
    n += got;
    if (buf[n - 1] == '\n') break;
  }
  close(fds[0]);
  ASSERT_GT(n, 0) << "Xvfb did not start";
  setenv("DISPLAY", (":" + std::string(buf, strcspn(buf, "\n"))).c_str(), 1);

  auto first = capture_frame();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->width, 320u);

  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  auto lost = capture_frame();
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), "X11 connection lost");
  EXPECT_EQ(capture_frame().error(), "X11 connection lost");
}

TEST(CaptureOnXvfbPoisoned, a_failure_inside_a_capture_poisons_the_device_with_its_own_text) {
  ASSERT_TRUE(capture_frame());
  EXPECT_THROW((void)read_frame([](const FrameView&) { throw std::runtime_error("reader failed"); }),
               std::runtime_error);
  EXPECT_EQ(capture_frame().error(), "capture device lock poisoned: an earlier capture failed inside");
  EXPECT_EQ(capture_screen_raw(std::nullopt).error(), "capture device lock poisoned: an earlier capture failed inside");
}
