#pragma once
// How the agent plans calls to one MCP server and its tools: the server's
// planning profile (which aliases discover, inspect or execute, and whether
// the server is a broker), the misuse
// of an alias as an inner tool name, and the key under which execute calls
// of one inner tool are remembered. Pure functions.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "mcp/mcp_planning/mcp_tool_roles.hpp"
#include "mcp/mcp_servers/mcp_server_records.hpp"
#include "runtime/neighbour_records.hpp"

namespace ostrel::mcp {

// Each tool classified afresh from its own name, description and schema (the
// role stored with it is not consulted); unknown tools appear in no list.
runtime::McpServerPlanningProfile planning_profile_from_alias_roles(const std::vector<McpToolSnapshot>& tools);

// True when the arguments' "tool_name" is a string that passes the alias test.
bool is_mcp_meta_tool_name_misuse(const infra::Json& arguments);

// "<server>::execute::<inner tool>" for the execute role only, both ASCII
// lower-cased, the server name trimmed. The inner tool is the arguments'
// "tool_name" when that key exists, else their "name", when it is a non-blank
// text (trimmed); otherwise the called tool's own name, untrimmed.
std::optional<std::string> build_mcp_capability_cache_key(std::string_view server_name, McpToolRole role,
                                                          std::string_view tool_name, const infra::Json& arguments);

}  // namespace ostrel::mcp
