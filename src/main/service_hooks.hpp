#pragma once
// Fills the slots through which lower layers reach the layers above them.

namespace ostrel::main {

// The preferences writer of the service-region switch. Idempotent.
void connect_service_layers();

}  // namespace ostrel::main
