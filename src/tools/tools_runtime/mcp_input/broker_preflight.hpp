#pragma once
// Calls through an MCP broker: execute only after the inner tool was
// inspected, with the inner arguments checked against the cached contract.
#include <expected>
#include <string>

#include "infra/text/json.hpp"
#include "runtime/neighbour_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::tools {

// The arguments to use from here on, or a structured tool error's text.
std::expected<infra::Json, std::string> preflight_broker_mcp_input(const runtime::SessionState& session,
                                                                   const runtime::ResolvedMcpToolCall& call,
                                                                   const infra::Json& arguments);

// Keeps the inner tool's contract from a broker inspect result. Never fails.
void cache_broker_tool_contract_from_inspect_result(runtime::SessionState& session,
                                                    const runtime::ResolvedMcpToolCall& call,
                                                    const infra::Json& prepared_arguments,
                                                    const infra::Json& result);

}  // namespace ostrel::tools
