#pragma once
// The fourteen built-in tools offered to the model on every turn, in their
// fixed order: web_fetch, files, office, skills, mcp, python, runtime, exec,
// ask, scheduler, user, images, stat, report. Each call builds fresh values
// from constant data and reads nothing else; the merged, name-sorted list the
// model finally sees comes from tool_manager.hpp.
#include <vector>

#include "llm/tool_definition.hpp"

namespace ostrel::tools {

std::vector<llm::ToolDefinition> get_builtin_tools();

}  // namespace ostrel::tools
