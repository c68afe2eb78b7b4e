#pragma once
// The one place that fills the slots of `runtime/upward_slots.hpp`, through
// which lower areas reach the areas above them.

#include <memory>

#include "infra/ipc/event_emitter.hpp"
#include "tools/exec/managed_process.hpp"

namespace ostrel::main {

// Fills each slot with its subsystem. Idempotent.
void connect_service_layers();

// Deleting a session stops the session's background processes of the exec
// tool (which runs them in `processes`, see `chat::builtin_tool_handlers`).
void connect_exec_processes(std::shared_ptr<tools::ExecRuntimeState> processes);

// Each write of the long-term memory state sends "memory:status-changed"
// (an empty object) through `events`, so the page reads the status again.
void connect_memory_state_events(infra::EventEmitter& events);

// Each write of a session's data that failed sends "chat:write_failed"
// through `events`, so the page shows it.
void connect_write_failure_events(infra::EventEmitter& events);

}  // namespace ostrel::main
