/*
 * Gathers tool definitions from four sources into one map and hands them out sorted by name.
 * make_tool_manager resolves the folders once; collect_tools then reads the sources afresh on each
 * call, and the order in which it inserts them decides which source wins a key.
 * get_tool_definitions drops the keys and keeps just the definitions.
 */
#include "tools/tool_manager.hpp"

#include <fmt/ranges.h>

#include <algorithm>
#include <system_error>

#include "infra/files/user_data_paths.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "tools/tool_md.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;

// The key is copied out first because info is moved in the same call. An entry already under that
// key is replaced whole, with its folder and source.
void insert(std::map<std::string, ToolInfo>& tools, ToolInfo info) {
  std::string key = info.name;
  tools.insert_or_assign(std::move(key), std::move(info));
}

// The folders directly inside `dir` (links to folders count) whose names are
// valid UTF-8, in listing order. An unreadable `dir` or entry gives nothing.
std::vector<fs::path> tool_folders(const fs::path& dir) {
  std::vector<fs::path> folders;
  std::error_code error;
  fs::directory_iterator entries(dir, error);
  if (error) return folders;
  for (const fs::directory_entry& entry : entries) {
    // Each entry has its own error code, so one that cannot be examined is skipped and the listing
    // goes on.
    std::error_code entry_error;
    if (!entry.is_directory(entry_error) || entry_error) continue;
    if (infra::first_utf8_fault(entry.path().filename().native())) continue;
    folders.push_back(entry.path());
  }
  return folders;
}

void add_folder_tools(std::map<std::string, ToolInfo>& tools, const std::optional<fs::path>& dir, ToolSource source) {
  if (!dir) return;
  for (const fs::path& folder : tool_folders(*dir)) {
    auto definition = parse_tool_definition(folder);
    if (!definition) continue;  // a broken folder is skipped quietly; an earlier entry of its key stays
    // The key is the folder name, not the name in TOOL.md: a folder "files" replaces the built-in
    // "files" even when its definition carries another name.
    insert(tools, ToolInfo{folder.filename().native(), std::move(*definition), folder, source});
  }
}

}  // namespace

std::string_view tool_source_label(ToolSource source) {
  switch (source) {
    case ToolSource::built_in:
      return "built-in";
    case ToolSource::user:
      return "user";
    case ToolSource::bundled:
      return "bundled";
    case ToolSource::mcp:
      return "mcp";
  }
  // Reached only by a value outside the enumerators.
  return "built-in";
}

ToolManager make_tool_manager(std::vector<llm::ToolDefinition> builtin_tools, EnabledMcpTools enabled_mcp_tools) {
  ToolManager manager;
  manager.builtin_tools = std::move(builtin_tools);
  if (auto data = infra::app_data_dir()) {
    if (auto created = infra::ensure_dir(*data / "tools")) manager.user_tools_dir = *created;
  }
  // Set whenever the resource folder resolves, so bundled_dir_present in the log does not prove
  // that the folder exists; a missing one lists no tools later.
  if (auto resources = infra::resource_dir()) manager.resource_tools_dir = *resources / "tools";
  infra::log_args("INFO", "[tool] ToolManager initialized (user_dir_present={}, bundled_dir_present={})",
                  manager.user_tools_dir.has_value(), manager.resource_tools_dir.has_value());
  manager.enabled_mcp_tools = std::move(enabled_mcp_tools);
  return manager;
}

std::map<std::string, ToolInfo> collect_tools(const ToolManager& manager) {
  std::map<std::string, ToolInfo> tools;
  for (const llm::ToolDefinition& definition : manager.builtin_tools)
    insert(tools, ToolInfo{definition.name, definition, std::nullopt, ToolSource::built_in});
  add_folder_tools(tools, manager.resource_tools_dir, ToolSource::bundled);
  add_folder_tools(tools, manager.user_tools_dir, ToolSource::user);
  // Calling an empty std::function throws, hence the test.
  if (manager.enabled_mcp_tools) {
    for (llm::ToolDefinition& definition : manager.enabled_mcp_tools()) {
      std::string name = definition.name;
      insert(tools, ToolInfo{std::move(name), std::move(definition), std::nullopt, ToolSource::mcp});
    }
  }

  std::vector<std::string> labels;
  labels.reserve(tools.size());
  for (const auto& [key, info] : tools) labels.push_back(fmt::format("{}({})", key, tool_source_label(info.source)));
  infra::log_args("INFO", "[tool] Discovered {} tools: {}", tools.size(), labels);
  return tools;
}

std::vector<llm::ToolDefinition> get_tool_definitions(const ToolManager& manager) {
  std::vector<llm::ToolDefinition> definitions;
  // The map is in key order, and a folder's key can differ from its tool's name, so the list is
  // sorted again; definitions with equal names keep their key order.
  for (auto& [key, info] : collect_tools(manager)) definitions.push_back(std::move(info.definition));
  // std::string compares with char_traits<char>, which orders bytes as unsigned.
  std::ranges::stable_sort(definitions, {}, &llm::ToolDefinition::name);
  return definitions;
}

}  // namespace ostrel::tools
