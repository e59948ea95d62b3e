/*
 * Holds process-wide pointers to the current progress record and window, so that code on other
 * threads can reach both without being handed them. The caller of publish keeps ownership and must
 * keep both alive until unpublish.
 */
#include "progress.hpp"

namespace velq::updater {

namespace {
std::atomic<ProgressState*> g_state{nullptr};
std::atomic<UiPort*> g_ui{nullptr};
}  // namespace

UpdateStage ProgressState::current_stage() const {
  const std::uint8_t s = stage.load(std::memory_order_relaxed);
  if (s >= 1 && s <= 5) return static_cast<UpdateStage>(s);
  return UpdateStage::Preparing;
}

void publish(ProgressState* state, UiPort* ui) {
  g_state.exchange(state);
  g_ui.exchange(ui);
}

void unpublish() {
  // The window pointer is cleared before the record, the reverse of publish, so posting stops
  // first.
  g_ui.exchange(nullptr);
  g_state.exchange(nullptr);
}

ProgressState* published_state() { return g_state.load(); }

void post_repaint() {
  if (UiPort* ui = g_ui.load()) ui->post_repaint();
}

void post_finished(ResultCode result) {
  if (UiPort* ui = g_ui.load()) ui->post_finished(result);
}

}  // namespace velq::updater
