#include "mcp/mcp_servers/mcp_server_rows.hpp"

#include <algorithm>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

std::expected<McpServerManager, std::string> open_manager() {
  auto manager = McpServerManager::create();
  if (!manager) return std::unexpected("Failed to initialize MCP server manager: " + manager.error());
  return manager;
}

McpServerRows rows_of(const std::vector<McpServerInfo>& servers) {
  McpServerRows rows;
  for (const auto& server : servers) rows.push_back(to_sidebar_mcp_server_item(server));
  return rows;
}

std::string status_of(bool enabled) { return enabled ? "active" : "disabled"; }

}  // namespace

SidebarMcpServerItem to_sidebar_mcp_server_item(const McpServerInfo& server) {
  SidebarMcpServerItem item{.name = server.name,
                            .source = server.source,
                            .transport = std::string(runtime::transport_kind(server.transport)),
                            .launcher = server.launcher,
                            .status = server.status,
                            .enabled = server.enabled,
                            .can_delete = server.can_delete,
                            .pinned = server.pinned,
                            .tool_count = server.tool_count,
                            .last_checked_at = server.last_checked_at,
                            .last_error = server.last_error};
  std::vector<std::string> descriptions;
  for (const auto& tool : server.tools) {
    item.tools.push_back({.name = tool.alias,
                          .original_name = tool.name,
                          .description = tool.description,
                          .status = status_of(tool.server_enabled),
                          .can_use = tool.server_enabled});
    const std::string trimmed(infra::trim_whitespace(tool.description));
    if (descriptions.size() < 2 && !trimmed.empty() && std::ranges::find(descriptions, trimmed) == descriptions.end())
      descriptions.push_back(trimmed);
  }
  for (const auto& text : descriptions) item.description += (item.description.empty() ? "" : "\n\n") + text;
  return item;
}

Json sidebar_mcp_server_item_json(const SidebarMcpServerItem& item) { return Json(infra::write_json(item)); }

Json sidebar_mcp_server_rows_json(const McpServerRows& rows) {
  Json array = Json::array();
  for (const auto& row : rows) array.push_back(sidebar_mcp_server_item_json(row));
  return array;
}

std::expected<McpServerRows, std::string> sidebar_list_mcp_servers_impl() {
  auto manager = open_manager();
  if (!manager) return std::unexpected(std::move(manager.error()));
  auto servers = manager->list_servers();
  if (!servers) return std::unexpected(std::move(servers.error()));
  return rows_of(*servers);
}

std::expected<std::vector<SidebarToolItem>, std::string> sidebar_list_mcp_tools_impl() {
  auto manager = open_manager();
  if (!manager) return std::unexpected(std::move(manager.error()));
  std::vector<SidebarToolItem> rows;
  for (auto& item : manager->list_tool_catalog_items())
    rows.push_back({.name = std::move(item.alias_name),
                    .description = std::move(item.description),
                    .status = status_of(item.server_enabled),
                    .can_use = item.server_enabled,
                    .server_name = std::move(item.server_name),
                    .original_name = std::move(item.original_name)});
  std::ranges::stable_sort(rows, {}, &SidebarToolItem::name);
  return rows;
}

std::expected<SidebarMcpServerItem, std::string> sidebar_install_mcp_server_impl(const McpInstallRequest& request,
                                                                 const McpCallEnvironment& environment,
                                                                 const std::stop_token& stop) {
  auto manager = open_manager();
  if (!manager) return std::unexpected(std::move(manager.error()));
  auto installed = manager->install_server_with_app(request, environment, stop);
  if (!installed) return std::unexpected(std::move(installed.error()));
  return to_sidebar_mcp_server_item(*installed);
}

std::expected<SidebarMcpServerItem, std::string> sidebar_refresh_mcp_server_impl(std::string_view name,
                                                                 const McpCallEnvironment& environment,
                                                                 const std::stop_token& stop) {
  auto manager = open_manager();
  if (!manager) return std::unexpected(std::move(manager.error()));
  auto refreshed = manager->refresh_server_with_app(name, environment, stop);
  if (!refreshed) return std::unexpected(std::move(refreshed.error()));
  return to_sidebar_mcp_server_item(*refreshed);
}

std::expected<McpServerRows, std::string> sidebar_refresh_mcp_servers_impl(const McpCallEnvironment& environment,
                                                                           const std::stop_token& stop) {
  auto manager = open_manager();
  if (!manager) return std::unexpected(std::move(manager.error()));
  auto refreshed = manager->refresh_servers_with_app(environment, stop);
  if (!refreshed) return std::unexpected(std::move(refreshed.error()));
  return rows_of(*refreshed);
}

std::expected<SidebarMcpServerItem, std::string> sidebar_set_mcp_server_enabled_impl(std::string_view name, bool enabled,
                                                                     const McpCallEnvironment& environment,
                                                                     const std::stop_token& stop) {
  const std::string normalised = infra::ascii_lowercase(infra::trim_whitespace(name));
  if (normalised.empty()) return std::unexpected(std::string("server name must not be empty"));
  auto manager = open_manager();
  if (!manager) return std::unexpected(std::move(manager.error()));
  auto changed = manager->set_server_enabled_with_app(normalised, enabled, environment, stop);
  if (!changed) return std::unexpected(std::move(changed.error()));
  return to_sidebar_mcp_server_item(*changed);
}

std::expected<void, std::string> sidebar_delete_mcp_server_impl(std::string_view name) {
  auto manager = open_manager();
  if (!manager) return std::unexpected(std::move(manager.error()));
  return manager->delete_server(infra::ascii_lowercase(infra::trim_whitespace(name)));
}

}  // namespace ostrel::mcp
