#pragma once
// The crash hook: records "app.crash" when the process fails fatally (an
// uncaught exception reaching std::terminate, or a fatal signal), then hands
// the failure to whatever handled it before.
#include <string>

namespace ostrel::telemetry {

// Installs the handlers once per process; later calls do nothing.
void install_panic_hook();

// The failure message of the exception being handled, or "unknown panic"
// when there is none or it carries no text.
std::string current_exception_message();

}  // namespace ostrel::telemetry
