#pragma once
// The bodies of the hub skill commands: install from the catalogue, enable or
// disable an installed hub skill, and delete one. Each refreshes the skill
// service after its store change; the install's id is used exactly as sent,
// the toggle's and delete's names trimmed and checked against the skill-name
// pattern. Install and delete tell the control plane; toggle does not (the
// interface updates its own row).
#include <expected>
#include <string>

#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "skills/skill_service.hpp"

namespace ostrel::main {

std::expected<void, std::string> install_hub_skill_impl(const chat::ChatApp& app,
                                                        const skills::SkillService& service,
                                                        const std::string& skill_id);
std::expected<void, std::string> toggle_hub_skill_impl(const skills::SkillService& service,
                                                       const std::string& skill_name, bool enabled);
// An installed hub skill's entry and folder removed and the skill unloaded
// from every live session; a name that is no hub install deletes the user
// skill of that name instead (into the skills trash).
std::expected<void, std::string> delete_hub_skill_impl(const chat::ChatApp& app, const skills::SkillService& service,
                                                       chat::ChatManager& manager, const std::string& skill_name);

}  // namespace ostrel::main
