/*
 * Checks a skill name in two stages, trim and emptiness first and the pattern second. A blank name
 * therefore gets its own message, and the pattern is tested on the trimmed text, which is also
 * what the caller receives.
 */
#include "chat/sidebar/sidebar_skill_name.hpp"

#include "infra/text/utf8.hpp"
#include "skills/skill_manager.hpp"

namespace ostrel::chat {

std::expected<std::string, std::string> sidebar_trimmed_skill_name(std::string_view name) {
  std::string trimmed(infra::trim_whitespace(name));
  if (trimmed.empty()) return std::unexpected(std::string("skill name must not be empty"));
  return trimmed;
}

std::expected<std::string, std::string> sidebar_skill_name(std::string_view name) {
  auto trimmed = sidebar_trimmed_skill_name(name);
  if (!trimmed) return trimmed;
  if (!skills::is_valid_skill_name(*trimmed)) {
    return std::unexpected(std::string("INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'"));
  }
  return trimmed;
}

}  // namespace ostrel::chat
