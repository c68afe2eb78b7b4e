#include "mcp/transport/mcp_transport_calls.hpp"

#include <fmt/core.h>

#include "infra/log/log.hpp"
#include "infra/text/json_members.hpp"
#include "mcp/mcp_stream_http/mcp_stream_http_client.hpp"
#include "mcp/stdio/stdio_calls.hpp"
#include "mcp/transport/mcp_tool_listing.hpp"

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

std::expected<Json, std::string> list_http_tools(const runtime::McpStreamableHttpTransport& transport,
                                                 const McpCallEnvironment& environment, std::stop_token stop) {
  auto client = McpStreamHttpClient::connect(transport, environment.signed_in_access_key, stop);
  if (!client) return std::unexpected(client.error());
  int page = 0;
  auto tools = collect_tool_pages([&](const Json& params) {
    return client->request(fmt::format("tools-list-{}", page++), "tools/list", params, stop);
  });
  client->end_session(stop);
  return tools;
}

}  // namespace

std::expected<infra::Json, std::string> perform_transport_tool_call(
    std::string_view server_name, const runtime::McpTransportConfig& transport, std::string_view tool_name,
    const infra::Json& arguments, std::string_view request_id, const McpCallEnvironment& environment,
    const std::stop_token& stop) {
  if (const auto* http = std::get_if<runtime::McpStreamableHttpTransport>(&transport))
    return McpStreamHttpClient::call_tool(*http, tool_name, arguments, request_id, environment.signed_in_access_key,
                                          stop);
  return call_stdio_tool(server_name, std::get<runtime::McpStdioTransport>(transport), tool_name, arguments,
                         environment, stop);
}

std::expected<std::vector<McpListedTool>, std::string> probe_transport(std::string_view server_name,
                                                                      const runtime::McpTransportConfig& transport,
                                                                      const McpCallEnvironment& environment,
                                                                      const std::stop_token& stop) {
  const auto* http = std::get_if<runtime::McpStreamableHttpTransport>(&transport);
  auto tools = http ? list_http_tools(*http, environment, stop)
                    : list_stdio_tools(server_name, std::get<runtime::McpStdioTransport>(transport), environment, stop);
  if (!tools) return std::unexpected(tools.error());
  auto listed = listed_tools_from(server_name, *tools);
  if (listed.empty())
    return std::unexpected(fmt::format("MCP_SERVER_HAS_NO_TOOLS: '{}' did not expose any tools", server_name));
  return listed;
}

}  // namespace ostrel::mcp
