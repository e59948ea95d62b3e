/*
 * Queues move-only tasks on one io_context and runs them on a pool of threads. The work guard
 * keeps the workers waiting while the queue is empty, until the destructor stops the context and
 * joins them.
 */
#include "shell/runtime.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace velq::shell {

struct Runtime::Impl {
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
  std::vector<std::thread> workers;
};

Runtime::Runtime() : impl_(std::make_unique<Impl>()) {
  const std::size_t n = std::max<std::size_t>(2, std::thread::hardware_concurrency());
  for (std::size_t i = 0; i < n; ++i) {
    impl_->workers.emplace_back([io = &impl_->io] {
      // An exception from a task leaves run(), so the worker reports it and enters run() again; a
      // normal return means the context was stopped.
      for (;;) {
        try {
          io->run();
          return;
        } catch (const std::exception& e) {
          std::fprintf(stderr, "[runtime] task failed: %s\n", e.what());
        } catch (...) {
          std::fprintf(stderr, "[runtime] task failed\n");
        }
      }
    });
  }
}

Runtime::~Runtime() {
  // Tasks still queued are dropped unrun, while one already running is waited for by the join.
  impl_->guard.reset();
  impl_->io.stop();
  for (auto& t : impl_->workers) t.join();
}

Runtime& Runtime::shared() {
  // Never destroyed: workers and pending tasks end with the process.
  static Runtime* rt = new Runtime();
  return *rt;
}

boost::asio::io_context& Runtime::io_context() { return impl_->io; }

void Runtime::spawn(std::move_only_function<void()> task) {
  auto holder = std::make_shared<std::move_only_function<void()>>(std::move(task));
  boost::asio::post(impl_->io, [holder] { (*holder)(); });
}

std::size_t Runtime::threads() const { return impl_->workers.size(); }

}  // namespace velq::shell
