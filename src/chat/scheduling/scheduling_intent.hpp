#pragma once
// A scheduling request written in chat, turned into a scheduled task that
// answers the turn. Nothing is recognised as one yet.
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/chat_request.hpp"
#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "llm/llm_service.hpp"

namespace ostrel::chat {

struct SchedulingIntentInput {
  const std::optional<std::string>& preference_language;
  std::string_view request_id;
  std::string_view session_id;
  const std::vector<app::ChatMessageInput>& messages;
  std::string_view reply_language;
  ChatApp& app;
  ChatManager& manager;
  const llm::LlmService& service;
  const std::stop_token& token;
};

// None: not a scheduling request. A text: the turn's whole answer.
std::expected<std::optional<std::string>, std::string> maybe_create_scheduler_task_from_intent_router(
    const SchedulingIntentInput& input);

}  // namespace ostrel::chat
