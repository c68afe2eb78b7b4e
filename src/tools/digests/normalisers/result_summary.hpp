#pragma once
// The `result_summary` every finished tool result carries for the model's
// next step. Until the context payload module builds the full summary
// (counts, row containers, follow-up notes), it holds the per-tool additions,
// the generic MCP follow-up fields and the lineage references. Pure.
#include <optional>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// None when there is nothing to summarise.
std::optional<infra::Json> build_result_summary(std::string_view tool_name, const infra::Json& input,
                                                const infra::Json& result);

// Stores the built summary as the result's "result_summary" (replacing any
// earlier one; a result that is not an object is left alone) and returns it.
std::optional<infra::Json> annotate_result_summary(std::string_view tool_name, const infra::Json& input,
                                                   infra::Json& result);

}  // namespace ostrel::tools
