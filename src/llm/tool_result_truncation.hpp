#pragma once
// Fitting a tool result's content into a character allowance without breaking
// the structured results the tool phase produces: receipts, envelopes and
// model deltas are degraded field by field, keeping identifiers, counts,
// status and read plans; anything else is cut as text. Pure functions; the
// source value is never changed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::llm {

// The first n characters followed by "..." when the text is longer.
std::string truncate_for_budget(std::string_view text, std::size_t max_chars);

infra::Json truncate_tool_result_for_budget(const infra::Json& content, std::size_t budget);

// The last cut of a tool result: what truncate_tool_result_for_budget makes
// of it, and where a structured result ("tool_result_v2") is still longer
// than `budget`, only its call, its outcome, the handle that reads the stored
// result (its `exact_read_plan`, with the hint that names the read-back
// tool) and the head of its value in `raw_excerpt`, cut to what the budget
// leaves (never less than a short head).
infra::Json cut_tool_result_to_head(const infra::Json& content, std::size_t budget);

// Compact JSON of an object, "{}" when it cannot be written.
std::string serialize_map(const infra::Json& object);

infra::Json build_ask_model_delta_map(const infra::Json& source, bool include_tool_name, bool include_tool_call_id,
                                      std::string_view ask_response, bool truncated);

// The compact JSON of the largest ask delta that fits; none when the source
// has no string "ask_response".
std::optional<std::string> truncate_ask_model_delta_for_budget(const infra::Json& source, std::size_t budget);

}  // namespace ostrel::llm
