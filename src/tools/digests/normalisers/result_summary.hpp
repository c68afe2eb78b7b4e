#pragma once
// Stores the `result_summary` every finished tool result carries for the
// model's next step into the result itself. Pure apart from that write.
#include <optional>
#include <string_view>

#include "infra/text/json.hpp"
#include "tools/tool_context/result_summary.hpp"

namespace ostrel::tools {

// Stores the built summary as the result's "result_summary" (replacing any
// earlier one; a result that is not an object is left alone) and returns it.
// An images result keeps the summary the tool wrote (its batch figures); the
// model's envelope still gets the built one.
std::optional<infra::Json> annotate_result_summary(std::string_view tool_name, const infra::Json& input,
                                                   infra::Json& result);

}  // namespace ostrel::tools
