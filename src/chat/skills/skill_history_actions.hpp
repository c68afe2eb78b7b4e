#pragma once
// The skills tool's history and restore: the snapshots the registry took of
// a user skill, newest first, and a skill put back to one of them. Restore
// asks nothing and reports no phases (the registry snapshots the folder
// before and rolls back a failed copy); it drops the skill's cached
// material from every open session and tells the interface.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "chat/skills/skills_tool.hpp"
#include "infra/text/json.hpp"
#include "skills/skill_manager.hpp"

namespace ostrel::chat {

// {"action": "history", "skill": the name as sent, "snapshots": [{"id"}], "success": true}.
std::expected<infra::Json, std::string> skill_history_action(const skills::SkillManager& skills, std::string_view name);

// {"action": "restore", "restored_from", "session_refresh", "skill", "success": true}.
std::expected<infra::Json, std::string> skill_restore_action(const SkillsToolCall& call,
                                                             const skills::SkillManager& skills, std::string_view name,
                                                             const std::optional<std::string>& snapshot_id);

}  // namespace ostrel::chat
