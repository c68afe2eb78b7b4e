#pragma once
// The capability label of a tool call in the turn's diagnostics: from its
// retrieval kind, else the label the tool registered under exactly that name
// (`ToolHooks::capability_label`), else "unknown".
#include <optional>
#include <string_view>

#include "chat/tool_calls/tool_error_values.hpp"
#include "chat/tool_calls/tool_registry.hpp"

namespace ostrel::chat {

std::string_view capability_label(std::optional<ToolSemanticKind> kind, std::string_view tool_name,
                                  const ToolHandlers* tools);

}  // namespace ostrel::chat
