#pragma once
// The one place that fills the slots of `runtime/upward_slots.hpp`, through
// which lower areas reach the areas above them (or ones not built yet).

#include <memory>

#include "tools/exec/managed_process.hpp"

namespace ostrel::main {

// Fills every slot with the subsystem that answers it. Idempotent.
void connect_service_layers();

// The exec tool runs its background processes in `processes`, and deleting a
// session stops the session's ones first.
void connect_exec_processes(std::shared_ptr<tools::ExecRuntimeState> processes);

}  // namespace ostrel::main
