#pragma once
// The role an MCP tool plays for planning, read from its name, description
// and input schema: discovery (lists or searches), inspect (describes a
// tool), execute (runs an inner tool named in its arguments) or unknown; and
// whether a name is a model-facing MCP alias. Pure functions.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "infra/records/field_types.hpp"
#include "infra/text/json.hpp"

namespace ostrel::mcp {

enum class McpToolRole { discovery, inspect, execute, unknown };

// "discovery", "inspect", "execute" or "unknown".
std::string_view mcp_tool_role_name(McpToolRole role);
// The role a name spells; none for any other text.
std::optional<McpToolRole> mcp_tool_role_from_name(std::string_view name);

// `name` is the tool's own name on its server, not its alias. Never fails.
McpToolRole classify_mcp_tool_role(std::string_view name, std::string_view description,
                                   const infra::Json& input_schema);

// True when the trimmed name, ASCII lower-cased, starts with "mcp_" and
// contains "__" (the form of the aliases the model calls MCP tools by,
// "mcp_<server>__<tool>").
bool looks_like_mcp_tool_alias(std::string_view name);

// Who answered a call, as a stored tool result names it: "mcp" for a call
// resolved to an MCP server's tool or named like one, else "builtin".
std::string_view tool_result_provider(bool resolved_to_mcp_tool, std::string_view tool_name);

}  // namespace ostrel::mcp

template <>
struct ostrel::infra::EnumSpelling<ostrel::mcp::McpToolRole> {
  static constexpr std::string_view type_name = "McpToolRole";
  static constexpr std::array<std::string_view, 4> names{"discovery", "inspect", "execute", "unknown"};
};
