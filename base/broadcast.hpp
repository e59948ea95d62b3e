// BroadcastChannel<T>: a bounded multi-receiver channel that never blocks its senders.
// N slots form a ring; a receiver that fell more than N events behind learns how many it lost
// (RecvLagged) and then continues with the oldest event still held. Sending with no receiver
// fails and hands the value back. When every sender is gone and nothing is left, receives report
// RecvClosed.
//
//   auto [tx, rx] = broadcast_channel<int>(256);
//   tx.send(1);                               // Result-like: has_value() false when nobody listens
//   auto r = rx.recv();                       // std::variant<int, RecvLagged, RecvClosed>
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace velq {

struct RecvLagged {
  std::uint64_t missed;
  bool operator==(const RecvLagged&) const = default;
};
struct RecvClosed {
  bool operator==(const RecvClosed&) const = default;
};
struct RecvEmpty {  // try_recv / recv_for found nothing yet
  bool operator==(const RecvEmpty&) const = default;
};

namespace detail {
template <class T>
struct BroadcastShared {
  explicit BroadcastShared(std::size_t cap) : slots(cap) {}
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::optional<T>> slots;
  std::uint64_t tail = 0;  // sequence number of the next event
  std::size_t receivers = 0;
  std::size_t senders = 0;
};
}  // namespace detail

template <class T>
class BroadcastReceiver;

template <class T>
class BroadcastSender {
 public:
  BroadcastSender(const BroadcastSender& o) : s_(o.s_) { add(); }
  BroadcastSender(BroadcastSender&& o) noexcept : s_(std::move(o.s_)) {}
  BroadcastSender& operator=(BroadcastSender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~BroadcastSender() {
    if (!s_) return;
    std::lock_guard lk(s_->mu);
    if (--s_->senders == 0) s_->cv.notify_all();
  }

  // Publishes one event. Fails, returning the event, when the channel has no receiver.
  std::expected<void, T> send(T value) {
    std::unique_lock lk(s_->mu);
    if (s_->receivers == 0) return std::unexpected<T>(std::move(value));
    s_->slots[s_->tail % s_->slots.size()] = std::move(value);
    ++s_->tail;
    lk.unlock();
    s_->cv.notify_all();
    return {};
  }

  // A new receiver that sees every event sent after this call.
  BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(s_); }
  std::size_t receiver_count() const {
    std::lock_guard lk(s_->mu);
    return s_->receivers;
  }

 private:
  template <class U>
  friend std::pair<BroadcastSender<U>, BroadcastReceiver<U>> broadcast_channel(std::size_t);
  explicit BroadcastSender(std::shared_ptr<detail::BroadcastShared<T>> s) : s_(std::move(s)) { add(); }
  void add() {
    std::lock_guard lk(s_->mu);
    ++s_->senders;
  }
  std::shared_ptr<detail::BroadcastShared<T>> s_;
};

template <class T>
class BroadcastReceiver {
 public:
  using Item = std::variant<T, RecvLagged, RecvClosed>;

  BroadcastReceiver(BroadcastReceiver&& o) noexcept : s_(std::move(o.s_)), next_(o.next_) {}
  BroadcastReceiver& operator=(BroadcastReceiver&& o) noexcept {
    release();
    s_ = std::move(o.s_);
    next_ = o.next_;
    return *this;
  }
  BroadcastReceiver(const BroadcastReceiver&) = delete;
  BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
  ~BroadcastReceiver() { release(); }

  // Waits for the next event, a lag notice, or the closed state.
  Item recv() {
    std::unique_lock lk(s_->mu);
    s_->cv.wait(lk, [&] { return next_ < s_->tail || s_->senders == 0; });
    return take(lk);
  }

  // As recv, but gives up after `timeout` with RecvEmpty.
  std::variant<T, RecvLagged, RecvClosed, RecvEmpty> recv_for(std::chrono::milliseconds timeout) {
    std::unique_lock lk(s_->mu);
    if (!s_->cv.wait_for(lk, timeout, [&] { return next_ < s_->tail || s_->senders == 0; })) return RecvEmpty{};
    return widen(take(lk));
  }

  std::variant<T, RecvLagged, RecvClosed, RecvEmpty> try_recv() {
    std::unique_lock lk(s_->mu);
    if (next_ >= s_->tail && s_->senders != 0) return RecvEmpty{};
    return widen(take(lk));
  }

 private:
  friend class BroadcastSender<T>;
  template <class U>
  friend std::pair<BroadcastSender<U>, BroadcastReceiver<U>> broadcast_channel(std::size_t);
  explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastShared<T>> s) : s_(std::move(s)) {
    std::lock_guard lk(s_->mu);
    ++s_->receivers;
    next_ = s_->tail;
  }
  void release() {
    if (!s_) return;
    std::lock_guard lk(s_->mu);
    --s_->receivers;
    s_.reset();
  }
  Item take(std::unique_lock<std::mutex>&) {
    const std::uint64_t cap = s_->slots.size();
    if (next_ >= s_->tail) return RecvClosed{};
    if (s_->tail - next_ > cap) {
      const std::uint64_t oldest = s_->tail - cap;
      const std::uint64_t missed = oldest - next_;
      next_ = oldest;
      return RecvLagged{missed};
    }
    T v = *s_->slots[next_ % cap];
    ++next_;
    return v;
  }
  static std::variant<T, RecvLagged, RecvClosed, RecvEmpty> widen(Item it) {
    return std::visit(
        [](auto&& x) -> std::variant<T, RecvLagged, RecvClosed, RecvEmpty> { return std::forward<decltype(x)>(x); },
        std::move(it));
  }
  std::shared_ptr<detail::BroadcastShared<T>> s_;
  std::uint64_t next_ = 0;
};

// Creates a channel of `capacity` slots (at least 1) with one sender and one receiver.
template <class T>
std::pair<BroadcastSender<T>, BroadcastReceiver<T>> broadcast_channel(std::size_t capacity) {
  auto s = std::make_shared<detail::BroadcastShared<T>>(capacity == 0 ? 1 : capacity);
  BroadcastSender<T> tx(s);
  BroadcastReceiver<T> rx(s);
  return {std::move(tx), std::move(rx)};
}

}  // namespace velq
