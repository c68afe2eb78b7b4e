#pragma once
// The run-event handler: called on the main thread for every event of the
// application's run.
#include "shell/app_handle.hpp"

namespace ostrel::main {

enum class RunEvent {
  ready,           // the event loop has started; the start-up hook has run
  exit_requested,  // quit, SIGINT/SIGTERM, or the last window closed
  exit,            // the loop is ending
  other,           // window and web-view events, resume, batches, opened URLs
};

// Ready: logs "app.lifecycle" and makes the main window ready ("run_ready").
// Exit requested: queues "app.shutdown" and waits at most 5 seconds for the
// telemetry batcher to stop; the exit goes on. Everything else is ignored.
void handle_runtime_event(shell::AppHandle& app, RunEvent event);

}  // namespace ostrel::main
