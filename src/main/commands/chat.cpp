/*
 * Registers the IPC commands through which the interface runs a chat: starting and stopping a
 * request, looking at running ones, and answering a question or approval. Each adapter first gets
 * the shared ChatManager, then reads its arguments in order, and the first failure returns as the
 * command's error before the chat body is called. The request id ties the commands together:
 * stopping and progress require it, while the two replies also need a tool call id.
 */
#include <optional>
#include <string>

#include "app/ask_result.hpp"
#include "app/chat_events.hpp"
#include "app/chat_request.hpp"
#include "chat/chat_manager.hpp"
#include "chat/requests/approvals.hpp"
#include "chat/requests/chat_requests.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/requests/user_questions.hpp"
#include "chat/tool_calls/tool_registry.hpp"
#include "chat/turn/turn_feature.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "main/control_plane_broadcast.hpp"
#include "skills/skill_service.hpp"

namespace ostrel::main {

void register_chat_commands(CommandTable& table) {
  // Answers the request id at once; the turn runs on its own worker thread.
  table.add("start_chat", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(request, args.required<app::ChatRequest>("request"));
    // ChatApp gathers what the turn needs from the application. The tool handlers, turn features
    // and skill service are passed on just as find returns them, so unlike the manager, a missing
    // one is not reported by this adapter.
    return answer(chat::start_chat_impl(
        chat::ChatApp{args.app().events, args.app().states.find<chat::ToolHandlers>(),
                      args.app().states.find<chat::TurnFeatures>(), args.app().states.find<skills::SkillService>(),
                      control_plane_broadcaster(args.app())},
        *manager, std::move(request)));
  });
  table.add("stop_chat", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(request_id, args.required<std::string>("requestId"));
    // Nothing from this call reaches the caller: the answer is null whether or not the id belonged
    // to a running request.
    chat::stop_chat_impl(*manager, request_id);
    return IpcJson(nullptr);
  });
  table.add("get_running_requests", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    return json_array(chat::get_running_requests_impl(*manager),
                      [](const app::RunningRequestSnapshot& snapshot) { return app::to_payload(snapshot); });
  });
  // What a running request has shown so far, for a window that attaches again mid-answer.
  table.add("get_running_request_progress", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(request_id, args.required<std::string>("requestId"));
    IpcJson items = IpcJson::array();
    // The array exists before the loop, so a request with nothing to show answers [] and not null.
    for (auto& item : chat::running_request_progress(*manager, request_id)) items.push_back(std::move(item));
    return items;
  });
  table.add("submit_ask_response", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    // The request id may be left out here; the body then receives an empty optional and still has
    // the required tool call id.
    OSTREL_TRY(request_id, args.optional<std::string>("requestId"));
    OSTREL_TRY(tool_call_id, args.required<std::string>("toolCallId"));
    OSTREL_TRY(result, args.required<app::AskResult>("result"));
    return answer(chat::submit_ask_response_impl(*manager, request_id, tool_call_id, std::move(result)));
  });
  table.add("submit_approval_response", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(request_id, args.optional<std::string>("requestId"));
    OSTREL_TRY(tool_call_id, args.required<std::string>("toolCallId"));
    OSTREL_TRY(approved, args.required<bool>("approved"));
    OSTREL_TRY(remember, args.optional<bool>("rememberForSession"));
    // A missing rememberForSession counts as false: approved = true alone is passed on as (true,
    // false).
    return answer(chat::submit_approval_response_impl(*manager, request_id, tool_call_id, approved,
                                                      remember.value_or(false)));
  });
}

}  // namespace ostrel::main
