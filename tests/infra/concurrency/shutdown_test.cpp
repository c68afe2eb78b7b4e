/*
 * Registers workers with a WorkerRegistry and checks what shutdown() reports. It asks the
 * registered workers to stop, waits for them up to one limit and returns the names of those still
 * running. A worker takes part only while the registration object returned by add() lives, so the
 * tests keep those objects in locals.
 */
#include "infra/concurrency/shutdown.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>

#include "infra/concurrency/interval.hpp"
#include "infra/concurrency/task_runner.hpp"
#include "infra/concurrency/hang_limit.hpp"

using namespace std::chrono_literals;
using namespace ostrel::infra;

namespace {


TEST(Shutdown, StopsEveryWorkerWithinTheLimit) {
  WorkerRegistry registry;
  TaskRunner runner("jobs", 4);
  Interval interval(1h, 1h, [](std::stop_token) {});
  auto runner_registration = registry.add("jobs", runner);
  auto interval_registration = registry.add("timer", interval);
  ASSERT_TRUE(runner.spawn([](std::stop_token token) {
    while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
  }));

  auto outcome = registry.shutdown(hang_limit);
  EXPECT_TRUE(outcome.all_finished);
  EXPECT_TRUE(outcome.unfinished.empty());
  EXPECT_EQ(runner.live_count(), 0u);
}

TEST(Shutdown, GivesUpAtTheLimitAndNamesTheStragglers) {
  WorkerRegistry registry;
  // Declared before the runners, so it is destroyed after them and stays valid for the task that
  // waits on it.
  std::latch release(1);
  TaskRunner stubborn("stubborn jobs", 1);
  TaskRunner polite("polite jobs", 1);
  auto stubborn_registration = registry.add("stubborn", stubborn);
  auto polite_registration = registry.add("polite", polite);
  ASSERT_TRUE(stubborn.spawn([&](std::stop_token) { release.wait(); }));  // ignores the stop
  ASSERT_TRUE(polite.spawn([](std::stop_token token) {
    while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
  }));

  auto start = SteadyClock::now();
  auto outcome = registry.shutdown(50ms);
  EXPECT_LT(SteadyClock::now() - start, hang_limit);
  EXPECT_FALSE(outcome.all_finished);
  EXPECT_EQ(outcome.unfinished, std::vector<std::string>{"stubborn"});
  // Needed before the block ends: the runner's destructor joins its task, which would otherwise
  // wait for ever.
  release.count_down();
}

TEST(Shutdown, RemovedRegistrationsAreNotCalled) {
  WorkerRegistry registry;
  std::atomic<int> calls = 0;
  {
    // This registration ends with its block. If it were still called, its two functions would
    // raise calls to 3 and its false would name "gone" as unfinished; the single call counted
    // below is the stop of "kept".
    auto registration = registry.add("gone", [&] { ++calls; }, [&](Deadline) {
      ++calls;
      return false;
    });
  }
  auto kept = registry.add("kept", [&] { ++calls; }, [](Deadline) { return true; });
  auto outcome = registry.shutdown(10ms);
  EXPECT_TRUE(outcome.all_finished);
  EXPECT_EQ(calls, 1);
}

}  // namespace
