#pragma once
// The one place that fills the slots of `runtime/upward_slots.hpp`, through
// which lower areas reach the areas above them (or ones not built yet).

namespace ostrel::main {

// Fills every slot with the subsystem that answers it. Idempotent.
void connect_service_layers();

}  // namespace ostrel::main
