// Placeholder bodies until the MCP input pipeline lands: the snapshot or the
// server list resolves a name, and arguments pass unchanged.
#include "tools/tools_runtime/mcp_input/broker_preflight.hpp"
#include "tools/tools_runtime/mcp_input/mcp_alias_resolution.hpp"
#include "tools/tools_runtime/mcp_input/mcp_image_refs.hpp"
#include "tools/tools_runtime/mcp_input/mcp_input_schema_preflight.hpp"

namespace ostrel::tools {

using infra::Json;

// Looks in the session's snapshot first and asks the server manager only when that gives no
// answer, so an alias found in the snapshot keeps the meaning recorded for this request.
std::optional<runtime::ResolvedMcpToolCall> resolve_mcp_tool_call_for_request(const mcp::McpServerManager& servers,
                                                                              const runtime::SessionState& session,
                                                                              std::string_view request_id,
                                                                              std::string_view alias) {
  // The snapshot belongs to one request. If its id differs, its entries are ignored, even when the
  // alias is among them; if the id matches but the alias is absent, control also falls through to
  // the servers.
  if (session.resolved_mcp_tool_calls_request_id == request_id)
    if (auto found = session.resolved_mcp_tool_calls.find(std::string(alias));
        found != session.resolved_mcp_tool_calls.end())
      return found->second;
  return servers.resolve_tool_alias(alias);
}

// Always succeeds and hands back a copy of the arguments; the call and the name are not read.
std::expected<PreparedRawMcpInput, std::string> preflight_mcp_input_schema(const runtime::ResolvedMcpToolCall&,
                                                                           std::string_view, const Json& arguments) {
  return PreparedRawMcpInput{arguments, "0000000000000000"};
}

// Neither session nor call is consulted, so execute arguments pass whether or not an inspect came
// before.
std::expected<Json, std::string> preflight_broker_mcp_input(const runtime::SessionState&,
                                                            const runtime::ResolvedMcpToolCall&,
                                                            const Json& arguments) {
  return arguments;
}

// Leaves the session unchanged, so an inspect result has no effect on later calls.
void cache_broker_tool_contract_from_inspect_result(runtime::SessionState&, const runtime::ResolvedMcpToolCall&,
                                                    const Json&, const Json&) {}

// Image references stay in the arguments exactly as they were given.
std::expected<Json, std::string> preflight_mcp_image_payload_refs(const runtime::SessionState&,
                                                                  const runtime::ResolvedMcpToolCall&,
                                                                  const Json& arguments) {
  return arguments;
}

}  // namespace ostrel::tools
