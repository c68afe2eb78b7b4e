// Log lines of the fuzzed code go nowhere: the fuzzer checks behaviour, and
// the application log would pull in its files, settings and rotation.
#include "infra/log/log.hpp"

namespace ostrel::infra {

void log_text(std::string_view, std::string_view) {}
void log_event(std::string_view, std::string_view, Json) {}

}  // namespace ostrel::infra
