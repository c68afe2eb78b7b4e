#pragma once
// MCP tools as the registry stores them and as the model is offered them: the
// tool snapshots made from a server's listing, and the tool definitions of
// the enabled servers, whose base64 image input becomes an image reference.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/tool_definition.hpp"
#include "mcp/mcp_servers/mcp_server_records.hpp"
#include "mcp/transport/mcp_transport_calls.hpp"

namespace ostrel::mcp {

// A tool as a listing names it, with the title a stdio server may give.
struct McpStdioListedTool {
  std::string name;
  std::optional<std::string> title;
  std::optional<std::string> description;
  infra::Json input_schema;
};

// One snapshot per stdio tool, in order: a fresh alias, the trimmed
// description, else the title as given, else the name; the schema as listed.
std::vector<McpToolSnapshot> convert_stdio_tools_to_snapshots(std::string_view server_name,
                                                              const std::vector<McpStdioListedTool>& tools);

// One snapshot per listed tool, in order: a fresh alias, the trimmed
// description (the tool's name when blank), the schema as received, the role.
std::vector<McpToolSnapshot> convert_tool_definitions_to_snapshots(std::string_view server_name,
                                                                   const std::vector<McpListedTool>& tools);

// The schema the model sees: a property "target_image_base64" (compared
// trimmed, lower-cased, with '-' and '_' as blanks) becomes "target_image_ref",
// in the object itself and in its allOf/anyOf/oneOf members. The input is not changed.
infra::Json model_facing_mcp_image_input_schema(const infra::Json& schema);

// The definitions of every tool of every enabled server in the list at `state_path`,
// sorted by name bytes. No path, no file or an unreadable list: none. Never fails.
std::vector<llm::ToolDefinition> load_enabled_tool_definitions_from_state_path(
    const std::optional<std::filesystem::path>& state_path);

// The same over listing records already read.
std::vector<llm::ToolDefinition> enabled_tool_definitions_of(const std::vector<McpServerInfo>& servers);

}  // namespace ostrel::mcp
