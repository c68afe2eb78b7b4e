#include "chat/prompt/system_prompt.hpp"

namespace ostrel::chat {

PreparedRuntimePromptSnapshot build_runtime_prompt_snapshot(const RuntimePromptInput& input) {
  PreparedRuntimePromptSnapshot prepared;
  capability::PromptCapabilitiesSnapshot& snapshot = prepared.snapshot;
  snapshot.runtime.managed_python_version_target = "3.12";
  snapshot.runtime.isolated_runtime_support = true;
  snapshot.runtime_mutations_approval_first = true;
  snapshot.capabilities_fresh = true;
  snapshot.remote_model_processing = true;
  prepared.full_system_prompt = capability::build_chat_system_prompt_with_mode(
      snapshot, capability::PromptMode::full, input.reply_language, input.local_date, input.local_weekday);
  prepared.minimal_system_prompt = capability::build_chat_system_prompt_with_mode(
      snapshot, capability::PromptMode::minimal, input.reply_language, input.local_date, input.local_weekday);
  return prepared;
}

std::uint64_t estimate_registry_budget_for_request(const runtime::SessionState&,
                                                   const std::vector<llm::AnthropicMessage>&, std::string_view) {
  return 0;
}

}  // namespace ostrel::chat
