#pragma once
// The skills tool's resource actions on a skill loaded in the session: a
// resource id ("<skill>:<kind>:<path>") resolved to a file of the skill, read
// as UTF-8 text for the model, or an asset copied to a writable handle
// reference. Both change the session state they are given (content cache,
// read/materialized marks); saving it is the caller's business. Errors are
// texts of the form "CODE: message", passed on unchanged.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "skills/skill_manager.hpp"

namespace ostrel::skills {

struct ResolvedSkillResource {
  std::string skill_name;
  std::string kind;
  std::string resource_id;  // canonical
  std::string relative_path;
  std::string path_ref;  // "@skillfs:<skill>/<relative path>"
  std::filesystem::path absolute_path;
};

std::expected<ResolvedSkillResource, std::string> resolve_loaded_skill_resource_path(
    const SkillManager& skills, const runtime::SessionState& session, std::string_view resource_id);

// "status" "ready"; the whole file, no size limit.
std::expected<infra::Json, std::string> run_skills_read_resource_action(const SkillManager& skills,
                                                                         runtime::SessionState& session,
                                                                         std::string_view resource_id);

// Assets only; an existing destination file is replaced.
std::expected<infra::Json, std::string> run_skills_materialize_resource_action(const SkillManager& skills,
                                                                                runtime::SessionState& session,
                                                                                std::string_view resource_id,
                                                                                std::string_view dest_ref);

// The skill's resource inventory (SKILL.md, the manifest, references, assets,
// scripts), each entry as its JSON record; `root_ref` is "@skillfs:<name>".
std::vector<infra::Json> collect_skill_resource_entries(std::string_view skill_name,
                                                        const std::filesystem::path& skill_dir,
                                                        std::string_view root_ref);

}  // namespace ostrel::skills
