// The janitor task: one at a time, a failed cleanup logged with its error cut.
#include "runtime/runtime_janitor/runtime_janitor.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;

// The cleanup double: counts its runs and holds each until released.
struct HeldCleanup {
  // The double is passed as a plain function pointer and has no object to hold state, so
  // everything is static and carries over between tests until reset.
  static inline std::mutex mutex;
  static inline std::condition_variable changed;
  static inline int runs = 0;
  static inline bool released = false;
  static inline std::string error;

  static std::expected<void, std::string> run(std::string_view, bool) {
    std::unique_lock lock(mutex);
    ++runs;
    changed.notify_all();
    // Waiting gives the mutex up, which lets release get in. The flag is checked first, so a
    // release made before the run started is not lost.
    changed.wait(lock, [] { return released; });
    if (!error.empty()) return std::unexpected(error);
    return {};
  }
  // Call this before scheduling and with no run in progress, as it clears the count and closes the
  // hold again.
  static void reset(std::string failure = {}) {
    std::lock_guard lock(mutex);
    runs = 0;
    released = false;
    error = std::move(failure);
  }
  static void wait_for_runs(int count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return runs >= count; });
  }
  static void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

// A test must not end before this returns, or the task could still be running when the cleanup
// double and the temporary home are torn down.
void wait_until_idle() {
  while (JANITOR_RUNNING.load()) std::this_thread::yield();
}

TEST(RuntimeJanitor, ARequestWhileOneRunsIsDroppedAndALaterOneStartsAgain) {
  test::TempHome home;
  ScopedJanitorCleanup cleanup(&HeldCleanup::run);
  HeldCleanup::reset();
  schedule_runtime_cleanup("workspace_apply_sync");
  // The second request must arrive while the first is known to be held, or it could start a run of
  // its own.
  HeldCleanup::wait_for_runs(1);
  EXPECT_TRUE(JANITOR_RUNNING.load());
  schedule_runtime_cleanup("skill_apply_sync");
  HeldCleanup::release();
  wait_until_idle();
  EXPECT_EQ(HeldCleanup::runs, 1);

  HeldCleanup::reset();
  // Released in advance, so this run passes straight through.
  HeldCleanup::release();
  schedule_runtime_cleanup("skill_sync_ready");
  HeldCleanup::wait_for_runs(1);
  wait_until_idle();
  EXPECT_EQ(HeldCleanup::runs, 1);
}

TEST(RuntimeJanitor, AFailedCleanupIsLoggedWithItsFirst200Characters) {
  test::TempHome home;
  ScopedJanitorCleanup cleanup(&HeldCleanup::run);
  // 250 characters in two letters make the cut visible: the log keeps 150 a's and 50 b's, then
  // three dots.
  const std::string error = std::string(150, 'a') + std::string(100, 'b');
  HeldCleanup::reset(error);
  HeldCleanup::release();
  schedule_cleanup_task(std::chrono::milliseconds(0), "startup", false);
  HeldCleanup::wait_for_runs(1);
  // The failure is logged after the cleanup returns, so the log is complete only once the task is
  // idle.
  wait_until_idle();
  const std::string log = test::read_text(home.user_data_root() / "app.log");
  const std::string cut = error.substr(0, 200) + "...";
  EXPECT_NE(log.find(R"("event":"runtime.janitor")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("error_code":")" + cut + "\""), std::string::npos) << log;
  EXPECT_NE(log.find(R"("reason":"startup")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("status":"failed")"), std::string::npos) << log;
}

}  // namespace
}  // namespace ostrel::runtime
