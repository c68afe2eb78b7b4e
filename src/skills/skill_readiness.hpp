#pragma once
// What the chat turn takes of skill readiness and context checkpoints before
// they arrive: no skill needs resources before a step, and no context epoch
// is recorded after a projection or a provider compaction.
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "skills/skill_manager.hpp"
#include "llm/conversation.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::skills {

struct AutoLoadedSkillItem {
  std::string kind;  // "reference", "asset", ...
  bool loaded = false;
};

struct SkillReadinessPreparation {
  std::string skill;
  std::vector<AutoLoadedSkillItem> auto_loaded;  // empty: nothing was loaded
  std::optional<std::string> directive;
};

// Resources already loaded automatically in this turn, so none is loaded twice.
using SkillReadinessAutoLoadMemory = std::set<std::string>;

std::expected<std::optional<SkillReadinessPreparation>, std::string> prepare_skill_readiness_before_step(
    const SkillManager& skills, runtime::SessionState& session, const std::vector<llm::AnthropicMessage>& messages,
    SkillReadinessAutoLoadMemory& memory);

struct ContextProjectionCheckpoint {
  std::uint64_t dropped_messages = 0;
  std::uint64_t compacted_chars = 0;
  bool checkpoint_requested = false;
};

// The id of the context epoch recorded, or none.
std::optional<std::string> record_context_checkpoint_after_projection(runtime::SessionState& session,
                                                                      std::string_view request_id, std::uint32_t step,
                                                                      const ContextProjectionCheckpoint& projection);
std::optional<std::string> record_context_checkpoint_after_provider_compaction(runtime::SessionState& session,
                                                                               std::string_view request_id,
                                                                               std::uint32_t step, bool compacted,
                                                                               std::string_view status);

}  // namespace ostrel::skills
