#pragma once
// The skills tool's `list` payload: one row per user-visible skill (by
// registry name), the summary counts, and the names held both by a user
// skill and an official one. Also the front matter reader the context-policy
// reader and the sidebar's preview use.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <yaml-cpp/yaml.h>

#include "infra/text/json.hpp"
#include "runtime/session_records.hpp"
#include "skills/skill_manager.hpp"

namespace ostrel::skills {

// {"skills": [...], "summary": {...}, "conflicts": [...]}, objects with sorted
// keys. Never fails: a manifest that cannot be read counts as none.
infra::Json build_skills_list_payload(const SkillManager& manager, const std::map<std::string, SkillInfo>& skills,
                                      const runtime::SessionSkillState& session_skills);

// The skills a user sees: every discovered skill but the system capabilities.
std::map<std::string, SkillInfo> filter_user_visible_skills(const std::map<std::string, SkillInfo>& skills);

// The YAML between a first line starting with "---" and the next line of at
// least three characters starting with "---" (or the end); none without an
// opening line, for YAML that does not parse or a blank block.
std::optional<YAML::Node> extract_skill_frontmatter(std::string_view markdown);

}  // namespace ostrel::skills
