#pragma once
// One MCP exchange over a fresh connection: a tool call, or the tool listing
// that probes a server. Each opens its own streamable-HTTP session or stdio
// child, initialises it, makes its one request and closes it again; nothing is
// kept between calls. Failure texts are the failing step's own (see
// mcp_stream_http_client.hpp and stdio_calls.hpp); a stop of `stop` ends the
// exchange at once with "E_REQUEST_CANCELLED". A result whose `isError` is
// true is a result, not a failure.
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "mcp/transport/mcp_call_environment.hpp"
#include "runtime/neighbour_records.hpp"

namespace ostrel::mcp {

// A tool as the server lists it.
struct McpListedTool {
  std::string name;
  std::string description;
  infra::Json input_schema;
};

// The server's `tools/call` result (as a JSON value), or a failure text.
std::expected<infra::Json, std::string> perform_transport_tool_call(
    std::string_view server_name, const runtime::McpTransportConfig& transport, std::string_view tool_name,
    const infra::Json& arguments, std::string_view request_id, const McpCallEnvironment& environment,
    const std::stop_token& stop);

// The server's tools from connecting, initialising and listing them (every
// page of a stdio server, the first page of an HTTP server), less those that run only as tasks (which this client does not run;
// "optional" ones are called plainly); a server listing none fails with
// "MCP_SERVER_HAS_NO_TOOLS: '{}' did not expose any tools".
std::expected<std::vector<McpListedTool>, std::string> probe_transport(std::string_view server_name,
                                                                      const runtime::McpTransportConfig& transport,
                                                                      const McpCallEnvironment& environment,
                                                                      const std::stop_token& stop);

}  // namespace ostrel::mcp
