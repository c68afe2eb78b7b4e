#pragma once
// Loading one skill into one session: the skill checked (a valid name,
// installed, user-visible, enabled), its SKILL.md taken from the session's
// cache while the file's modification time is unchanged, its workspace
// folder made, its scripts' provenance brought up to date, the skill added to
// the loaded set with its source and workspace handles, the session
// published, and the load response returned. A failure publishes nothing.
#include <expected>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "skills/skill_manager.hpp"

namespace ostrel::chat {

class ChatManager;

std::expected<infra::Json, std::string> load_skill_into_session(const skills::SkillManager& skills,
                                                                ChatManager& manager, std::string_view session_id,
                                                                runtime::SessionState& session,
                                                                std::string_view skill_name);

// The interface's `skill_load`: the name or alias resolved by the skill
// service, a copy of the live session's state taken under the session lock
// ("SESSION_NOT_FOUND: '{id}'" when the session is not open) and loaded into
// with the lock released.
std::expected<infra::Json, std::string> skill_load_command(const skills::SkillManager& skills, ChatManager& manager,
                                                           const std::string& session_id,
                                                           std::string_view canonical_name);

}  // namespace ostrel::chat
