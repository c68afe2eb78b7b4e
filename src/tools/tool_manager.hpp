#pragma once
// The list of tool definitions one chat turn offers the model: the built-in
// tools (those the chat side registered, in registration order), the TOOL.md folders of the resource folder's `tools`, those of the
// application-data folder's `tools`, and the tools of the enabled MCP servers.
// Later sources replace earlier entries of the same key (MCP over user folder
// over resource folder over built-in), and the result is sorted by name bytes.
// No source can fail the turn: one that cannot be read contributes nothing.
// A manager is made per turn and caches nothing, so a folder added or changed
// between turns counts on the next one.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "llm/tool_definition.hpp"

namespace ostrel::tools {

// The definitions of the enabled MCP servers' tools, each named by its alias.
// The MCP side supplies it; reading its server list is its own affair, and a
// list it cannot read is an empty one.
using EnabledMcpTools = std::function<std::vector<llm::ToolDefinition>()>;

enum class ToolSource { built_in, user, bundled, mcp };

// "built-in", "user", "bundled", "mcp": the label of the discovery log line.
std::string_view tool_source_label(ToolSource source);

struct ToolInfo {
  std::string name;  // the key: built-in name, tool folder name or MCP alias
  llm::ToolDefinition definition;
  std::optional<std::filesystem::path> folder;  // TOOL.md tools only
  ToolSource source = ToolSource::built_in;
};

struct ToolManager {
  std::vector<llm::ToolDefinition> builtin_tools;            // the registered built-in tools, in their order
  std::optional<std::filesystem::path> user_tools_dir;      // <application-data folder>/tools, created
  std::optional<std::filesystem::path> resource_tools_dir;  // <resource folder>/tools, not checked
  EnabledMcpTools enabled_mcp_tools;                         // empty: no MCP tools
};

// Resolves and creates the user `tools` folder (absent when that fails),
// resolves the resource `tools` folder, and logs
// "[tool] ToolManager initialized (user_dir_present=…, bundled_dir_present=…)".
ToolManager make_tool_manager(std::vector<llm::ToolDefinition> builtin_tools, EnabledMcpTools enabled_mcp_tools);

// Every entry by key, after all four sources, logging
// "[tool] Discovered {n} tools: [\"files(built-in)\", …]" in key order.
std::map<std::string, ToolInfo> collect_tools(const ToolManager& manager);

// The definitions of collect_tools, stably sorted by name bytes.
std::vector<llm::ToolDefinition> get_tool_definitions(const ToolManager& manager);

}  // namespace ostrel::tools
