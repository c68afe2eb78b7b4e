#pragma once
// The server rows the interface and the `mcp` tool show, and the operation
// bodies both run: each opens the registry ("Failed to initialize MCP server
// manager: {}" when it cannot), runs one manager operation and answers with
// rows. A row is one record: written in its declared key order for the
// interface, and as a sorted JSON value for the `mcp` tool. Dropping the
// sessions' MCP caches after a change is the caller's.
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "mcp/mcp_install/mcp_install_request.hpp"
#include "mcp/mcp_servers/mcp_server_records.hpp"
#include "mcp/transport/mcp_transport_calls.hpp"

namespace ostrel::mcp {

struct SidebarMcpServerToolItem {
  std::string name;  // the alias
  std::string original_name;
  std::string description;
  std::string status;  // "active" or "disabled", from the server's flag
  bool can_use = false;

  static constexpr infra::RecordForm form{.name = "SidebarMcpServerToolItem"};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    f.required("original_name", r.original_name);
    f.required("description", r.description);
    f.required("status", r.status);
    f.required("can_use", r.can_use);
  }
};

struct SidebarMcpServerItem {
  std::string name;
  std::string source;
  std::string transport;                // "stdio" or "streamable_http"
  std::optional<std::string> launcher;  // stdio only: "npx" or "command"
  std::string description;
  std::string status;
  bool enabled = false;
  bool can_delete = false;
  bool pinned = false;
  std::uint64_t tool_count = 0;
  std::optional<std::string> last_checked_at;
  std::optional<std::string> last_error;
  std::vector<SidebarMcpServerToolItem> tools;

  static constexpr infra::RecordForm form{.name = "SidebarMcpServerItem"};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    f.required("source", r.source);
    f.required("transport", r.transport);
    f.nullable("launcher", r.launcher);
    f.required("description", r.description);
    f.required("status", r.status);
    f.required("enabled", r.enabled);
    f.required("can_delete", r.can_delete);
    f.defaulted("pinned", r.pinned);
    f.required("tool_count", r.tool_count);
    f.nullable("last_checked_at", r.last_checked_at);
    f.nullable("last_error", r.last_error);
    f.required("tools", r.tools);
  }
};

struct SidebarToolItem {
  std::string name;  // the alias
  std::string source = "mcp";
  std::string description;
  std::string status;
  bool can_use = false;
  std::optional<std::string> server_name;
  std::optional<std::string> original_name;

  static constexpr infra::RecordForm form{.name = "SidebarToolItem"};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    f.required("source", r.source);
    f.required("description", r.description);
    f.required("status", r.status);
    f.required("can_use", r.can_use);
    f.nullable("server_name", r.server_name);
    f.nullable("original_name", r.original_name);
  }
};

struct SidebarMcpServersResponse {
  std::vector<SidebarMcpServerItem> servers;
  static constexpr infra::RecordForm form{.name = "SidebarMcpServersResponse"};
  static void describe(auto& f, auto& r) { f.required("servers", r.servers); }
};

struct SidebarMcpToolsResponse {
  std::vector<SidebarToolItem> tools;
  static constexpr infra::RecordForm form{.name = "SidebarMcpToolsResponse"};
  static void describe(auto& f, auto& r) { f.required("tools", r.tools); }
};

// The row; its description is the first two different non-blank tool
// descriptions (trimmed), joined by a blank line.
SidebarMcpServerItem to_sidebar_mcp_server_item(const McpServerInfo& server);
// The same row as a JSON value, keys sorted (the `mcp` tool's form).
infra::Json sidebar_mcp_server_item_json(const SidebarMcpServerItem& item);

using McpServerRows = std::vector<SidebarMcpServerItem>;
infra::Json sidebar_mcp_server_rows_json(const McpServerRows& rows);

// Lists show a damaged `servers.json` as empty.
std::expected<McpServerRows, std::string> sidebar_list_mcp_servers_impl();
// Every stored tool of every server, disabled ones included, sorted by alias bytes (stable).
std::expected<std::vector<SidebarToolItem>, std::string> sidebar_list_mcp_tools_impl();
std::expected<SidebarMcpServerItem, std::string> sidebar_install_mcp_server_impl(const McpInstallRequest& request,
                                                                                 const McpCallEnvironment& environment,
                                                                                 const std::stop_token& stop);
std::expected<SidebarMcpServerItem, std::string> sidebar_refresh_mcp_server_impl(std::string_view name,
                                                                                 const McpCallEnvironment& environment,
                                                                                 const std::stop_token& stop);
// A damaged `servers.json` fails the refresh with its read error and nothing is written.
std::expected<McpServerRows, std::string> sidebar_refresh_mcp_servers_impl(const McpCallEnvironment& environment,
                                                                           const std::stop_token& stop);
// The name is trimmed and lower-cased first; blank: "server name must not be empty".
std::expected<SidebarMcpServerItem, std::string> sidebar_set_mcp_server_enabled_impl(
    std::string_view name, bool enabled, const McpCallEnvironment& environment, const std::stop_token& stop);
// The name is trimmed and lower-cased first.
std::expected<void, std::string> sidebar_delete_mcp_server_impl(std::string_view name);

}  // namespace ostrel::mcp
