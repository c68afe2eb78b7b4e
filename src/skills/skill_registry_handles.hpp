#pragma once
// The session's "@skillfs:" source handles kept in line with the skills on
// disk: each loaded skill that is still installed gets its read-only handle
// again; one that is gone, disabled, a system skill, or one whose manifest
// is broken loses it.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "skills/skill_manager.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::skills {

struct SkillHandleReconciliation {
  std::vector<std::string> registered_handles;
  std::vector<std::string> unresolved_skills;
};

// The skill's read-only "@skillfs:<name>" handle on its folder, kept with the
// session; replaces an earlier entry under the same token.
void register_loaded_skill_runtime_handles(runtime::SessionState& state, std::string_view skill_name,
                                           const std::filesystem::path& skill_dir);

// Loaded skills in ascending name order. Never fails.
SkillHandleReconciliation reconcile_registry_handles(const SkillManager& skills, runtime::SessionState& state);
// The same against skills already discovered.
SkillHandleReconciliation reconcile_registry_handles(const std::map<std::string, SkillInfo>& installed,
                                                     runtime::SessionState& state);

}  // namespace ostrel::skills
