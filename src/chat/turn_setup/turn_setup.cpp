#include "chat/turn_setup/turn_setup.hpp"

#include "chat/preflight/user_messages.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {

namespace {

std::string_view language_name(std::string_view reply_language) {
  if (reply_language == "cn") return "Simplified Chinese";
  if (reply_language == "ja") return "Japanese";
  return "English";
}

}  // namespace

TurnDiagContinuity turn_diag_continuity(const TurnContinuityFacts& facts) {
  return {.user_turn_count = facts.user_turn_count,
          .has_skill_context = facts.has_loaded_skills,
          .has_problem_focus = facts.has_specific_problem_tag,
          .has_tool_history = facts.has_continuity_records,
          .has_key_paths = facts.has_continuity_summaries};
}

ChatTurnSetup prepare_chat_turn_setup(const TurnSetupInput& input) {
  ChatTurnSetup setup;
  for (const auto& message : input.messages) {
    if (infra::trim_whitespace(message.content).empty()) continue;
    setup.history.push_back({message.role, {llm::TextBlock{message.content}}});
    if (message.role == "user") setup.latest_user_text = message.content;
  }
  const std::string reply_line = "Reply in " + std::string(language_name(input.reply_language)) + ".";
  setup.system_prompt =
      "You are Ostrel, a desktop AI agent. Work step by step, use the tools offered when they help, and cite the "
      "sources you relied on.\n" +
      reply_line;
  setup.minimal_system_prompt = "You are Ostrel, a desktop AI agent.\n" + reply_line;
  setup.context_policy = input.session.context_policy;
  setup.task_strategy = resolve_turn_task_strategy(input.messages);
  setup.active_problem_tag = resolve_active_problem_tag(focus_user_text(setup.history));
  return setup;
}

}  // namespace ostrel::chat
