/*
 * Answers each readiness check with an empty success, leaving the session and the auto-load memory
 * untouched.
 */
#include "skills/skill_readiness.hpp"

namespace ostrel::skills {

std::expected<std::optional<SkillReadinessPreparation>, std::string> prepare_skill_readiness_before_step(
    const SkillManager&, runtime::SessionState&, const std::vector<llm::AnthropicMessage>&,
    SkillReadinessAutoLoadMemory&) {
  return std::nullopt;
}

}  // namespace ostrel::skills
