#pragma once
// A scheduling request written in chat ("remind me in 10 minutes to check the
// build"), turned into a one-time scheduled task that answers the turn. Four
// stages: exclusions (scheduled runs, attachments, empty messages), the
// local keyword gate, the scheduler router's model call raced against the
// request's stop, and the action its decision calls for: nothing, a
// question to the user, or the task created at once. Anything that goes
// wrong before the decision leaves the turn to the agent.
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/chat_request.hpp"
#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "chat/requests/user_questions.hpp"
#include "chat/scheduler/schedule_confirmation.hpp"
#include "llm/llm_service.hpp"

namespace ostrel::chat {

struct SchedulingIntentInput {
  const std::optional<std::string>& preference_language;  // "zh", "en", "ja" or none
  std::string_view request_id;
  std::string_view session_id;
  const std::vector<app::ChatMessageInput>& messages;
  std::string_view reply_language;  // the turn's chat language code
  ChatApp& app;
  ChatManager& manager;
  const llm::LlmService& service;
  const std::stop_token& token;
  const app::ChatRequest& request;
  AskUser ask_user = request_ask_response;
};

// None: not a scheduling request, the turn goes on. A text: the turn's whole
// answer. An error: a failed confirmation, a task that could not be stored,
// or an execution context that could not be determined.
std::expected<std::optional<std::string>, std::string> maybe_create_scheduler_task_from_intent_router(
    const SchedulingIntentInput& input);

}  // namespace ostrel::chat
