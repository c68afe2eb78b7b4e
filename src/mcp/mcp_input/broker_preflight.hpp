#pragma once
// Calls through an MCP broker: inspect one inner tool at a time, execute only
// after the inner tool was inspected, with the inner arguments checked against
// the contract the inspect result gave (cached in the session state).
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "runtime/neighbour_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::mcp {

// The arguments to use from here on, or a structured tool error's text.
std::expected<infra::Json, std::string> preflight_broker_mcp_input(const runtime::ToolSessionState& session,
                                                                   const runtime::ResolvedMcpToolCall& call,
                                                                   const infra::Json& arguments);

// Keeps the inner tool's contract from a broker inspect result. Never fails.
void cache_broker_tool_contract_from_inspect_result(runtime::ToolSessionState& session,
                                                    const runtime::ResolvedMcpToolCall& call,
                                                    const infra::Json& result);

// "server::inner_tool", both trimmed and ASCII lower case; none when either is blank.
std::optional<std::string> broker_contract_cache_key(std::string_view server_name, std::string_view inner_tool_name);

// The inner arguments with each member that names a typed parameter coerced
// to that type; other members are kept as they are. Fails with
// "MCP_BROKER_ARGUMENT_SCHEMA_MISMATCH" naming the field "arguments.<key>".
std::expected<infra::Json, std::string> coerce_inner_argument_fields(
    const runtime::ResolvedMcpToolCall& call, std::string_view inner_tool_name, const infra::Json& inner_arguments,
    const std::vector<runtime::McpBrokerParameterField>& parameter_fields);

// The contract's required names (its list, then the required fields), in that
// order, that are absent from the inner arguments or null there.
std::vector<std::string> missing_required_argument_names(const infra::Json& inner_arguments,
                                                         const runtime::McpBrokerToolContract& contract);

std::string broker_argument_schema_mismatch_error(const runtime::ResolvedMcpToolCall& call,
                                                  std::optional<std::string_view> inner_tool_name,
                                                  std::string_view field, std::string_view message,
                                                  std::string_view hint);

std::string broker_missing_required_arguments_error(const runtime::ResolvedMcpToolCall& call,
                                                    std::string_view inner_tool_name,
                                                    const std::vector<std::string>& missing_names);

}  // namespace ostrel::mcp
