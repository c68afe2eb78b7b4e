/*
 * Drives an Interval, which calls a function on its own thread after a first delay and then once
 * per period. The periods are either 10 ms, to see repeated ticks, or an hour, so that any tick
 * within the test must come from the first delay or from notify(). Counters are declared before
 * the interval, so the interval is destroyed, and its thread ended, while they still exist.
 */
#include "infra/concurrency/interval.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include "infra/concurrency/hang_limit.hpp"

using namespace std::chrono_literals;
using namespace ostrel::infra;

namespace {


// Waits (polling) until `done` holds or the hang limit passes.
template <class Predicate>
bool eventually(Predicate done) {
  auto deadline = SteadyClock::now() + hang_limit;
  while (!done()) {
    if (SteadyClock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(Interval, TicksEveryPeriodAfterTheFirstDelay) {
  std::atomic<int> ticks = 0;
  Interval interval(10ms, 10ms, [&](std::stop_token) { ++ticks; });
  EXPECT_TRUE(eventually([&] { return ticks >= 3; }));
}

TEST(Interval, NotifyWakesItEarly) {
  std::atomic<int> ticks = 0;
  Interval interval(1h, 1h, [&](std::stop_token) { ++ticks; });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ticks, 0);
  interval.notify();
  // The first tick is awaited before the second notify(), so that each call can be matched to one
  // tick.
  EXPECT_TRUE(eventually([&] { return ticks == 1; }));
  interval.notify();
  EXPECT_TRUE(eventually([&] { return ticks == 2; }));
}

TEST(Interval, NotifyDuringATickRunsOneMore) {
  std::atomic<int> ticks = 0;
  std::atomic<bool> release = false;
  // Only the first tick blocks, as ticks is 2 in the next one. The token check lets the interval
  // end if the test leaves early.
  Interval interval(0ms, 1h, [&](std::stop_token token) {
    ++ticks;
    while (ticks == 1 && !release && !token.stop_requested()) std::this_thread::sleep_for(1ms);
  });
  ASSERT_TRUE(eventually([&] { return ticks == 1; }));
  // Sent while the tick is held, so it has to be remembered: the next regular tick is an hour
  // away.
  interval.notify();
  release = true;
  EXPECT_TRUE(eventually([&] { return ticks == 2; }));
}

TEST(Interval, StopsPromptlyWhileSleepingOrTicking) {
  {  // sleeping: destruction does not wait for the hour-long period
    auto start = SteadyClock::now();
    { Interval interval(1h, 1h, [](std::stop_token) {}); }
    EXPECT_LT(SteadyClock::now() - start, hang_limit);
  }
  {  // ticking: the tick sees the stop token
    std::atomic<bool> in_tick = false;
    Interval interval(0ms, 1h, [&](std::stop_token token) {
      in_tick = true;
      while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(eventually([&] { return in_tick.load(); }));
    interval.request_stop();
    EXPECT_TRUE(interval.wait_finished(SteadyClock::now() + hang_limit));
  }
}

TEST(Interval, WaitFinishedHonoursItsDeadline) {
  Interval interval(1h, 1h, [](std::stop_token) {});
  EXPECT_FALSE(interval.wait_finished(SteadyClock::now() + 10ms));
}

}  // namespace
