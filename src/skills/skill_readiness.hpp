#pragma once
// What the chat turn takes of skill readiness before it arrives: no skill
// needs resources before a step.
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

}  // namespace ostrel::skills
