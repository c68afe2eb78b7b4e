#pragma once
// The background work start-up starts and never waits for: the deferred
// start-up task (the runtime's uv copy made current, MCP servers brought up
// to date, then the first control-plane broadcast), started once the bridge
// serves, and the scheduler timer.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "infra/concurrency/interval.hpp"
#include "infra/concurrency/task_runner.hpp"

namespace ostrel::main {

// One step of background work: success or an error message.
using BackgroundStep = std::function<std::expected<void, std::string>(std::stop_token)>;

struct StartupSeams {
  // Built-in MCP servers, then every enabled user server probed for its tools.
  BackgroundStep mcp_bootstrap;
  // One scheduler step: triggers the enabled tasks that are due.
  BackgroundStep scheduler_tick;
};

inline constexpr std::chrono::seconds scheduler_timer_period{30};

// Starts the deferred start-up task on `runner` and returns at once:
// `runtime_bootstrap` (it logs its own failure), then the MCP bootstrap (a
// failure logged as "resource.init" WARN "mcp_bootstrap_failed"), then,
// whatever it gave, `first_snapshot` (the first control-plane broadcast). Any
// may be empty. Logs "[startup] deferred start-up task finished" at the end.
void spawn_deferred_startup_task(infra::TaskRunner& runner, std::function<void()> runtime_bootstrap,
                                 BackgroundStep mcp_bootstrap, std::function<void()> first_snapshot);

// The scheduler timer: the first tick at once, then every 30 seconds; an
// error is logged as one line and the timer goes on. `tick` is set.
std::unique_ptr<infra::Interval> spawn_scheduler_timer(BackgroundStep tick);

}  // namespace ostrel::main
