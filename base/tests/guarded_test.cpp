/*
 * Checks when a guard's release marks its lock as poisoned, and how the three ways of locking
 * respond to a poisoned or held lock.
 */
#include "base/guarded.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <thread>

using namespace velq;

TEST(Guarded, a_guard_released_during_unwinding_poisons_the_lock_but_keeps_the_value) {
  Guarded<int> g(1);
  EXPECT_TRUE(g.lock_checked().has_value());
  try {
    auto guard = g.lock();
    *guard = 7;
    throw std::runtime_error("task failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(g.is_poisoned());
  auto checked = g.lock_checked();
  // The refused attempt must not keep the lock, since this same thread locks again just below.
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), "poisoned lock: another task failed inside");
  auto guard = g.lock();
  EXPECT_TRUE(guard.poisoned());
  EXPECT_EQ(*guard, 7);
}

TEST(Guarded, a_guard_taken_inside_a_catch_handler_does_not_poison) {
  Guarded<int> g(0);
  try {
    throw std::runtime_error("x");
  } catch (...) {
    // An exception is in flight for the whole handler; releasing normally here is not a failure.
    auto guard = g.lock();
    *guard = 3;
  }
  EXPECT_FALSE(g.is_poisoned());
}

TEST(Guarded, try_lock_takes_a_free_lock_and_gives_up_on_a_held_one) {
  Guarded<int> g(1);
  {
    auto held = g.lock();
    std::optional<bool> got;
    // The attempt runs on a second thread because the first already holds the lock; the join makes
    // reading the result safe.
    std::thread([&] { got = g.try_lock().has_value(); }).join();
    EXPECT_EQ(got, false);
  }
  auto free = g.try_lock();
  ASSERT_TRUE(free);
  **free = 5;
  // Releases the lock first, or the blocking lock on the next line would wait for its own thread.
  free.reset();
  EXPECT_EQ(*g.lock(), 5);
}
