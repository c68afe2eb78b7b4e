#pragma once
// A change that was made is reported as made: when bookkeeping after it (the
// script provenance record, saving the session state) fails, the result still
// says success and carries the failure under "warnings", so the model does not
// repeat a change that already happened.
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// Appends `warning` to the result's "warnings" array (made when missing).
void add_change_warning(infra::Json& result, std::string_view warning);

}  // namespace ostrel::tools
