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

// A tool as a listing returns it, for either kind of server.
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

// The raw `tools` array of a listing from a fresh connection: the first
// "tools/list" page of an HTTP server, every page of a stdio server (its
// failures worded "MCP stdio initialize failed: ..." or "MCP stdio tools/list
// failed: ..." with the standard-error excerpt). A result without a `tools`
// array gives an empty array.
std::expected<infra::Json, std::string> list_transport_tool_records(std::string_view server_name,
                                                                   const runtime::McpTransportConfig& transport,
                                                                   const McpCallEnvironment& environment,
                                                                   const std::stop_token& stop);

}  // namespace ostrel::mcp
