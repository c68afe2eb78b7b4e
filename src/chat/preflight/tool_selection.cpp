#include "chat/preflight/tool_selection.hpp"

#include <algorithm>

#include "chat/requests/execution_context.hpp"

namespace ostrel::chat {

std::vector<llm::ToolDefinition> filter_tool_definitions_for_execution_context(std::vector<llm::ToolDefinition> tools,
                                                                               bool verified_scheduled_run) {
  if (verified_scheduled_run)
    std::erase_if(tools, [](const auto& tool) { return !scheduled_run_allows_builtin_tool(tool.name); });
  std::ranges::stable_sort(tools, {}, &llm::ToolDefinition::name);
  return tools;
}

}  // namespace ostrel::chat
