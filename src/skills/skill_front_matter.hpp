#pragma once
// The front matter of a skill's SKILL.md: the YAML between a first line of
// exactly "---" and the next line that is exactly "---" (trailing carriage
// returns and line feeds aside). At most the first 65,536 bytes of the file
// are read, the first line counted; a block that is not closed within them,
// a line that is not UTF-8 or text that is not YAML gives none.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <yaml-cpp/yaml.h>

namespace ostrel::skills {

inline constexpr std::size_t max_front_matter_bytes = 65536;

std::optional<YAML::Node> read_skill_front_matter(const std::filesystem::path& skill_md);

// The trimmed text under `key` of a mapping; none when the value is missing,
// blank or not a string (a plain number, boolean or null, a list, a mapping).
// A tag is looked through to the value it marks, except the string tag.
std::optional<std::string> yaml_string_field(const YAML::Node& value, std::string_view key);

}  // namespace ostrel::skills
