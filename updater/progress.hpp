// The run's shared progress record and the two process-wide slots through which the worker and the
// installer's progress handler reach the window. Posting never waits: a UiPort implementation hands the
// message to the main loop and returns.
//
//   ProgressState st{"1.2.4"};
//   publish(&st, &window);          // before the worker starts
//   st.set_percent(40); post_repaint();
//   post_finished(0);               // the worker's last action
//   unpublish();                    // after the worker is joined
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace velq::updater {

// The Windows Installer's result convention: 0 installed, 3010 installed with restart needed, else failed.
using ResultCode = std::uint32_t;
inline constexpr ResultCode kInstallSuccess = 0;
inline constexpr ResultCode kInstallRebootRequired = 3010;
inline constexpr ResultCode kInstallFailure = 1603;
inline constexpr ResultCode kInstallPackageInvalid = 1620;

inline bool install_succeeded(ResultCode r) { return r == kInstallSuccess || r == kInstallRebootRequired; }

enum class UpdateStage : std::uint8_t {
  Preparing = 0,
  Downloading = 1,
  Extracting = 2,
  Installing = 3,
  Completed = 4,
  Failed = 5,
};

struct ProgressState {
  explicit ProgressState(std::string v) : version(std::move(v)) {}

  const std::string version;

  // Installer tick counters: touched only by the progress handler, under `mutex`.
  std::mutex mutex;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool enabled = false;

  float scale = 1.0f;  // written once on the main thread before the worker starts
  std::atomic<std::uint8_t> percent{0};
  std::atomic<std::uint8_t> stage{0};

  void set_percent(std::uint8_t p) { percent.store(p, std::memory_order_relaxed); }
  void set_stage(UpdateStage s) { stage.store(static_cast<std::uint8_t>(s), std::memory_order_relaxed); }
  UpdateStage current_stage() const;  // values outside 1..5 read as Preparing
};

// The window side of posting. Both calls may come from any thread and must not block.
class UiPort {
 public:
  virtual ~UiPort() = default;
  virtual void post_repaint() = 0;
  virtual void post_finished(ResultCode result) = 0;
};

void publish(ProgressState* state, UiPort* ui);
void unpublish();
ProgressState* published_state();

// Ask the window to repaint; nothing while no window is published.
void post_repaint();
// The worker's final message to the window; nothing while no window is published.
void post_finished(ResultCode result);

}  // namespace velq::updater
