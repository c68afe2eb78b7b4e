/*
 * Builds a turn's sorted tool list from a catalogue made for the turn and a process-wide table of
 * live registrations. `build_registry` copies the registered tools while it holds the table's
 * mutex and does the merging after releasing it. A `ToolRegistration` inserts one row under a
 * fresh id and erases that row when it ends, so a registry built earlier keeps its own copies of
 * those tools.
 */
#include "chat/tool_calls/tool_catalogue.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "mcp/mcp_servers/mcp_server_manager.hpp"

namespace ostrel::chat {

namespace {

struct Registrations {
  std::mutex mutex;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::vector<llm::ToolDefinition>> tools;
};

Registrations& registrations() {
  static Registrations instance;
  return instance;
}

}  // namespace

std::expected<ToolManager, std::string> ToolManager::create(ChatApp& app) {
  tools::EnabledMcpTools mcp_tools;
  // A registry that cannot be opened offers no MCP tools.
  if (auto servers = mcp::McpServerManager::create())
    mcp_tools = [path = servers->state_path()] {
      // The loader owns a copy of the path because `servers` ends with the if statement above,
      // while the loader lives on in the catalogue.
      return mcp::McpServerManager::load_enabled_tool_definitions_from_state_path(path);
    };
  std::vector<llm::ToolDefinition> builtin_tools;
  if (app.tool_handlers) builtin_tools = app.tool_handlers->definitions();
  return ToolManager(tools::make_tool_manager(std::move(builtin_tools), std::move(mcp_tools)));
}

ToolRegistry ToolManager::build_registry(std::shared_ptr<const ToolHandlers> handlers) const {
  ToolRegistry registry{.definitions = {}, .handlers = std::move(handlers)};
  std::vector<llm::ToolDefinition> registered;
  {
    auto& all = registrations();
    std::lock_guard lock(all.mutex);
    for (const auto& [id, tools] : all.tools) registered.insert(registered.end(), tools.begin(), tools.end());
  }
  std::set<std::string, std::less<>> replaced;
  for (const auto& tool : registered) replaced.insert(tool.name);
  for (auto& [key, info] : tools::collect_tools(catalogue_)) {
    if (replaced.contains(info.definition.name)) continue;
    registry.definitions.push_back(std::move(info.definition));
  }
  registry.definitions.insert(registry.definitions.end(), std::make_move_iterator(registered.begin()),
                              std::make_move_iterator(registered.end()));
  // Names can still repeat here, since only catalogue entries were dropped above. Rows were copied
  // in id order and the sort is stable, so registrations 1 and 2 both offering "x" give two
  // entries, that of 1 first.
  std::ranges::stable_sort(registry.definitions, {}, &llm::ToolDefinition::name);
  return registry;
}

ToolRegistration::ToolRegistration(std::vector<llm::ToolDefinition> tools) {
  auto& all = registrations();
  std::lock_guard lock(all.mutex);
  id_ = all.next_id++;
  all.tools.emplace(id_, std::move(tools));
}

ToolRegistration::~ToolRegistration() {
  auto& all = registrations();
  std::lock_guard lock(all.mutex);
  all.tools.erase(id_);
}

}  // namespace ostrel::chat
