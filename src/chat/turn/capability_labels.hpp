#pragma once
// The capability label of a tool call in the turn's diagnostics: from its
// retrieval kind, else from the tool's name ("unknown" for any other).
#include <string_view>

#include "chat/turn/pending_tool_calls.hpp"

namespace ostrel::chat {

std::string_view capability_label(turn_pending::ToolSemanticKind kind, std::string_view tool_name);

}  // namespace ostrel::chat
