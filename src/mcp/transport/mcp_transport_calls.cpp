#include "mcp/transport/mcp_transport_calls.hpp"

#include <fmt/core.h>

#include "infra/log/log.hpp"
#include "infra/text/json_members.hpp"
#include "mcp/mcp_stream_http/mcp_stream_http_client.hpp"
#include "mcp/stdio/stdio_calls.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

// A tool that runs only as a task ("execution": {"taskSupport": "required"}):
// this client does not run tool tasks, so such a tool cannot be called.
bool requires_task(const Json& tool) {
  const Json* support = infra::json_at_path(tool, {"execution", "taskSupport"});
  return support && support->is_string() && support->get_ref<const std::string&>() == "required";
}

// Tools without a non-empty string name, and tools that run only as tasks,
// are skipped; a description that is not a string counts as empty, a missing
// schema as null.
std::vector<McpListedTool> listed_tools_from(std::string_view server_name, const Json& tools) {
  std::vector<McpListedTool> listed;
  for (const auto& tool : tools) {
    if (!tool.is_object()) continue;
    auto name = tool.find("name");
    if (name == tool.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) continue;
    if (requires_task(tool)) {
      infra::log_args("INFO", "[mcp] server '{}' tool '{}' runs only as a task; it is not offered", server_name,
                      name->get_ref<const std::string&>());
      continue;
    }
    McpListedTool entry{.name = name->get<std::string>()};
    if (auto description = tool.find("description"); description != tool.end() && description->is_string())
      entry.description = description->get<std::string>();
    if (auto schema = tool.find("inputSchema"); schema != tool.end()) entry.input_schema = *schema;
    listed.push_back(std::move(entry));
  }
  return listed;
}

// One page of tools/list: a next-page cursor is not followed.
std::expected<Json, std::string> list_http_tools(const runtime::McpStreamableHttpTransport& transport,
                                                 std::stop_token stop) {
  auto opened = open_mcp_http_client(transport, mcp_listing_timeout_seconds, McpAfterInitialize::notify, stop);
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto listed = opened->client.request("tools/list", mcp_tools_list_id, Json::object(), stop);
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
  return call_stdio_tool(server_name, std::get<runtime::McpStdioTransport>(transport), tool_name, arguments,
                         environment, stop);
}

std::expected<std::vector<McpListedTool>, std::string> probe_transport(std::string_view server_name,
                                                                      const runtime::McpTransportConfig& transport,
                                                                      const McpCallEnvironment& environment,
                                                                      const std::stop_token& stop) {
  const auto* http = std::get_if<runtime::McpStreamableHttpTransport>(&transport);
  auto tools = http ? list_http_tools(*http, stop)
                    : list_stdio_tools(server_name, std::get<runtime::McpStdioTransport>(transport), environment, stop);
  if (!tools) return std::unexpected(tools.error());
  auto listed = listed_tools_from(server_name, *tools);
  if (listed.empty())
    return std::unexpected(fmt::format("MCP_SERVER_HAS_NO_TOOLS: '{}' did not expose any tools", server_name));
  return listed;
}

}  // namespace ostrel::mcp
