#pragma once
// The guidance a successful skill create or update hands the model: how a
// skill folder must be written (SKILL.md, the manifest's runtime block and,
// for a new skill, its scripts), headed by what the call did, with the
// structure check of the folder as it now stands on disk.
#include <filesystem>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::skills {

// The bytes of one embedded guidance document ("skill_md_guide.md",
// "runtime_policy.md", "script_guide.md"); empty for any other name.
std::string_view authoring_guidance_text(std::string_view file_name);

struct SkillAuthoringContext {
  enum class Kind { NewSkill, Updating, Forking };
  Kind kind = Kind::NewSkill;
  std::string name;  // the updated skill, or the official skill being forked

  static SkillAuthoringContext new_skill() { return {}; }
  static SkillAuthoringContext updating(std::string name) { return {Kind::Updating, std::move(name)}; }
  static SkillAuthoringContext forking(std::string official_name) { return {Kind::Forking, std::move(official_name)}; }

  // The header, the SKILL.md guide, the runtime policy and, for a new skill,
  // the script guide, joined by "\n\n---\n\n".
  std::string build_guidance() const;
};

// On a JSON object: "authoring_guidance" and "structure_validation"
// ({"passed", "summary", "errors", "warnings"}) of the folder, replacing
// earlier values. Anything else is left alone and nothing is validated.
void inject_authoring_context(infra::Json& result, SkillAuthoringContext context,
                              const std::filesystem::path& skill_dir);

}  // namespace ostrel::skills
