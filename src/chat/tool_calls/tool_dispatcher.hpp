#pragma once
// The tool dispatcher: the single entry through which every tool call of the
// model runs. It checks that the call may run in this request, runs the
// handler the turn's tool registry holds under the call's exact name once the
// features' `before_handler` hooks let it, and hands every other name to the
// feature that takes unhandled names (the MCP path).
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "chat/tool_calls/tool_registry.hpp"
#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

// What the dispatcher forwards from the turn to individual tools.
struct ToolTurnContext {
  // The request's interface language, else the saved preference: "zh", "en", "ja" or none.
  std::optional<std::string> preferred_ui_language;
  std::string chat_model;
  std::optional<std::string> requested_model;
  // The latest user turn attached image files and nothing else: `images` must
  // wait until the user says what they want.
  bool latest_user_turn_images_only = false;
  // The turn's registry; shared, so a call given up on a stop keeps it alive.
  std::shared_ptr<const ToolRegistry> tools;
  // The names the turn may run (exact bytes).
  std::set<std::string> enabled;
};

// Everything one tool call may use. The stop token is the request's: a tool
// that waits must race it and answer "E_REQUEST_CANCELLED" when it fires.
// A call given up on a stop may go on running on its own thread, with its own
// copies of the session state and the turn's records and a link to the
// emitter that is cut when the turn gives it up. Once its stop token is set a
// handler must not publish session state anywhere the turn would not see it
// (the session store, files of the session, other shared services): the turn
// has already moved on without its result.
struct ToolCallContext {
  ChatApp& app;
  ChatManager& manager;
  std::string_view session_id;
  runtime::ToolSessionState& session;  // the part of the session state the call may change
  const llm::ToolUseRequest& call;
  std::string_view request_id;
  const ToolTurnContext& turn;
  std::uint32_t step = 0;
  std::stop_token stop;
  // The arguments as the model sent them, null members included: the turn
  // strips nulls from `call.input` before the call runs. Null for a call the
  // program makes itself.
  const infra::Json* sent_input = nullptr;
};

// The arguments a key check reads: a key the model sent, even with null,
// is there. `call.input` when nothing else was sent.
const infra::Json& sent_arguments(const ToolCallContext& context);

// Runs one call. Refusals, in this order: "TOOL_DISABLED: '<name>'" when the
// name is not in `enabled` (exact bytes; an empty set refuses every name); the
// execution context's error; a built-in tool the verified scheduled run does
// not allow. Then the handler the turn's registry holds under the exact name,
// after the features' `before_handler` refusals, else the features' path for
// unhandled names, else "Unknown tool: <name>". A handler or hook that throws
// fails the call with the exception's text.
std::expected<infra::Json, std::string> execute_tool(const ToolCallContext& context,
                                                     const std::set<std::string>& enabled);

}  // namespace ostrel::chat
