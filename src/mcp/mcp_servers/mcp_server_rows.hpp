#pragma once
// The server rows the interface and the `mcp` tool show, and the operation
// bodies both run: each opens the registry ("Failed to initialize MCP server
// manager: {}" when it cannot), runs one manager operation and answers with
// rows. Dropping the sessions' MCP caches after a change is the caller's.
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "mcp/mcp_install/mcp_install_request.hpp"
#include "mcp/mcp_servers/mcp_server_records.hpp"
#include "mcp/transport/mcp_transport_calls.hpp"

namespace ostrel::mcp {

// {name, source, transport, launcher, description, status, enabled, can_delete,
// pinned, tool_count, last_checked_at, last_error, tools}; the description is
// the first two different non-blank tool descriptions (trimmed), joined by a blank line.
infra::Json to_sidebar_mcp_server_item(const McpServerInfo& server);

using McpServerRows = std::vector<infra::Json>;

std::expected<McpServerRows, std::string> sidebar_list_mcp_servers_impl();
std::expected<infra::Json, std::string> sidebar_install_mcp_server_impl(const McpInstallRequest& request,
                                                                        const McpCallEnvironment& environment,
                                                                        const std::stop_token& stop);
std::expected<infra::Json, std::string> sidebar_refresh_mcp_server_impl(std::string_view name,
                                                                        const McpCallEnvironment& environment,
                                                                        const std::stop_token& stop);
std::expected<McpServerRows, std::string> sidebar_refresh_mcp_servers_impl(const McpCallEnvironment& environment,
                                                                           const std::stop_token& stop);
// The name is trimmed and lower-cased first; blank: "server name must not be empty".
std::expected<infra::Json, std::string> sidebar_set_mcp_server_enabled_impl(std::string_view name, bool enabled,
                                                                            const McpCallEnvironment& environment,
                                                                            const std::stop_token& stop);
// The name is trimmed and lower-cased first.
std::expected<void, std::string> sidebar_delete_mcp_server_impl(std::string_view name);

}  // namespace ostrel::mcp
