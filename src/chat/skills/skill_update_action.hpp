#pragma once
// The skills tool's update: a user skill changed in place (the registry
// snapshots it first and puts it back when the change fails), or an official
// skill changed as a new user fork within a declared scope. After the
// approved write: the scripts' provenance, the runtime sync, every open
// session's cached copy of the skill dropped, the authoring guidance and the
// broadcast. Refusals come before any question; a decline writes nothing.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chat/skills/skill_mutation_phase_tracker.hpp"
#include "chat/skills/skill_mutation_request.hpp"
#include "chat/skills/skill_mutation_results.hpp"
#include "chat/skills/skills_tool.hpp"
#include "infra/text/json.hpp"
#include "skills/skill_manager.hpp"

namespace ostrel::chat {

struct SkillUpdateRequest {
  std::string name;
  std::optional<std::string> fork_name;  // trimmed; needed for an official skill
  std::optional<std::string> reason;
  std::vector<std::string> change_scope;
  const BuiltSkillMutationRequest& mutation;
  const SkillMutationDraftArtifact& draft;
  std::vector<std::string> input_warnings;  // the arguments' repair flags
};

// The skill an update changes, or what refuses it before anything is drafted
// or asked: an unknown skill, a system capability, an official skill without
// a fork name or a change scope.
std::expected<skills::SkillInfo, std::string> update_target(const skills::SkillManager& skills, const std::string& name,
                                                            const std::optional<std::string>& fork_name,
                                                            const std::vector<std::string>& change_scope);

std::expected<infra::Json, std::string> update_skill_action(const SkillsToolCall& call,
                                                            const skills::SkillManager& skills,
                                                            const SkillUpdateRequest& request);

// The "session_refresh" phase: the skill's cached material dropped from the
// call's session and every other open one, the call's state stored. Gives
// how many sessions dropped anything and {"refreshed_sessions", "status"}.
std::pair<std::uint32_t, infra::Json> run_session_refresh_phase(const SkillsToolCall& call,
                                                                std::string_view skill_name,
                                                                SkillMutationPhaseTracker& tracker);

}  // namespace ostrel::chat
