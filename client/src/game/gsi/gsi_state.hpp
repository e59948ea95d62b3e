// Shared state of the game-state server: GsiState (process-wide, registered at start-up) and the
// per-run GsiRunState the handler owns. Every field has its own lock and no lock poisons.
// last_kills, last_deaths and kill_streak are shared cells: the handler of each run writes the
// very cells that get_gsi_status and the "gsi" provider read.
//
//   GsiState state;
//   std::int32_t k = state.last_kills->get();
//   { auto streak = state.kill_streak->lock(); streak->reset(); }
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velq::gsi {

// A value behind its own mutex; a failure while held leaves the value usable (no poisoning).
template <class T>
class Cell {
 public:
  class Guard {
   public:
    explicit Guard(Cell& c) : lock_(c.mutex_), value_(&c.value_) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    void unlock() { lock_.unlock(); }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Cell() = default;
  explicit Cell(T v) : value_(std::move(v)) {}
  Guard lock() { return Guard(*this); }
  T get() { return *lock(); }
  void set(T v) { *lock() = std::move(v); }

 private:
  std::mutex mutex_;
  T value_{};
};

using MonoInstant = std::chrono::steady_clock::time_point;
using MonoClockFn = std::function<MonoInstant()>;

struct KillStreak {
  std::optional<MonoInstant> last_kill_at;
  std::int32_t count = 0;
  void reset() {
    last_kill_at.reset();
    count = 0;
  }
};

// One-shot stop sender of a running server: sending it, or dropping it, shuts that server down.
// Sending after the server has gone is silently discarded.
class StopSender {
 public:
  StopSender() = default;
  explicit StopSender(std::function<void()> fire) : fire_(std::move(fire)) {}
  StopSender(StopSender&& o) noexcept : fire_(std::exchange(o.fire_, nullptr)) {}
  StopSender& operator=(StopSender&& o) noexcept {
    if (this != &o) {
      send();
      fire_ = std::exchange(o.fire_, nullptr);
    }
    return *this;
  }
  StopSender(const StopSender&) = delete;
  StopSender& operator=(const StopSender&) = delete;
  ~StopSender() { send(); }
  void send() {
    if (auto f = std::exchange(fire_, nullptr)) f();
  }

 private:
  std::function<void()> fire_;
};

struct GsiState {
  static constexpr std::uint16_t kDefaultPort = 31337;

  std::shared_ptr<Cell<std::int32_t>> last_kills = std::make_shared<Cell<std::int32_t>>(0);
  std::shared_ptr<Cell<std::int32_t>> last_deaths = std::make_shared<Cell<std::int32_t>>(0);
  std::shared_ptr<Cell<KillStreak>> kill_streak = std::make_shared<Cell<KillStreak>>();
  Cell<std::optional<StopSender>> stop_signal;
  Cell<std::uint16_t> port{kDefaultPort};
  Cell<bool> running{false};
};

// Made afresh by every successful start; only that run's handler sees it.
struct GsiRunState {
  Cell<bool> baseline_set{false};
  Cell<std::int32_t> last_round_kills{-1};
};

}  // namespace velq::gsi
