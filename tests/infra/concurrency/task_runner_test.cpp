/*
 * Exercises TaskRunner, which runs each spawned task with a stop token and refuses new ones above
 * a fixed cap. A slot comes back when a task returns or throws. Waiting for the tasks leaves the
 * runner open, whereas request_stop() closes it for good, and the two refusals carry different
 * messages.
 */
#include "infra/concurrency/task_runner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include "infra/concurrency/hang_limit.hpp"

using namespace std::chrono_literals;
using namespace ostrel::infra;

namespace {


TEST(TaskRunner, RefusesAboveTheCapAndAcceptsAgainAfterATaskEnds) {
  TaskRunner runner("async commands", 2);
  std::latch release(1);
  std::atomic<int> finished = 0;
  auto blocked = [&](std::stop_token) {
    release.wait();
    ++finished;
  };
  ASSERT_TRUE(runner.spawn(blocked));
  ASSERT_TRUE(runner.spawn(blocked));
  EXPECT_EQ(runner.live_count(), 2u);

  // Both slots are held by the latch, so this third task is over the limit of 2 and is refused at
  // once, not queued.
  auto refused = runner.spawn([](std::stop_token) {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Too many async commands running (limit 2)");

  release.count_down();
  ASSERT_TRUE(runner.wait_finished(SteadyClock::now() + hang_limit));
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(runner.live_count(), 0u);
  EXPECT_TRUE(runner.spawn([](std::stop_token) {}));
}

TEST(TaskRunner, StopsOneTaskOrAllAndRefusesAfterStop) {
  TaskRunner runner("jobs", 8);
  std::atomic<int> stopped = 0;
  auto until_stopped = [&](std::stop_token token) {
    while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
    ++stopped;
  };
  auto first = runner.spawn(until_stopped);
  ASSERT_TRUE(runner.spawn(until_stopped));
  ASSERT_TRUE(runner.spawn(until_stopped));
  ASSERT_TRUE(first);

  first->request_stop();
  // The loop has a deadline so that a stop request that gets lost fails the test and does not hang
  // it.
  auto deadline = SteadyClock::now() + hang_limit;
  while (stopped < 1 && SteadyClock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(runner.live_count(), 2u);

  runner.request_stop();
  EXPECT_TRUE(runner.wait_finished(SteadyClock::now() + hang_limit));
  // One task stopped through its own handle and two through the runner make 3.
  EXPECT_EQ(stopped, 3);
  auto refused = runner.spawn([](std::stop_token) {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Cannot start jobs: shutting down");
}

TEST(TaskRunner, ThrowingTaskDoesNotTakeDownTheProcess) {
  TaskRunner runner("jobs", 1);
  ASSERT_TRUE(runner.spawn([](std::stop_token) { throw std::runtime_error("boom"); }));
  EXPECT_TRUE(runner.wait_finished(SteadyClock::now() + hang_limit));
  // An exception escaping a thread would terminate the process. With a cap of 1, this spawn also
  // shows that the task that threw gave its slot back.
  EXPECT_TRUE(runner.spawn([](std::stop_token) {}));
}

TEST(TaskRunner, DestructorStopsAndJoinsLiveTasks) {
  std::atomic<bool> saw_stop = false;
  {
    TaskRunner runner("jobs", 1);
    ASSERT_TRUE(runner.spawn([&](std::stop_token token) {
      while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
      saw_stop = true;
    }));
  }
  // Read right after the block: it holds only if the destructor both requested the stop and waited
  // for the task to act on it.
  EXPECT_TRUE(saw_stop);
}

}  // namespace
