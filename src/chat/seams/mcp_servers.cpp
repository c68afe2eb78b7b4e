#include "chat/seams/mcp_servers.hpp"

#include <algorithm>

#include "chat/seams/mcp_visibility_records.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {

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
                    runtime::ResolvedMcpToolCall{server.name, tool.name, server.transport, tool.mcp_role, profile});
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
        return runtime::ResolvedMcpToolCall{server.name, tool.name, server.transport, tool.mcp_role,
                                            planning_profile_of(server)};
  }
  return std::nullopt;
}

}  // namespace ostrel::chat
