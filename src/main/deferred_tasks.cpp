/*
 * Starts the background work of start-up: one task that runs the bootstrap steps in order and then
 * sends the first snapshot, and a repeating timer for the scheduler. Failures end in the log and
 * are not returned to the caller.
 */
#include "main/deferred_tasks.hpp"

#include "infra/log/log.hpp"
#include "infra/config/slow_constants.hpp"

namespace ostrel::main {

void spawn_deferred_startup_task(infra::TaskRunner& runner, std::function<void()> runtime_bootstrap,
                                 BackgroundStep mcp_bootstrap, std::function<void()> first_snapshot) {
  // The steps are moved into the task because this function returns before they have run.
  auto started = runner.spawn([runtime_bootstrap = std::move(runtime_bootstrap), mcp_bootstrap = std::move(mcp_bootstrap),
                               first_snapshot = std::move(first_snapshot)](std::stop_token stop) {
    // First: stdio servers started by the MCP bootstrap may run uv.
    if (runtime_bootstrap) runtime_bootstrap();
    // An empty step counts as a success, so leaving out the MCP bootstrap logs no warning.
    auto bootstrapped = mcp_bootstrap ? mcp_bootstrap(stop) : std::expected<void, std::string>{};
    if (!bootstrapped) {
      infra::log_event("WARN", "resource.init",
                       infra::Json{{"status", "mcp_bootstrap_failed"},
                                   {"service", "mcp"},
                                   {"error_code", infra::truncate_value(bootstrapped.error(), 120)}});
    }
    // Whatever the bootstrap gave: the interface's first view of the control plane.
    if (first_snapshot) first_snapshot();
    infra::log_args("INFO", "[startup] deferred start-up task finished");
  });
  // When the runner refuses the task, none of the steps runs, the first snapshot included.
  if (!started) infra::log_args("WARN", "[startup] deferred start-up task not started: {}", started.error());
}

std::unique_ptr<infra::Interval> spawn_scheduler_timer(BackgroundStep tick) {
  auto period = infra::slow_constant(scheduler_timer_period);
  // The zero is the delay before the first tick, the period the gap after it. The caller owns the
  // returned timer.
  return std::make_unique<infra::Interval>(std::chrono::milliseconds(0), period, [tick = std::move(tick)](std::stop_token stop) {
    if (auto ticked = tick(stop); !ticked) infra::log_args("INFO", "[scheduler-timer] tick error: {}", ticked.error());
  });
}

}  // namespace ostrel::main
