// Guarded<T>: a value behind a mutex that remembers a failure inside a critical section.
// When a guard is released while an exception unwinds, the lock is marked poisoned; later holders
// still get the value and can ask poisoned(), or use lock_checked() to get the standard error text.
//
//   Guarded<std::vector<int>> list;
//   list.lock()->push_back(1);
//   auto g = TRY(list.lock_checked());       // Err("poisoned lock: another task failed inside")
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "base/result.hpp"

namespace velq {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
 public:
  class Guard {
   public:
    Guard(Guard&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)), lock_(std::move(o.lock_)), depth_(o.depth_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > depth_) owner_->poisoned_.store(true, std::memory_order_release);
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }
    // Whether the lock was poisoned when this guard took it (or since).
    bool poisoned() const { return owner_->poisoned_.load(std::memory_order_acquire); }

   private:
    friend class Guarded;
    explicit Guard(Guarded* g) : owner_(g), lock_(g->mutex_), depth_(std::uncaught_exceptions()) {}
    Guard(Guarded* g, std::unique_lock<std::mutex> held)
        : owner_(g), lock_(std::move(held)), depth_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int depth_;
  };

  Guarded() = default;
  template <class... A>
  explicit Guarded(std::in_place_t, A&&... a) : value_(std::forward<A>(a)...) {}
  explicit Guarded(T v) : value_(std::move(v)) {}

  // Always returns the guard, poisoned or not.
  Guard lock() { return Guard(this); }
  // The guard when the lock is free right now, else nullopt (never waits).
  std::optional<Guard> try_lock() {
    std::unique_lock<std::mutex> l(mutex_, std::try_to_lock);
    if (!l.owns_lock()) return std::nullopt;
    return Guard(this, std::move(l));
  }
  // Returns the guard, or the poisoned-lock error.
  Result<Guard> lock_checked() {
    Guard g(this);
    if (g.poisoned()) return Err(kPoisonedLock);
    return g;
  }
  bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }
  void clear_poison() { poisoned_.store(false, std::memory_order_release); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace velq
