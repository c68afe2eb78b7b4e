/*
 * Reads a skill's name and description from Markdown text already in memory. A pattern finds the
 * front matter block, yaml-cpp parses it into a mapping, and the field readers take trimmed
 * strings from that mapping through yaml_string_field. Missing or malformed front matter and
 * missing fields become validation messages in the identity reader.
 */
#include "skills/skill_identity.hpp"

#include <fmt/format.h>

#include "skills/skill_front_matter.hpp"
#include "skills/skill_markdown.hpp"

namespace ostrel::skills {

std::optional<YAML::Node> parse_skill_frontmatter(std::string_view markdown) {
  auto matter = skill_md_frontmatter_regex().find(markdown);
  if (!matter) return std::nullopt;
  try {
    YAML::Node value = YAML::Load(std::string(matter->group(1)));
    // A tag on the whole block marks the mapping it holds.
    if (!value.IsMap()) return std::nullopt;
    return value;
  } catch (const YAML::Exception&) {
    return std::nullopt;
  }
}

// Shares its rules with the required form below, so the two cannot disagree on what counts as
// text.
std::optional<std::string> read_optional_frontmatter_text_field(const YAML::Node& mapping, std::string_view key) {
  return yaml_string_field(mapping, key);
}

std::expected<std::string, std::string> read_required_frontmatter_text_field(const YAML::Node& mapping,
                                                                            std::string_view key) {
  if (auto text = yaml_string_field(mapping, key)) return std::move(*text);
  return std::unexpected(fmt::format("SKILL_VALIDATION_ERROR: frontmatter.{} is required", key));
}

std::expected<std::pair<std::string, std::string>, std::string> extract_skill_identity_from_content(
    std::string_view markdown) {
  auto front = parse_skill_frontmatter(markdown);
  if (!front) return std::unexpected("SKILL_VALIDATION_ERROR: SKILL.md must contain YAML frontmatter");
  // The name is read first, so when both fields are missing the error speaks of `name` only.
  auto name = read_required_frontmatter_text_field(*front, "name");
  if (!name) return std::unexpected(name.error());
  auto description = read_required_frontmatter_text_field(*front, "description");
  if (!description) return std::unexpected(description.error());
  return std::pair{std::move(*name), std::move(*description)};
}

}  // namespace ostrel::skills
