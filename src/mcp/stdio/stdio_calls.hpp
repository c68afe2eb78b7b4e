#pragma once
// A tool call or a tool listing on a fresh stdio server child: prepare the
// command, start the child, initialise it (at most 60 seconds, so a server that
// never answers cannot hold a call), make the one request (a tool call at most
// 600 seconds, each listing page 60) and end the child. Every failure after the
// session began carries its
// standard-error excerpt and writes one "mcp.stdio.failure" event; a stop ends
// every wait at once with "E_REQUEST_CANCELLED" and kills the child's group.
#include <chrono>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "mcp/transport/mcp_call_environment.hpp"
#include "runtime/neighbour_records.hpp"

namespace ostrel::mcp {

inline constexpr std::chrono::seconds stdio_initialize_timeout{60};
// Each page of a listing may take this long, so a probe cannot hang.
inline constexpr std::chrono::seconds stdio_listing_timeout{60};

// The tool-call result as the MCP standard writes it: `content` always, and
// `structuredContent`, `isError` and `_meta` when the server sent them.
std::expected<infra::Json, std::string> call_stdio_tool(std::string_view server_name,
                                                        const runtime::McpStdioTransport& transport,
                                                        std::string_view tool_name, const infra::Json& arguments,
                                                        const McpCallEnvironment& environment, std::stop_token stop);

// The `tools` of every `tools/list` page, in order.
std::expected<infra::Json, std::string> list_stdio_tools(std::string_view server_name,
                                                         const runtime::McpStdioTransport& transport,
                                                         const McpCallEnvironment& environment, std::stop_token stop);

}  // namespace ostrel::mcp
