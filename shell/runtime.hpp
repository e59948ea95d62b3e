// Runtime: the shared asynchronous runtime, an asio io_context run by a pool of
// max(2, hardware threads) workers, created on first use and kept until the process ends.
// Asynchronous commands and servers run here; timers and sockets use io_context().
//
//   Runtime::shared().spawn([] { slow_work(); });
//   int n = Runtime::shared().block_on([] { return 42; });   // waits; never from a task itself
//   boost::asio::steady_timer t(Runtime::shared().io_context(), 1s);
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace boost::asio {
class io_context;
}

namespace velq::shell {

class Runtime {
 public:
  static Runtime& shared();

  boost::asio::io_context& io_context();
  // Runs `task` on a worker thread. A task that throws is reported on standard error and dropped.
  void spawn(std::move_only_function<void()> task);
  // Runs `f` on a worker and waits for its result (exceptions are rethrown here).
  template <class F>
  auto block_on(F&& f) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    std::packaged_task<R()> task(std::forward<F>(f));
    auto fut = task.get_future();
    spawn(std::move(task));
    return fut.get();
  }
  std::size_t threads() const;

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

 private:
  Runtime();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velq::shell
