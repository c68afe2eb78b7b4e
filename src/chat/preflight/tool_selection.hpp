#pragma once
// The tools a run may offer the model, in a stable order.
#include <vector>

#include "llm/tool_definition.hpp"

namespace ostrel::chat {

// A verified scheduled run loses the scheduler tool, so it cannot create or
// change scheduled tasks; then the list is sorted by name (stable, byte-wise).
std::vector<llm::ToolDefinition> filter_tool_definitions_for_execution_context(std::vector<llm::ToolDefinition> tools,
                                                                               bool verified_scheduled_run);

}  // namespace ostrel::chat
