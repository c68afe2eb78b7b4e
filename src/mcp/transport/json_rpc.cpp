/*
 * Builds the JSON-RPC messages an MCP client sends, and sorts and unpacks those it gets. The
 * functions keep no state, so numbering requests and matching answers to them is left to the
 * caller. Incoming messages are told apart by which of id and method they carry.
 */
#include "mcp/transport/json_rpc.hpp"

#include <fmt/core.h>

namespace ostrel::mcp {

using infra::Json;

Json jsonrpc_request(const Json& id, std::string_view method, const Json& params) {
  Json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  // JSON-RPC allows only an object or array as params, so a null leaves the member out.
  if (!params.is_null()) message["params"] = params;
  return message;
}

Json jsonrpc_notification(std::string_view method) { return {{"jsonrpc", "2.0"}, {"method", method}}; }

Json initialize_params(std::string_view client_name, std::string_view client_version) {
  return {{"protocolVersion", mcp_protocol_version},
          {"capabilities", Json::object()},
          {"clientInfo", {{"name", client_name}, {"version", client_version}}}};
}

bool is_jsonrpc_response(const Json& message) {
  return message.is_object() && message.contains("id") && !message.contains("method");
}

bool is_jsonrpc_server_request(const Json& message) {
  return message.is_object() && message.contains("id") && message.contains("method");
}

std::expected<Json, std::string> jsonrpc_result(Json&& response, std::string_view method) {
  // A null error counts as none, so a response with both "error": null and a result still
  // succeeds.
  if (auto error = response.find("error"); error != response.end() && !error->is_null()) {
    std::string code = "unknown";
    std::string text;
    // Parts of the wrong type keep their defaults: the bare string "busy" gives "MCP error
    // unknown: busy".
    if (error->is_object()) {
      if (auto c = error->find("code"); c != error->end() && c->is_number()) code = infra::json_dump(*c);
      if (auto m = error->find("message"); m != error->end() && m->is_string()) text = m->get<std::string>();
    } else if (error->is_string()) {
      text = error->get<std::string>();
    }
    return std::unexpected(fmt::format("MCP error {}: {}", code, text));
  }
  auto result = response.find("result");
  if (result == response.end()) return std::unexpected(fmt::format("MCP response to '{}' carries no result", method));
  return std::move(*result);
}

Json answer_server_request(const Json& request) {
  // The id is read unchecked, so the request must have one; it is echoed unchanged for the server
  // to match.
  Json answer = {{"jsonrpc", "2.0"}, {"id", request["id"]}};
  auto method = request.find("method");
  if (method != request.end() && method->is_string() && *method == "ping") {
    answer["result"] = Json::object();
  } else {
    answer["error"] = {{"code", -32601}, {"message", "Method not found"}};
  }
  return answer;
}

}  // namespace ostrel::mcp
