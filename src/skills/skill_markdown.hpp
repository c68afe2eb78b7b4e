#pragma once
// Checks of a SKILL.md text: its front matter, the resource paths its body
// mentions, and Markdown heading lines. Nothing here touches the disk.
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/regex.hpp"

namespace ostrel::skills {

// A line of three hyphens at the very start of the text, the shortest block
// up to the next such line (group 1), and that line ending with a line break
// or the end of the text; a line break may carry a carriage return.
const infra::Regex& skill_md_frontmatter_regex();

// The summary of a front matter that passed its check.
struct SkillMutationValidation {
  std::string message;
  bool ok = true;
  bool operator==(const SkillMutationValidation&) const = default;
};

// The level of a Markdown heading line: one to six "#" at its very start,
// followed by white space.
std::optional<int> markdown_heading_level(std::string_view line);

}  // namespace ostrel::skills
