#include "base/guarded.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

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
