#pragma once
// Stand-ins for reading a tool result's error code and error text, used by
// the skill flow until the shared tool-error helpers of the tool-call phase
// are on the main line; they follow the same rules. Kept in their own
// namespace so the shared helpers can replace them without a clash.
#include <optional>
#include <string>

#include "infra/text/json.hpp"

namespace ostrel::chat::skill_flow_local {

// The "error" member as trimmed text (compact JSON for a non-text); none when
// missing or blank.
std::optional<std::string> error_text_from_result(const infra::Json& result);

// "error_code", else "code", as trimmed non-blank text; else an upper-snake
// code leading the "error" text; else "unknown".
std::string extract_tool_error_code(const infra::Json& result);

}  // namespace ostrel::chat::skill_flow_local
