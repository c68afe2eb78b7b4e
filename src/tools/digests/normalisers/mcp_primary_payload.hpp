#pragma once
// The two things the normalisers need to know of an MCP tool result before the
// MCP planning module offers them: whether a tool name is a model-facing MCP
// alias, and the result's primary payload. Pure functions.
#include <optional>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// True when the trimmed, ASCII-lower-cased name starts with "mcp_" and
// contains "__" (the "mcp_<server>__<tool>" form).
bool looks_like_mcp_tool_alias(std::string_view tool_name);

// The result's "structuredContent" when present and not null, with strings
// that hold a JSON object or array replaced by that value; else the first
// "text" of its "content" array, parsed when it holds JSON, else the text
// itself; none when the result has neither.
std::optional<infra::Json> extract_mcp_primary_payload(const infra::Json& result);

}  // namespace ostrel::tools
