#pragma once
// The primary payload of an MCP tool result as the normalisers read it: the
// MCP planning helpers' payload, with strings of structured content that hold
// a JSON object or array read as that value. Pure.
#include <optional>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// None when the result carries neither structured content nor a text block.
std::optional<infra::Json> extract_mcp_primary_payload(const infra::Json& result);

}  // namespace ostrel::tools
