#pragma once
// The bodies of the hub skill commands: install from the catalogue, and
// enable or disable an installed hub skill. Each refreshes the skill service
// after its store change; the install's id is used exactly as sent, the
// toggle's name trimmed and checked against the skill-name pattern.
#include <expected>
#include <string>

#include "skills/skill_service.hpp"

namespace ostrel::main {

std::expected<void, std::string> install_hub_skill_impl(const skills::SkillService& service,
                                                        const std::string& skill_id);
std::expected<void, std::string> toggle_hub_skill_impl(const skills::SkillService& service,
                                                       const std::string& skill_name, bool enabled);

}  // namespace ostrel::main
