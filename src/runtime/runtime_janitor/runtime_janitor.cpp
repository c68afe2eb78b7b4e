#include "runtime/runtime_janitor/runtime_janitor.hpp"

#include "infra/concurrency/background_thread.hpp"
#include "infra/log/log.hpp"
#include "infra/text/shared_text.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"

namespace ostrel::runtime {

namespace {

std::atomic<ScopedJanitorCleanup::Cleanup> installed_cleanup{&maybe_run_cleanup};

void run_janitor(std::stop_token stop, std::chrono::milliseconds delay, const std::string& reason,
                 bool after_operation) {
  if (delay.count() > 0 && !infra::sleep_for(delay, stop)) return;
  auto cleaned = installed_cleanup.load()(reason, after_operation);
  if (!cleaned)
    infra::log_event("WARN", "runtime.janitor",
                     infra::Json{{"status", "failed"},
                                 {"reason", reason},
                                 {"error_code", infra::truncate_chars(cleaned.error(), 200)}});
}

}  // namespace

std::expected<void, std::string> maybe_run_cleanup(std::string_view reason, bool) {
  if (ACTIVE_RUNTIME_ACTIVITY_COUNT.load() > 0) {
    infra::log_event("INFO", "runtime.janitor",
                     infra::Json{{"status", "skipped"},
                                 {"reason", reason},
                                 {"skip_reason", "runtime_activity_in_progress"}});
  }
  return {};
}

void schedule_cleanup_task(std::chrono::milliseconds delay, std::string reason, bool after_operation) {
  bool expected = false;
  if (!JANITOR_RUNNING.compare_exchange_strong(expected, true)) return;
  auto started = infra::BackgroundThread::start(
      "runtime janitor", [delay, reason = std::move(reason), after_operation](std::stop_token stop) {
        run_janitor(stop, delay, reason, after_operation);
        JANITOR_RUNNING.store(false);
      });
  if (!started) {
    infra::log_args("WARN", "[runtime] The janitor could not start: {}", started.error());
    JANITOR_RUNNING.store(false);
  }
}

void schedule_runtime_cleanup(std::string reason) {
  schedule_cleanup_task(std::chrono::milliseconds(0), std::move(reason), true);
}

ScopedJanitorCleanup::ScopedJanitorCleanup(Cleanup cleanup) : previous_(installed_cleanup.exchange(cleanup)) {}

ScopedJanitorCleanup::~ScopedJanitorCleanup() { installed_cleanup.store(previous_); }

}  // namespace ostrel::runtime
