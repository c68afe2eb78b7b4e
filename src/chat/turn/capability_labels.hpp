#pragma once
// The capability label of a tool call in the turn's diagnostics: from its
// retrieval kind, else from the tool's name ("unknown" for any other).
#include <optional>
#include <string_view>

#include "chat/tool_calls/tool_error_values.hpp"

namespace ostrel::chat {

std::string_view capability_label(std::optional<ToolSemanticKind> kind, std::string_view tool_name);

}  // namespace ostrel::chat
