// The progress window on GTK 3 + cairo: a borderless, always-on-top popup of class and title
// "VELQ_UpdaterProgressWindow", centred on the primary monitor, painted from paint_plan(). It ignores
// close requests and destroys itself 1.5 s (success) or 2.5 s (failure) after the worker's result, which
// ends the loop. Other threads reach it only through post_repaint / post_finished (main-loop idle calls).
// A lost display ends only the window: on_display_lost decides what happens next.
//
//   ProgressWindow w;
//   if (!w.create(state)) { /* no display: the run counts as failed */ }
//   state.scale = w.scale(); publish(&state, &w); start worker; w.show(); w.run();
#pragma once

#include <functional>

#include "progress.hpp"

namespace velq::updater {

class ProgressWindow : public UiPort {
 public:
  ProgressWindow() = default;
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;
  ~ProgressWindow() override;

  // Connects to the display and creates the hidden window; false when either is impossible.
  bool create(ProgressState& state);
  // The screen's DPI / 96, or 1.0 when unknown.
  float scale() const { return scale_; }
  // Places the window in the middle of the primary monitor and shows it.
  void show();
  // Runs the main loop until the window is destroyed.
  void run();
  // What to do when the connection to the display is lost for good: called on the main thread in
  // place of the toolkit's exit, it must not return (it finishes the run without the window and ends
  // the process). Without one, the process exits as the toolkit would.
  static void on_display_lost(std::function<void()> then);

  void post_repaint() override;
  void post_finished(ResultCode result) override;

  struct Impl;

 private:
  Impl* impl_ = nullptr;
  float scale_ = 1.0f;
};

}  // namespace velq::updater
