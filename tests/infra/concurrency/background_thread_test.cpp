/*
 * Runs named threads against a local registry and checks how they end. A thread is registered when
 * it starts, gets its stop request through registry.shutdown() and drops out of the registry once
 * its task returns. Latches hold tasks in place, so that the short limits expire while a thread is
 * certainly still running.
 */
#include "infra/concurrency/background_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include "infra/concurrency/hang_limit.hpp"

using namespace std::chrono_literals;
using namespace ostrel::infra;

namespace {


TEST(BackgroundThread, ShutdownStopsItThroughItsTokenAndItLeavesTheRegistryWhenDone) {
  WorkerRegistry registry;
  auto held = std::make_shared<int>(0);
  std::atomic<bool> saw_stop = false;
  auto thread = BackgroundThread::start(
      "poller",
      [held, &saw_stop](std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
        saw_stop = true;
      },
      registry);
  ASSERT_TRUE(thread) << thread.error();

  auto outcome = registry.shutdown(hang_limit);
  EXPECT_TRUE(outcome.all_finished);
  EXPECT_TRUE(saw_stop);
  EXPECT_TRUE(thread->wait_finished(deadline_after(0ms)));
  // Only the test's own pointer is left: the copy captured by the task is destroyed before the
  // thread counts as finished, so a teardown may rely on it.
  EXPECT_EQ(held.use_count(), 1) << "the task's captures are gone once it counts as finished";

  // Ended threads are no longer registered: a later shutdown calls nobody.
  auto again = registry.shutdown(10ms);
  EXPECT_TRUE(again.all_finished && again.unfinished.empty());
}

TEST(BackgroundThread, ATaskThatIgnoresTheStopIsNamedAtTheLimitAndEndsOnItsOwn) {
  WorkerRegistry registry;
  std::latch release(1);
  {
    // Dropping the handle neither stops nor waits for the thread.
    auto thread = BackgroundThread::start("stubborn", [&](std::stop_token) { release.wait(); }, registry);
    ASSERT_TRUE(thread);
  }

  auto start = SteadyClock::now();
  auto outcome = registry.shutdown(50ms);
  EXPECT_LT(SteadyClock::now() - start, hang_limit);
  EXPECT_EQ(outcome.unfinished, std::vector<std::string>{"stubborn"});

  release.count_down();
  // With the handle gone, repeated shutdowns are how the test sees the thread leave. It has to
  // wait, because the task refers to the local latch.
  for (auto deadline = deadline_after(hang_limit); SteadyClock::now() < deadline;) {
    if (registry.shutdown(10ms).all_finished) break;
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(registry.shutdown(10ms).all_finished);
}


TEST(BackgroundThread, ATeardownCanWaitForEveryRunningThreadWithoutStoppingIt) {
  WorkerRegistry registry;
  std::latch release(1);
  std::atomic<bool> stopped = false;
  auto thread = BackgroundThread::start(
      "re-probe",
      [&](std::stop_token stop) {
        release.wait();
        stopped = stop.stop_requested();
      },
      registry);
  ASSERT_TRUE(thread);
  // This wait takes no registry. The task is still blocked on the latch, so the 20 ms run out.
  EXPECT_FALSE(wait_for_background_threads(deadline_after(20ms)));

  release.count_down();
  EXPECT_TRUE(wait_for_background_threads(deadline_after(hang_limit)));
  EXPECT_TRUE(thread->wait_finished(deadline_after(0ms)));
  EXPECT_FALSE(stopped) << "waiting asks nothing of the task";
}

}  // namespace
