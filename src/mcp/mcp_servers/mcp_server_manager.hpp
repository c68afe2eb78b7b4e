#pragma once
// The MCP server registry: the stored servers with their tool snapshots, and
// the model-facing aliases resolved to a server and tool. Until the server
// list file is read the registry holds no server; tests build one with
// servers of their own.
#include <expected>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/tool_definition.hpp"
#include "mcp/transport/mcp_transport_calls.hpp"
#include "runtime/neighbour_records.hpp"

namespace ostrel::mcp {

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
  runtime::McpTransportConfig transport;
};

struct McpRoleSummary {
  std::size_t discovery = 0;
  std::size_t inspect = 0;
  std::size_t execute = 0;
  std::size_t unknown = 0;
  bool is_broker = false;  // execute tools together with discovery or inspect tools
};

McpRoleSummary summarize_mcp_roles(const std::vector<McpToolSnapshot>& tools);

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
  // Calls the resolved tool over a fresh connection; the server's result or a failure text.
  std::expected<infra::Json, std::string> call_resolved_tool_with_app(const runtime::ResolvedMcpToolCall& call,
                                                                      const infra::Json& arguments,
                                                                      std::string_view request_id,
                                                                      const McpCallEnvironment& environment,
                                                                      const std::stop_token& stop) const;

 private:
  std::vector<McpServerInfo> servers_;
};

}  // namespace ostrel::mcp
