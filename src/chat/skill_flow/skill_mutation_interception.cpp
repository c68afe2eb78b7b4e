/*
 * Leaves the session state untouched: a tool use comes back as an equal copy with no second value,
 * and a reported outcome is dropped.
 */
#include "chat/skill_flow/skill_mutation_interception.hpp"

// Placeholder bodies: calls pass through unchanged until the interception lands.
namespace ostrel::chat {

SkillMutationInterception intercept_skill_mutation_tool_use(ChatApp&, runtime::SessionState&,
                                                            const std::vector<llm::AnthropicMessage>&,
                                                            std::string_view, std::uint32_t,
                                                            const llm::ToolUseRequest& tool_use) {
  return {tool_use, std::nullopt};
}

void record_skill_mutation_intercept_outcome(runtime::SessionState&, std::string_view, std::uint32_t,
                                             const SkillMutationInterceptTrace&, const infra::Json&, bool) {}

// Keeps no counter, so repeated calls with the same arguments all give 1 and the number cannot
// tell attempts apart.
std::uint32_t next_skill_operation_attempt_seq(runtime::SessionState&, std::string_view, std::string_view) {
  return 1;
}

}  // namespace ostrel::chat
