#pragma once
// The `mcp` tool: lists the MCP servers, and installs, refreshes, enables,
// disables or deletes one after the user approved the change. A change is
// written to the server list before the tool answers, drops the sessions'
// cached MCP data of that server, and reaches the model on its next turn.
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

#include "chat/tool_calls/chat_tool_call.hpp"
#include "infra/text/json.hpp"

namespace ostrel::chat {

// `sent_arguments` are the arguments as the model sent them, nulls included,
// for the install's refusal of managed-Python keys.
std::expected<infra::Json, std::string> tool_mcp(const infra::Json& arguments, const infra::Json& sent_arguments,
                                                 const ChatToolCall& call);

// Asks under the tool call id "{tool call id}::mcp::{action}" and the tool name
// "mcp", with nothing remembered: approved, declined, or the round trip's error.
std::expected<bool, std::string> request_mcp_mutation_approval(std::string question, infra::Json proposal,
                                                               const ChatToolCall& call, std::string_view action);

// An object gains `success` true, `action`, `activation_timing` "next_turn"
// and `message`; any other value comes back unchanged.
infra::Json with_next_turn_activation(infra::Json value, std::string_view action, std::string_view message);

// Puts `tool_mcp` into the handlers under "mcp".
void register_mcp_tool(ToolHandlers& handlers);

}  // namespace ostrel::chat
