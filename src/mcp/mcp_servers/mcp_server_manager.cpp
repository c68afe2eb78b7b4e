#include "mcp/mcp_servers/mcp_server_manager.hpp"

#include <algorithm>

#include "infra/text/utf8.hpp"

namespace ostrel::mcp {
namespace {

runtime::ResolvedMcpToolCall resolved_call(const McpServerInfo& server, const McpToolSnapshot& tool,
                                           runtime::McpServerPlanningProfile profile) {
  return {.server_name = server.name,
          .original_name = tool.name,
          .planning_profile = std::move(profile),
          .transport = server.transport,
          .input_schema = tool.input_schema,
          .role = tool.mcp_role};
}

}  // namespace

McpRoleSummary summarize_mcp_roles(const std::vector<McpToolSnapshot>& tools) {
  McpRoleSummary summary;
  for (const auto& tool : tools) {
    if (tool.mcp_role == "discovery") ++summary.discovery;
    else if (tool.mcp_role == "inspect") ++summary.inspect;
    else if (tool.mcp_role == "execute") ++summary.execute;
    else ++summary.unknown;
  }
  summary.is_broker = summary.execute > 0 && (summary.discovery > 0 || summary.inspect > 0);
  return summary;
}

runtime::McpServerPlanningProfile planning_profile_of(const McpServerInfo& server) {
  runtime::McpServerPlanningProfile profile;
  for (const auto& tool : server.tools) {
    if (tool.mcp_role == "discovery") profile.discovery_tools.push_back(tool.alias);
    if (tool.mcp_role == "inspect") profile.inspect_tools.push_back(tool.alias);
    if (tool.mcp_role == "execute") profile.execute_tools.push_back(tool.alias);
  }
  profile.broker = summarize_mcp_roles(server.tools).is_broker;
  return profile;
}

std::expected<McpServerManager, std::string> McpServerManager::create() { return McpServerManager({}); }

std::expected<std::vector<McpServerInfo>, std::string> McpServerManager::list_servers() const {
  auto servers = servers_;
  std::ranges::sort(servers, {}, &McpServerInfo::name);
  return servers;
}

std::vector<llm::ToolDefinition> McpServerManager::enabled_tool_definitions() const {
  std::vector<llm::ToolDefinition> definitions;
  for (const auto& server : servers_) {
    if (!server.enabled) continue;
    for (const auto& tool : server.tools) {
      auto schema = tool.input_schema.is_null() ? infra::Json{{"type", "object"}} : tool.input_schema;
      definitions.push_back({tool.alias, tool.description, std::move(schema)});
    }
  }
  return definitions;
}

std::optional<std::map<std::string, runtime::ResolvedMcpToolCall>>
McpServerManager::snapshot_enabled_resolved_tool_calls() const {
  std::map<std::string, runtime::ResolvedMcpToolCall> calls;
  for (const auto& server : servers_) {
    if (!server.enabled) continue;
    auto profile = planning_profile_of(server);
    for (const auto& tool : server.tools)
      calls.emplace(tool.alias,
                    resolved_call(server, tool, profile));
  }
  return calls;
}

std::optional<runtime::ResolvedMcpToolCall> McpServerManager::resolve_tool_alias(std::string_view alias) const {
  // The first enabled tool of that alias wins, as in the snapshot; only its
  // server's profile is built.
  const auto wanted = infra::trim_whitespace(alias);
  for (const auto& server : servers_) {
    if (!server.enabled) continue;
    for (const auto& tool : server.tools)
      if (tool.alias == wanted)
        return resolved_call(server, tool, planning_profile_of(server));
  }
  return std::nullopt;
}

std::expected<infra::Json, std::string> McpServerManager::call_resolved_tool_with_app(
    const runtime::ResolvedMcpToolCall& call, const infra::Json& arguments, std::string_view request_id,
    const McpCallEnvironment& environment, const std::stop_token& stop) const {
  return perform_transport_tool_call(call.server_name, call.transport, call.original_name, arguments, request_id,
                                     environment, stop);
}

}  // namespace ostrel::mcp
