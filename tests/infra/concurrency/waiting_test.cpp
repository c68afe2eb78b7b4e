/*
 * Covers the blocking primitives: condition waits, interruptible sleep, a one-value channel and a
 * counting semaphore. They share one pattern, a wait that ends by success, by its deadline or by a
 * stop token, and the result says which. Helper threads act after 20 ms, so that the main thread
 * is normally already waiting. Checks against hang_limit show that a wait was woken and did not
 * run to its limit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/concurrency/one_shot.hpp"
#include "infra/concurrency/semaphore.hpp"
#include "infra/concurrency/hang_limit.hpp"

using namespace std::chrono_literals;
using namespace ostrel::infra;

namespace {

// Upper bound that only catches hangs; never a speed claim.

auto elapsed_since(SteadyClock::time_point start) { return SteadyClock::now() - start; }

TEST(CancellableWait, EndsByConditionDeadlineOrStop) {
  std::mutex mutex;
  std::condition_variable_any cv;
  bool flag = false;

  {  // deadline
    std::unique_lock lock(mutex);
    EXPECT_EQ(wait_for(cv, lock, {}, 20ms, [&] { return flag; }), WaitResult::timed_out);
  }
  {  // stop request from another thread wakes a wait with no deadline
    std::stop_source source;
    std::jthread stopper([&] {
      std::this_thread::sleep_for(20ms);
      source.request_stop();
    });
    auto start = SteadyClock::now();
    std::unique_lock lock(mutex);
    // With no_deadline and a flag nobody sets yet, the stop request is the only thing that can end
    // this wait.
    EXPECT_EQ(wait_until(cv, lock, source.get_token(), no_deadline, [&] { return flag; }),
              WaitResult::cancelled);
    EXPECT_LT(elapsed_since(start), hang_limit);
  }
  {  // condition set and notified
    std::jthread setter([&] {
      std::this_thread::sleep_for(20ms);
      {
        // The flag changes under the mutex. Otherwise the notify could fall between the waiter's
        // check of the flag and its sleep, and be lost.
        std::lock_guard lock(mutex);
        flag = true;
      }
      cv.notify_all();
    });
    std::unique_lock lock(mutex);
    EXPECT_EQ(wait_for(cv, lock, {}, hang_limit, [&] { return flag; }), WaitResult::ready);
  }
  {  // a condition that holds wins over an already stopped token
    std::stop_source source;
    source.request_stop();
    std::unique_lock lock(mutex);
    // The flag is still true from the block above, so both the condition and the stop apply, and
    // the condition is reported.
    EXPECT_EQ(wait_for(cv, lock, source.get_token(), 1s, [&] { return flag; }), WaitResult::ready);
  }
}

TEST(CancellableWait, DeadlineAfterSaturates) {
  EXPECT_EQ(deadline_after(std::chrono::nanoseconds::max()), no_deadline);
  // Adding this to the current time would overflow the clock's range, so the result is clamped to
  // no_deadline and does not wrap into the past.
  EXPECT_EQ(deadline_after(std::chrono::nanoseconds::max() - 1s), no_deadline);
  auto past = deadline_after(-5s);
  EXPECT_LE(past, SteadyClock::now());
}

TEST(SleepFor, SleepsFullyOrStopsEarly) {
  EXPECT_TRUE(sleep_for(10ms, {}));

  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_FALSE(sleep_for(hang_limit, stopped.get_token()));

  std::stop_source source;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(20ms);
    source.request_stop();
  });
  auto start = SteadyClock::now();
  EXPECT_FALSE(sleep_for(hang_limit, source.get_token()));
  EXPECT_LT(elapsed_since(start), hang_limit);
}

TEST(OneShot, DeliversOnceAcrossThreads) {
  // Shared ownership keeps the channel alive for whichever thread uses it last.
  auto channel = std::make_shared<OneShot<std::string>>();
  std::jthread sender([channel] {
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(channel->send("answer"));
    EXPECT_FALSE(channel->send("second"));
  });
  auto value = channel->receive(hang_limit);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, "answer");
  sender.join();
  // Stays true after the value has been received: it tells that a send happened, not that a value
  // is waiting.
  EXPECT_TRUE(channel->has_been_sent());
  // The value was taken; nothing more arrives.
  EXPECT_EQ(channel->receive(10ms).error(), WaitFailure::timed_out);
}

TEST(OneShot, TimesOutOrIsCancelled) {
  OneShot<int> channel;
  auto timed_out = channel.receive(20ms);
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_EQ(timed_out.error(), WaitFailure::timed_out);
  EXPECT_EQ(to_string(timed_out.error()), "timed out");

  std::stop_source source;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(20ms);
    source.request_stop();
  });
  // The same channel is used after its timeout, and again after this cancellation: a failed
  // receive does not close it.
  auto cancelled = channel.receive(hang_limit, source.get_token());
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), WaitFailure::cancelled);
  EXPECT_EQ(to_string(cancelled.error()), "cancelled");

  // A value sent before the receive is still there.
  EXPECT_TRUE(channel.send(7));
  // A limit of zero still delivers a value that is already there; -1 would mean the receive
  // failed.
  EXPECT_EQ(channel.receive(0ms).value_or(-1), 7);
}

TEST(Semaphore, PermitsAreCountedAndGivenBack) {
  Semaphore semaphore(2);
  auto first = semaphore.try_acquire();
  auto second = semaphore.acquire_for(10ms);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(semaphore.available(), 0u);
  EXPECT_FALSE(semaphore.try_acquire());
  EXPECT_EQ(semaphore.acquire_for(10ms).error(), WaitFailure::timed_out);

  {  // moving a permit does not give it back twice
    // The count stays at 0 while the permit changes owner. It rises to 1 when moved goes out of
    // scope, and the emptied second gives nothing back later.
    SemaphorePermit moved = std::move(*second);
    EXPECT_EQ(semaphore.available(), 0u);
  }
  EXPECT_EQ(semaphore.available(), 1u);
  first->release();
  // A second release does nothing, so the count is 1 + 1 = 2 and not 3. The same holds for
  // destroying an already released permit below.
  first->release();
  EXPECT_EQ(semaphore.available(), 2u);
  first.reset();
  EXPECT_EQ(semaphore.available(), 2u);
}

TEST(Semaphore, WaiterWakesOnReleaseOrStop) {
  Semaphore semaphore(1);
  auto held = semaphore.try_acquire();
  ASSERT_TRUE(held);

  std::jthread releaser([&] {
    std::this_thread::sleep_for(20ms);
    // Destroying the permit on another thread is what wakes the waiter; no explicit release is
    // needed.
    held.reset();
  });
  auto got = semaphore.acquire_for(hang_limit);
  EXPECT_TRUE(got.has_value());
  releaser.join();

  std::stop_source source;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(20ms);
    source.request_stop();
  });
  // got still holds the only permit, so this wait can end only by the stop request or the limit.
  auto cancelled = semaphore.acquire_for(hang_limit, source.get_token());
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), WaitFailure::cancelled);
}

}  // namespace
