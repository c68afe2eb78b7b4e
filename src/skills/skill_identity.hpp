#pragma once
// A SKILL.md text's front matter as the registry reads it, and the skill's
// name and description taken from it.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <yaml-cpp/yaml.h>

namespace ostrel::skills {

// The mapping the front matter pattern's block holds (tags looked through);
// none without a match, for YAML that does not parse or for another value.
std::optional<YAML::Node> parse_skill_frontmatter(std::string_view markdown);

// The trimmed text of a YAML string under `key`; none for a missing key, a
// blank string or a value that is no string (a bare 1.0 among them).
std::optional<std::string> read_optional_frontmatter_text_field(const YAML::Node& mapping, std::string_view key);
// The same, failing with "SKILL_VALIDATION_ERROR: frontmatter.{key} is required".
std::expected<std::string, std::string> read_required_frontmatter_text_field(const YAML::Node& mapping,
                                                                            std::string_view key);

// The front matter's trimmed name and description (the name not checked
// against the name pattern).
std::expected<std::pair<std::string, std::string>, std::string> extract_skill_identity_from_content(
    std::string_view markdown);

}  // namespace ostrel::skills
