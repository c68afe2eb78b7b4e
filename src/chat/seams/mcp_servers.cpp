#include "chat/seams/mcp_servers.hpp"

#include <algorithm>

#include "infra/text/utf8.hpp"

namespace ostrel::chat {

std::expected<McpServerManager, std::string> McpServerManager::create() { return McpServerManager({}); }

std::expected<std::vector<McpServerInfo>, std::string> McpServerManager::list_servers() const {
  auto servers = servers_;
  std::ranges::sort(servers, {}, &McpServerInfo::name);
  return servers;
}

std::optional<std::map<std::string, runtime::ResolvedMcpToolCall>>
McpServerManager::snapshot_enabled_resolved_tool_calls() const {
  std::map<std::string, runtime::ResolvedMcpToolCall> calls;
  for (const auto& server : servers_) {
    if (!server.enabled) continue;
    for (const auto& tool : server.tools)
      calls.emplace(tool.alias, runtime::ResolvedMcpToolCall{server.name, tool.name, server.transport, tool.mcp_role});
  }
  return calls;
}

std::optional<runtime::ResolvedMcpToolCall> McpServerManager::resolve_tool_alias(std::string_view alias) const {
  auto calls = snapshot_enabled_resolved_tool_calls();
  auto found = calls->find(std::string(infra::trim_whitespace(alias)));
  if (found == calls->end()) return std::nullopt;
  return found->second;
}

}  // namespace ostrel::chat
