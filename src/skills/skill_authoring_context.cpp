/*
 * Adds authoring guidance and a structure report to a JSON result. The guidance is assembled from
 * a header chosen by the context's kind and from embedded documents; the report comes from
 * validating the skill folder on each call. A failed validation is reported beside the guidance
 * and doesn't hold it back.
 */
#include "skills/skill_authoring_context.hpp"

#include "skills/skill_validator.hpp"

namespace ostrel::skills {
namespace {

using infra::Json;

constexpr std::string_view separator = "\n\n---\n\n";

std::string header(const SkillAuthoringContext& context) {
  switch (context.kind) {
    case SkillAuthoringContext::Kind::NewSkill:
      return "## Skill Authoring Guidance\n\nThe following standards apply when creating a new skill.";
    case SkillAuthoringContext::Kind::Updating:
      return "## Skill Authoring Guidance (updating: " + context.name +
             ")\n\nWhen updating an existing skill, apply the same standards as creation.\n"
             "Focus on the changed files and ensure they remain consistent with the rest of the skill.";
    case SkillAuthoringContext::Kind::Forking:
      return "## Skill Authoring Guidance (forking: " + context.name +
             ")\n\nWhen forking an official skill, apply only the changes described in `change_scope`.\n"
             "Do not rename the skill or alter files outside the declared scope.\n"
             "The forked skill must still pass all structural validation rules.";
  }
  // Reached only if the kind holds none of the named values; the guidance then starts with a
  // separator.
  return {};
}

Json issues_json(const std::vector<ValidationIssue>& issues) {
  // Starts as an array so that no issues give [] rather than null.
  Json out = Json::array();
  for (const ValidationIssue& issue : issues) out.push_back(Json{{"code", issue.code}, {"message", issue.message}});
  return out;
}

}  // namespace

std::string SkillAuthoringContext::build_guidance() const {
  std::string out = header(*this);
  // The names must match the embedded documents exactly: an unknown one yields empty text, not an
  // error.
  for (const char* file : {"skill_md_guide.md", "runtime_policy.md"}) {
    out += separator;
    out += authoring_guidance_text(file);
  }
  // A new skill thus gets four parts and three separators, an update or fork three parts and two.
  if (kind == Kind::NewSkill) {
    out += separator;
    out += authoring_guidance_text("script_guide.md");
  }
  return out;
}

void inject_authoring_context(Json& result, SkillAuthoringContext context, const std::filesystem::path& skill_dir) {
  if (!result.is_object()) return;
  result["authoring_guidance"] = context.build_guidance();
  const ValidationResult validation = validate_skill_structure(skill_dir);
  result["structure_validation"] = Json{{"passed", validation.valid},
                                        {"summary", validation.to_summary_string()},
                                        {"errors", issues_json(validation.errors)},
                                        {"warnings", issues_json(validation.warnings)}};
}

}  // namespace ostrel::skills
