#pragma once
// New user skills: created from the request or from a scaffold, or forked
// from an official skill under another name. Both end in the change applied
// in place (SkillManager::apply_mutation_in_place).
#include <optional>
#include <string>
#include <string_view>

#include "skills/skill_manager.hpp"

namespace ostrel::skills {

struct SkillTemplate {
  enum Kind { Basic, Python };
  Kind kind = Basic;

  // Trimmed and lower-cased, "python" is Python; anything else (none
  // included) is Basic.
  static SkillTemplate from_optional(const std::optional<std::string>& name);
  bool operator==(const SkillTemplate&) const = default;
};

struct CreatedSkill {
  SkillInfo skill;
  SkillMutationResult result;
};

struct ForkedSkill {
  SkillInfo skill;
  SkillMutationResult result;
  std::string forked_from;
};

// The SKILL.md of a new skill when the request brings none.
std::string build_skill_scaffold(std::string_view name, std::string_view description, SkillTemplate skill_template);
// "pdf-report-kit" is "Pdf Report Kit".
std::string skill_title_from_name(std::string_view name);
// The `scripts/main.py` a Python skill starts with.
extern const std::string_view skill_starter_script;

}  // namespace ostrel::skills
