#pragma once
// The MCP connections a chat session keeps open: one per (session, server),
// opened on the session's first call and used for every later one, so a
// stdio child keeps running (and keeps its state) and a streamable-HTTP
// client keeps its session id. One call at a time per connection. A
// connection closes after it has been idle for OSTREL_MCP_CONNECTION_IDLE_SECONDS
// (default 300), when its session is deleted, when its server is changed,
// disabled, refreshed or deleted, when the application quits, and when a call
// on it fails or a stdio call is stopped; a stdio child found dead before a
// call is started again. A stopped call tells the server with
// "notifications/cancelled"; an HTTP session stays open after it. At most OSTREL_MCP_MAX_STDIO_CONNECTIONS (default 16) stdio children
// live at once: the least recently used is closed first.
#include <cstddef>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "mcp/transport/mcp_call_environment.hpp"
#include "runtime/neighbour_records.hpp"

namespace ostrel::mcp {

inline constexpr std::size_t default_max_stdio_connections = 16;
inline constexpr std::chrono::seconds default_connection_idle{300};

// The tool call over the session's connection to the server (opened, or
// opened again for a changed transport, as needed). Failure texts are the
// transport's own.
std::expected<infra::Json, std::string> call_tool_on_session_connection(
    std::string_view session_id, std::string_view server_name, const runtime::McpTransportConfig& transport,
    std::string_view tool_name, const infra::Json& arguments, std::string_view request_id,
    const McpCallEnvironment& environment, const std::stop_token& stop);

// Close connections (a call in flight finishes first; its connection closes after it).
void close_mcp_server_connections(std::string_view server_name);
void close_mcp_session_connections(std::string_view session_id);
void close_all_mcp_connections();

// The open connections' (session, server) pairs and their stdio children's
// process ids (-1 for HTTP), for tests and diagnostics.
struct McpConnectionInfo {
  std::string session_id;
  std::string server_name;
  int pid = -1;
};
std::vector<McpConnectionInfo> open_mcp_connections();

}  // namespace ostrel::mcp
