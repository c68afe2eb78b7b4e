#pragma once
// What a tool that asks the user, or changes state the chat shares, needs of
// its call: the application, the chat manager, the call's ids and the
// request's stop token (a wait races it). Borrowed from the dispatcher's
// context for the length of the call.
#include <stop_token>
#include <string_view>

#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"

namespace ostrel::chat {

struct ChatToolCall {
  ChatApp& app;
  ChatManager& manager;
  std::string_view session_id;
  std::string_view request_id;
  std::string_view tool_call_id;
  std::stop_token stop;
};

inline ChatToolCall chat_tool_call(const ToolCallContext& context) {
  return {.app = context.app,
          .manager = context.manager,
          .session_id = context.session_id,
          .request_id = context.request_id,
          .tool_call_id = context.call.id,
          .stop = context.stop};
}

}  // namespace ostrel::chat
