/*
 * Exercises a broadcast channel where sending and receiving meet its limits: no receiver, a
 * receiver behind by more than the capacity, a late subscriber, and senders that go away. What a
 * receive returns is a variant, so the tests pick out a value, a lag count, empty or closed by
 * type.
 */
#include "base/broadcast.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace velq;

TEST(Broadcast, send_without_receiver_fails_and_returns_the_value) {
  auto [tx, rx] = broadcast_channel<std::string>(4);
  { auto drop = std::move(rx); }
  auto r = tx.send("lost");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "lost");
  auto late = tx.subscribe();
  EXPECT_TRUE(tx.send("seen").has_value());
  EXPECT_EQ(std::get<std::string>(late.recv()), "seen");
}

TEST(Broadcast, lagging_receiver_learns_how_many_it_lost_then_gets_the_oldest_held) {
  auto [tx, rx] = broadcast_channel<int>(4);
  // Ten sends into room for four push out 0 to 5, so the receiver is told of 6 lost and resumes at
  // 6.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(tx.send(i).has_value());
  EXPECT_EQ(std::get<RecvLagged>(rx.recv()).missed, 6u);
  for (int want = 6; want < 10; ++want) EXPECT_EQ(std::get<int>(rx.recv()), want);
  EXPECT_TRUE(std::holds_alternative<RecvEmpty>(rx.try_recv()));
}

TEST(Broadcast, subscriber_sees_only_later_events_and_closed_after_senders_go) {
  auto [tx, rx] = broadcast_channel<int>(8);
  tx.send(1);
  auto rx2 = tx.subscribe();
  tx.send(2);
  { auto gone = std::move(tx); }
  // Values still held are handed out before the closed state shows.
  EXPECT_EQ(std::get<int>(rx2.recv()), 2);
  EXPECT_TRUE(std::holds_alternative<RecvClosed>(rx2.recv()));
  EXPECT_EQ(std::get<int>(rx.recv()), 1);
  EXPECT_EQ(std::get<int>(rx.recv()), 2);
  EXPECT_TRUE(std::holds_alternative<RecvClosed>(rx.recv()));
}

TEST(Broadcast, events_from_another_thread_arrive_in_order_with_exact_lag_accounting) {
  auto [tx, rx] = broadcast_channel<int>(16);
  constexpr int kN = 20000;
  // The thread owns the sole sender, so its end closes the channel and stops the loop below.
  std::thread producer([tx = std::move(tx)]() mutable {
    for (int i = 0; i < kN; ++i) tx.send(i);
  });
  std::uint64_t seen = 0, missed = 0;
  int last = -1;
  for (;;) {
    auto item = rx.recv();
    if (auto* v = std::get_if<int>(&item)) {
      ASSERT_GT(*v, last);
      // Each value equals its send index: after 3 received and 5 lost, the next must be 8.
      ASSERT_EQ(static_cast<std::uint64_t>(*v), seen + missed);
      last = *v;
      ++seen;
    } else if (auto* l = std::get_if<RecvLagged>(&item)) {
      missed += l->missed;
    } else {
      break;
    }
  }
  producer.join();
  EXPECT_EQ(seen + missed, static_cast<std::uint64_t>(kN));
}
