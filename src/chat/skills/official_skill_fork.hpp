#pragma once
// When the user asks to create a skill from an official one ("@skill:name"),
// the create call is told which official skill it forks and what the user
// wants changed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skills/skill_manager.hpp"
#include "infra/text/json.hpp"

namespace ostrel::chat {

// Sets "from_official" and, when the call names no change scope, "change_scope"
// on a create call's arguments; returns the official skill it applied.
std::optional<std::string> apply_explicit_official_skill_fork_context(const skills::SkillManager& skills,
                                                                      std::string_view user_text, infra::Json& args);

// One to three phrases of the user's request that say what to change.
std::vector<std::string> infer_official_skill_change_scope(std::string_view user_text, std::string_view skill_name);

// Whether a "change_scope" value holds at least one non-blank entry (a text
// that is not JSON counts as one).
bool has_non_empty_change_scope_value(const std::optional<infra::Json>& value);

}  // namespace ostrel::chat
