#pragma once
// The background janitor of the managed runtime: one task at a time, started
// after an optional delay, running one cleanup pass in its own thread.
#include <atomic>
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace ostrel::runtime {

// True while a janitor task is scheduled or running.
inline std::atomic<bool> JANITOR_RUNNING{false};

// One pass of the cleanup, in the caller's thread: skipped (and logged with
// "skip_reason" "runtime_activity_in_progress") while a runtime operation is
// in progress. It has nothing to trim yet and succeeds.
std::expected<void, std::string> maybe_run_cleanup(std::string_view reason, bool after_operation);

// Starts the janitor task unless one is scheduled or running (the request is
// then dropped): after `delay` it runs the cleanup, logs a failure as
// "runtime.janitor" WARN with the error cut to 200 characters, and clears
// JANITOR_RUNNING whatever the outcome. Never waits for the task.
void schedule_cleanup_task(std::chrono::milliseconds delay, std::string reason, bool after_operation);

// The janitor with no delay and the flag on, for operations that finished.
void schedule_runtime_cleanup(std::string reason);

// Test seam: the cleanup the task runs while it lives.
class ScopedJanitorCleanup {
 public:
  using Cleanup = std::expected<void, std::string> (*)(std::string_view reason, bool after_operation);
  explicit ScopedJanitorCleanup(Cleanup cleanup);
  ~ScopedJanitorCleanup();
  ScopedJanitorCleanup(const ScopedJanitorCleanup&) = delete;
  ScopedJanitorCleanup& operator=(const ScopedJanitorCleanup&) = delete;

 private:
  Cleanup previous_;
};

}  // namespace ostrel::runtime
