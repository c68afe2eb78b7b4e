#pragma once
// The skills tool's create: a new user skill from a template scaffold or the
// model's own files, or a fork of an official skill under a new name within
// a declared change scope. The request and its draft come built; this asks
// the user, writes through the registry while reporting its phases, records
// the written scripts' provenance, syncs the skill's Python runtime, loads
// the skill into a session that is authoring skills, attaches the authoring
// guidance and tells the interface. A decline answers the rejection payload
// and writes nothing; a failed runtime sync or load is a warning, not a failure.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "chat/skills/skill_mutation_phase_tracker.hpp"
#include "chat/skills/skill_mutation_request.hpp"
#include "chat/skills/skill_mutation_results.hpp"
#include "chat/skills/skills_tool.hpp"
#include "infra/text/json.hpp"
#include "skills/skill_creation.hpp"
#include "skills/skill_manager.hpp"

namespace ostrel::chat {

struct SkillCreateRequest {
  std::string name;  // the new skill's, a fork's too
  skills::SkillTemplate skill_template;
  std::optional<std::string> description;
  std::optional<std::string> from_official;  // trimmed; present means a fork
  std::optional<std::string> reason;
  std::vector<std::string> change_scope;
  const BuiltSkillMutationRequest& mutation;
  const SkillMutationDraftArtifact& draft;
  std::vector<std::string> input_warnings;  // the arguments' repair flags
};

// What refuses a create before anything is drafted or asked: a fork of a
// system capability, or a fork without a change scope.
std::optional<std::string> create_refusal(const skills::SkillManager& skills,
                                          const std::optional<std::string>& from_official,
                                          const std::vector<std::string>& change_scope);

std::expected<infra::Json, std::string> create_skill_action(const SkillsToolCall& call,
                                                            const skills::SkillManager& skills,
                                                            const SkillCreateRequest& request);

// In a session holding a skill-authoring assist record, loads the new skill
// under the "auto_load" phase and merges the load into the result; a failed
// load becomes a warning. Nothing at all without the record.
void maybe_auto_load_created_skill(const SkillsToolCall& call, const skills::SkillManager& skills,
                                   SkillMutationPhaseTracker& tracker, infra::Json& result,
                                   const std::string& skill_name, const skills::SkillMutationRequest& mutation,
                                   const std::vector<std::string>& changed_paths,
                                   const SkillMutationDraftArtifact& draft);

}  // namespace ostrel::chat
