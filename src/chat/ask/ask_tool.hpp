#pragma once
// The `ask` tool: puts the model's question (and its options) to the user and
// gives the answer back as {"response": text}.
#include <expected>
#include <string>

#include "chat/tool_calls/tool_dispatcher.hpp"
#include "infra/text/json.hpp"

namespace ostrel::chat {

// Question: the input's "question" string as it is, else "Please clarify".
// Options: non-blank strings (trimmed) and objects with non-blank "id" and
// "label" (trimmed); anything else is skipped. Several selected answers are
// joined with ", ".
std::expected<infra::Json, std::string> run_ask_tool(const ToolCallContext& call);

// Puts `run_ask_tool` into the handlers under "ask".
void register_ask_tool(ToolHandlers& handlers);

}  // namespace ostrel::chat
