#include "main/run_events.hpp"

#include "infra/log/log.hpp"
#include "main/main_window.hpp"
#include "telemetry/runtime.hpp"

namespace ostrel::main {

void handle_runtime_event(shell::AppHandle& app, RunEvent event) {
  switch (event) {
    case RunEvent::exit_requested:
      telemetry::stop_telemetry_on_exit();
      return;
    case RunEvent::ready:
      infra::log_event("INFO", "app.lifecycle", infra::Json{{"status", "run_ready"}});
      if (auto ready = ensure_main_window_ready(app, "run_ready"); !ready) {
        infra::log_event("WARN", "window.main_window_ready",
                         infra::Json{{"status", "failed"},
                                     {"reason", "run_ready"},
                                     {"error_code", infra::truncate_value(ready.error(), 120)}});
      }
      return;
    case RunEvent::exit:
    case RunEvent::other:
      return;
  }
}

}  // namespace ostrel::main
