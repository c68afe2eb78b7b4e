#pragma once
// The sidebar's rule for a skill name given to a skill command: trimmed of
// white space at both ends, not empty, and the registry's skill-name pattern
// as a whole (2 to 64 lower-case letters, digits, "_" or "-", not starting
// with "_" or "-").
#include <expected>
#include <string>
#include <string_view>

namespace ostrel::chat {

// The trimmed name, or "skill name must not be empty" /
// "INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'".
std::expected<std::string, std::string> sidebar_skill_name(std::string_view name);

// Only the trim and the empty check (`skill_set_enabled`).
std::expected<std::string, std::string> sidebar_trimmed_skill_name(std::string_view name);

}  // namespace ostrel::chat
