/*
 * Speaks JSON-RPC over a stdio transport, one request at a time: request() sends a message and
 * reads until the answer with its id arrives, and initialize() uses it for the opening handshake.
 * Neither ends the child on failure; that is left to the caller.
 */
#include "mcp/stdio/stdio_client.hpp"

#include "mcp/transport/json_rpc.hpp"

namespace ostrel::mcp {

using infra::Json;

std::expected<Json, StdioClientFailure> McpStdioClient::initialize(std::string_view client_name,
                                                                   std::string_view client_version,
                                                                   infra::Deadline deadline, std::stop_token stop) {
  auto result = request("initialize", initialize_params(client_name, client_version), deadline, stop);
  if (!result) return result;
  if (!result->is_object())
    return std::unexpected(StdioClientFailure{.message = "the initialize result is not an object"});
  // Sent only after a valid answer, as the MCP handshake demands; if it cannot be sent, the whole
  // initialisation fails.
  if (auto sent = transport_.send(jsonrpc_notification("notifications/initialized")); !sent)
    return std::unexpected(StdioClientFailure{.message = sent.error()});
  return result;
}

std::expected<Json, StdioClientFailure> McpStdioClient::request(std::string_view method, const Json& params,
                                                                infra::Deadline deadline, std::stop_token stop) {
  using Kind = StdioClientFailure::Kind;
  const Json id = next_id_++;
  if (auto sent = transport_.send(jsonrpc_request(id, method, params)); !sent)
    return std::unexpected(StdioClientFailure{.message = sent.error()});
  // The same deadline is passed to each receive, so a server sending many other messages cannot
  // lengthen the wait.
  while (true) {
    auto message = transport_.receive(deadline, stop);
    if (!message) {
      const auto& [failure, text] = message.error();
      const Kind kind = failure == StdioTransport::ReceiveFailure::cancelled   ? Kind::cancelled
                        : failure == StdioTransport::ReceiveFailure::timed_out ? Kind::timed_out
                                                                                : Kind::failed;
      return std::unexpected(StdioClientFailure{.kind = kind, .message = text});
    }
    // Answered at once, because a server may hold back its own answer until it has this one.
    if (is_jsonrpc_server_request(*message)) {
      if (auto sent = transport_.send(answer_server_request(*message)); !sent)
        return std::unexpected(StdioClientFailure{.message = sent.error()});
      continue;
    }
    // Skips notifications and answers to other ids: while waiting for id 5, a late answer to 4 is
    // dropped.
    if (!is_jsonrpc_response(*message) || (*message)["id"] != id) continue;
    auto result = jsonrpc_result(std::move(*message), method);
    if (!result) return std::unexpected(StdioClientFailure{.message = result.error()});
    return std::move(*result);
  }
}

}  // namespace ostrel::mcp
