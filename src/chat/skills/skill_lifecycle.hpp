#pragma once
// The skills tool's enable, disable and delete: the skill checked (found,
// user-visible, a user skill for a delete) before anything is asked, the
// approval with its proposal, the registry's change, a disabled or deleted
// skill unloaded from every open session, the skill service rescanned and
// the control plane told. A decline answers the rejection payload and
// changes nothing.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "chat/chat_app.hpp"
#include "chat/skills/skills_tool.hpp"
#include "infra/text/json.hpp"
#include "skills/skill_manager.hpp"

namespace ostrel::chat {

std::expected<infra::Json, std::string> handle_skill_lifecycle_action(const SkillsToolCall& call,
                                                                      const skills::SkillManager& skills,
                                                                      std::string_view action, std::string_view name,
                                                                      const std::optional<std::string>& reason);

}  // namespace ostrel::chat
