#include "skills/skill_readiness.hpp"

namespace ostrel::skills {

std::expected<std::optional<SkillReadinessPreparation>, std::string> prepare_skill_readiness_before_step(
    const SkillManager&, runtime::SessionState&, const std::vector<llm::AnthropicMessage>&,
    SkillReadinessAutoLoadMemory&) {
  return std::nullopt;
}

std::optional<std::string> record_context_checkpoint_after_projection(runtime::SessionState&, std::string_view,
                                                                      std::uint32_t,
                                                                      const ContextProjectionCheckpoint&) {
  return std::nullopt;
}

std::optional<std::string> record_context_checkpoint_after_provider_compaction(runtime::SessionState&,
                                                                               std::string_view, std::uint32_t, bool,
                                                                               std::string_view) {
  return std::nullopt;
}

}  // namespace ostrel::skills
