// Test helper: a UiPort that records the percentage at every repaint request, published for
// the lifetime of the object.
#pragma once

#include <mutex>
#include <vector>

#include "progress.hpp"

namespace velq::updater::test_support {

struct RecordingUi : UiPort {
  ProgressState st{"1.2.4"};
  std::mutex m;
  std::vector<int> percents;
  std::vector<ResultCode> finished;
  RecordingUi() { publish(&st, this); }
  ~RecordingUi() override { unpublish(); }
  void post_repaint() override {
    std::lock_guard l(m);
    percents.push_back(st.percent.load());
  }
  void post_finished(ResultCode r) override {
    std::lock_guard l(m);
    finished.push_back(r);
  }
};

}  // namespace velq::updater::test_support
