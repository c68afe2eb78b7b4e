// Placeholder bodies until the MCP transports land.
#include "mcp/transport/mcp_transport_calls.hpp"

namespace ostrel::mcp {

// Leaves its parameters unnamed because none is read: no connection is opened, and the outcome is
// the same for each server, tool and stop token.
std::expected<infra::Json, std::string> perform_transport_tool_call(std::string_view, const runtime::McpTransportConfig&,
                                                                    std::string_view, const infra::Json&,
                                                                    std::string_view, const McpCallEnvironment&,
                                                                    const std::stop_token&) {
  // Travels on the error side of `std::expected`, so a caller meets it as an ordinary failure
  // text.
  return std::unexpected(std::string("MCP_TRANSPORT_UNAVAILABLE: MCP calls are not available in this build"));
}

// Fails outright instead of giving an empty vector, which would read as a server that answered and
// has no tools.
std::expected<std::vector<McpListedTool>, std::string> probe_transport(std::string_view,
                                                                      const runtime::McpTransportConfig&,
                                                                      const McpCallEnvironment&,
                                                                      const std::stop_token&) {
  return std::unexpected(std::string("MCP_TRANSPORT_UNAVAILABLE: MCP calls are not available in this build"));
}

}  // namespace ostrel::mcp
