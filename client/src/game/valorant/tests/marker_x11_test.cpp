// The detector on a real X screen (run under xvfb-run at 1920 x 1080): a kill marker drawn with
// X requests into a window is found through the X11 capture.
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/valorant/marker.hpp"

#include <X11/Xlib.h>  // after GoogleTest: its macros clash with gtest's names

using namespace velq;

TEST(MarkerOnXvfb, finds_a_kill_marker_drawn_on_the_screen) {
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = 0x202020;
  Window w = XCreateWindow(dpy, DefaultRootWindow(dpy), 1600, 50, 300, 120, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XMapRaised(dpy, w);
  GC gc = XCreateGC(dpy, w, 0, nullptr);
  XSetForeground(dpy, gc, 0xF0E640);
  // Window (0, 0) is screen (1600, 50). Arrow: 14 columns with runs 28, 26, ... centred on row 64;
  // then 4 empty columns and a 22 x 16 outline with 2-pixel edges.
  for (int i = 0; i < 14; ++i) XFillRectangle(dpy, w, gc, 100 + i, 50 + i, 1, 28 - 2 * i);
  XFillRectangle(dpy, w, gc, 118, 56, 22, 2);
  XFillRectangle(dpy, w, gc, 118, 70, 22, 2);
  XFillRectangle(dpy, w, gc, 118, 56, 2, 16);
  XFillRectangle(dpy, w, gc, 138, 56, 2, 16);
  XSync(dpy, False);

  auto report = valorant::check_valorant_marker();
  XFreeGC(dpy, gc);
  XCloseDisplay(dpy);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ((*report)["screen_width"], 1920);
  EXPECT_EQ((*report)["screen_height"], 1080);
  ASSERT_EQ((*report)["rows"].size(), 1u) << json::dump(*report);
  const OJson& row = (*report)["rows"][0];
  EXPECT_EQ(row["event"], "kill");
  EXPECT_EQ(row["y0"], 100 - 12);
  EXPECT_EQ(row["x0"], 1700 - 1056);
  EXPECT_EQ(row["span_width"], 39);
}

TEST(MarkerWithoutDisplay, rejects_the_call_with_the_capture_text) {
  unsetenv("DISPLAY");
  EXPECT_EQ(valorant::check_valorant_marker().error(), "XOpenDisplay failed: cannot open display \"\"");
}
