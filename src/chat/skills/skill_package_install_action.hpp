#pragma once
// The skills tool's install of a package file or a skill source folder as a
// user skill, as one phase-tracked operation: the preview and its refusals
// (answered as results the model reacts to), the approval, the install, the
// check that the installed skill loads and its manifest reads, the runtime
// sync (a failure never ends the install), the refresh of the sessions that
// hold the skill and the broadcast. An installed skill stays installed when
// a later step fails.
#include <expected>
#include <optional>
#include <string>

#include "chat/skills/skill_package_actions.hpp"
#include "chat/skills/skills_tool.hpp"
#include "infra/text/json.hpp"
#include "skills/skill_manager.hpp"

namespace ostrel::chat {

std::expected<infra::Json, std::string> install_skill_package_action(const SkillsToolCall& call,
                                                                     const skills::SkillManager& skills,
                                                                     SkillInstallInputSource source,
                                                                     const std::optional<std::string>& target_name,
                                                                     bool replace_existing);

}  // namespace ostrel::chat
