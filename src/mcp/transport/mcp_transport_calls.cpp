/*
 * Routes one MCP exchange by the alternative held in the transport variant. The streamable-HTTP
 * alternative goes to the two helpers here, which open a client, send one request and end the
 * session even when that request failed. The stdio alternative goes to the stdio functions
 * together with the server name and environment, which the HTTP route does not use.
 */
#include "mcp/transport/mcp_transport_calls.hpp"

#include <fmt/core.h>

#include "mcp/mcp_stream_http/mcp_stream_http_client.hpp"
#include "mcp/stdio/stdio_calls.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

// One page of tools/list: a next-page cursor is not followed.
std::expected<Json, std::string> list_http_tools(const runtime::McpStreamableHttpTransport& transport,
                                                 std::stop_token stop) {
  auto opened = open_mcp_http_client(transport, mcp_listing_timeout_seconds, McpAfterInitialize::notify, stop);
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto listed = opened->client.request("tools/list", mcp_tools_list_id, Json::object(), stop);
  // Ends the session before the answer is examined, so the early returns below cannot leave it
  // open.
  opened->client.end_session(stop);
  if (!listed) return std::unexpected(std::move(listed.error()));
  if (!listed->is_object()) return Json::array();
  auto tools = listed->find("tools");
  if (tools == listed->end() || !tools->is_array()) return Json::array();
  return *tools;
}

std::expected<Json, std::string> call_http_tool(const runtime::McpStreamableHttpTransport& transport,
                                                std::string_view tool_name, const Json& arguments,
                                                std::string_view request_id, std::stop_token stop) {
  auto opened = open_mcp_http_client(transport, mcp_tool_call_timeout_seconds, McpAfterInitialize::notify, stop);
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto result = opened->client.call_tool(tool_name, arguments, request_id, stop);
  // Cancellation is recognised by its exact error text, so a change to that text elsewhere would
  // send stopped calls down the ordinary path without the notice.
  if (!result && result.error() == "E_REQUEST_CANCELLED") {
    // A stopped call still tells the server and ends its one-call session.
    opened->client.notify_cancelled(request_id);
    // A default stop token never reports a stop. Passing `stop` here would hand over a token that
    // has already fired, and the closing request could be given up before it is sent.
    opened->client.end_session({});
    return result;
  }
  opened->client.end_session(stop);
  return result;
}

}  // namespace

std::expected<infra::Json, std::string> perform_transport_tool_call(
    std::string_view server_name, const runtime::McpTransportConfig& transport, std::string_view tool_name,
    const infra::Json& arguments, std::string_view request_id, const McpCallEnvironment& environment,
    const std::stop_token& stop) {
  if (const auto* http = std::get_if<runtime::McpStreamableHttpTransport>(&transport))
    return call_http_tool(*http, tool_name, arguments, request_id, stop);
  // `std::get` throws `std::bad_variant_access` for another alternative, so a further kind of
  // transport needs its own branch before this line.
  return call_stdio_tool(server_name, std::get<runtime::McpStdioTransport>(transport), tool_name, arguments,
                         environment, stop);
}

std::expected<infra::Json, std::string> list_transport_tool_records(std::string_view server_name,
                                                                   const runtime::McpTransportConfig& transport,
                                                                   const McpCallEnvironment& environment,
                                                                   const std::stop_token& stop) {
  if (const auto* http = std::get_if<runtime::McpStreamableHttpTransport>(&transport))
    return list_http_tools(*http, stop);
  return list_stdio_tools(server_name, std::get<runtime::McpStdioTransport>(transport), environment, stop);
}

}  // namespace ostrel::mcp
