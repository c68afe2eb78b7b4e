#pragma once
// The MCP server registry as the chat turn sees it. Until the MCP servers
// arrive the registry holds no server; tests build one with servers of their
// own.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/tool_definition.hpp"
#include "runtime/neighbour_records.hpp"

namespace ostrel::chat {

struct McpToolSnapshot {
  std::string name;         // the tool's name on its server
  std::string alias;        // the model-facing name, "<server>__<tool>"
  std::string description;
  std::string mcp_role = "unknown";  // "discovery", "inspect", "execute" or "unknown"
  // As the server lists it; null stands for {"type": "object"}. (A default
  // that allocates leaks when g++ 12 builds these inside a braced list.)
  infra::Json input_schema;
};

struct McpServerInfo {
  std::string name;
  bool enabled = true;
  std::optional<std::string> last_error;
  std::vector<McpToolSnapshot> tools;
  std::size_t tool_count = 0;
  std::string source;  // "built_in" for servers shipped with the application
  std::string transport = "stdio";
};

// The server's aliases grouped by role, and whether it is a broker.
runtime::McpServerPlanningProfile planning_profile_of(const McpServerInfo& server);

class McpServerManager {
 public:
  static std::expected<McpServerManager, std::string> create();
  explicit McpServerManager(std::vector<McpServerInfo> servers) : servers_(std::move(servers)) {}

  // Every server, sorted by name.
  std::expected<std::vector<McpServerInfo>, std::string> list_servers() const;
  // Alias -> resolved call for the tools of the enabled servers.
  std::optional<std::map<std::string, runtime::ResolvedMcpToolCall>> snapshot_enabled_resolved_tool_calls() const;
  std::optional<runtime::ResolvedMcpToolCall> resolve_tool_alias(std::string_view alias) const;
  // The tools of the enabled servers as the model is offered them, named by alias.
  std::vector<llm::ToolDefinition> enabled_tool_definitions() const;

 private:
  std::vector<McpServerInfo> servers_;
};

}  // namespace ostrel::chat
