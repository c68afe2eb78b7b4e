#include "chat/step_messages/step_messages.hpp"

namespace ostrel::chat {

PreparedStepMessages prepare_step_messages_with_context_policy_and_evidence_view_with_registry_projection(
    const StepMessagesInput& input) {
  PreparedStepMessages prepared;
  prepared.messages = input.messages;
  prepared.system_prompt = input.setup.system_prompt;
  prepared.policy_reasons = {"default_full"};
  return prepared;
}

}  // namespace ostrel::chat
