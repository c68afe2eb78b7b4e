#include "chat/prompt/system_prompt.hpp"

namespace ostrel::chat {

namespace {

std::string_view language_name(std::string_view reply_language) {
  if (reply_language == "cn") return "Simplified Chinese";
  if (reply_language == "ja") return "Japanese";
  return "English";
}

}  // namespace

PreparedRuntimePromptSnapshot build_runtime_prompt_snapshot(const RuntimePromptInput& input) {
  const std::string closing = "Today is " + std::string(input.local_weekday) + ", " + std::string(input.local_date) +
                              ".\nReply in " + std::string(language_name(input.reply_language)) + ".";
  PreparedRuntimePromptSnapshot snapshot;
  snapshot.full_system_prompt =
      "You are Ostrel, a desktop AI agent. Work step by step, use the tools offered when they help, and cite the "
      "sources you relied on.\n" +
      closing;
  snapshot.minimal_system_prompt = "You are Ostrel, a desktop AI agent.\n" + closing;
  return snapshot;
}

std::uint64_t estimate_registry_budget_for_request(const runtime::SessionState&,
                                                   const std::vector<llm::AnthropicMessage>&, std::string_view) {
  return 0;
}

}  // namespace ostrel::chat
