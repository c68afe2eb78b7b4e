#pragma once
// The inner tool a broker's inspect result describes. Stands for the MCP
// planning service's contract reader until it arrives; reads the common
// shapes only: a tool object ({"name", "inputSchema" | "input_schema" |
// "parameters"}) as the payload itself, under "tool", or as the one entry of
// "tools", where the payload is an MCP result's structured content or the
// JSON of its first text block, or the plain value.
#include <optional>

#include "infra/text/json.hpp"
#include "runtime/neighbour_records.hpp"

namespace ostrel::mcp {

// Nothing when the result describes no inner tool (neither a name nor a
// parameter schema). Never fails.
std::optional<runtime::McpBrokerToolContract> extract_broker_tool_contract(const infra::Json& result);

}  // namespace ostrel::mcp
