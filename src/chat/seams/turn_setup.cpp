/*
 * Turns a request's messages and reply language into what a chat turn starts from: model messages,
 * two system prompts, a context policy, a task strategy and a problem tag. Setup fields not
 * assigned here keep their defaults.
 */
#include "chat/seams/turn_setup.hpp"

#include "chat/preflight/user_messages.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {

namespace {

// Any code other than "cn" or "ja", the empty one included, falls back to English.
std::string_view language_name(std::string_view reply_language) {
  if (reply_language == "cn") return "Simplified Chinese";
  if (reply_language == "ja") return "Japanese";
  return "English";
}

}  // namespace

ChatTurnSetup prepare_chat_turn_setup(const TurnSetupInput& input) {
  ChatTurnSetup setup;
  for (const auto& message : input.messages) {
    // Trimming only decides whether a message is blank; kept messages retain their original
    // spacing. A blank last user message therefore leaves user_text at the previous non-blank one.
    if (infra::trim_whitespace(message.content).empty()) continue;
    setup.messages.push_back({message.role, {llm::TextBlock{message.content}}});
    if (message.role == "user") setup.user_text = message.content;
  }
  const std::string reply_line = "Reply in " + std::string(language_name(input.reply_language)) + ".";
  setup.system_prompt_full =
      "You are Ostrel, a desktop AI agent. Work step by step, use the tools offered when they help, and cite the "
      "sources you relied on.\n" +
      reply_line;
  setup.system_prompt_minimal = "You are Ostrel, a desktop AI agent.\n" + reply_line;
  setup.context_policy = input.session.context_policy;
  setup.task_strategy = resolve_turn_task_strategy(input.messages);
  // Must come after the loop, as it reads the filtered messages; the task strategy above gets the
  // request's messages with blank ones included.
  setup.active_problem_tag = resolve_active_problem_tag(focus_user_text(setup.messages));
  return setup;
}

}  // namespace ostrel::chat
