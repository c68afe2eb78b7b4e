#pragma once
// The JSON-RPC side of MCP shared by both transports: the client's identity,
// the messages it sends, and how an answer is read (result, error, or none).
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::mcp {

inline constexpr std::string_view mcp_client_name = "ostrel-desktop";
inline constexpr std::string_view mcp_client_version = "2606.29.1";
inline constexpr std::string_view mcp_protocol_version = "2025-11-25";
// Each request of a stdio call (the tool call itself included) may take this long.
inline constexpr std::chrono::seconds mcp_request_timeout{600};
// Answers larger than this are refused rather than held in memory.
inline constexpr std::size_t mcp_max_message_bytes = 64u << 20;

infra::Json jsonrpc_request(const infra::Json& id, std::string_view method, const infra::Json& params);
infra::Json jsonrpc_notification(std::string_view method);
infra::Json initialize_params(std::string_view client_name, std::string_view client_version);

// A response carries an id and a result or an error; a request from the
// server carries a method and an id; a notification a method only.
bool is_jsonrpc_response(const infra::Json& message);
bool is_jsonrpc_server_request(const infra::Json& message);

// The `result` of a response to `method`; an error response gives
// "MCP error {code}: {message}", a response with neither
// "MCP response to '{method}' carries no result". The result is moved out of
// the response, never copied.
std::expected<infra::Json, std::string> jsonrpc_result(infra::Json&& response, std::string_view method);

// The answer we give a request from the server: an empty result to "ping",
// "Method not found" to everything else (this client offers no capabilities).
infra::Json answer_server_request(const infra::Json& request);

}  // namespace ostrel::mcp
