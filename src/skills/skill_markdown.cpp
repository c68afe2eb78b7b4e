/*
 * Checks the text of a SKILL.md without touching the disk. Two patterns built once find the front
 * matter at the start and the resource paths in the text. The validation takes the front matter
 * block from the first pattern, parses it as YAML and compares its name with the skill's, while
 * the path collector runs the second pattern over the whole text.
 */
#include "skills/skill_markdown.hpp"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <set>

#include "infra/text/utf8.hpp"
#include "skills/skill_front_matter.hpp"
#include "skills/skill_manager.hpp"

namespace ostrel::skills {
namespace {

// `\A` and `\z`: the start and the very end of the whole text, never a line's.
const infra::Regex& referenced_path_regex() {
  // The character before the folder name must be the text's start, white space, a quote or an
  // opening bracket. So "(scripts/run.sh" yields scripts/run.sh, but "./scripts/run.sh" yields
  // nothing.
  static const infra::Regex pattern = infra::Regex::fixed(
      R"((?x)(?:\A|[\s`"'(\[])(?P<path>(?:references|scripts|assets)/[A-Za-z0-9._/\-]+))");
  return pattern;
}

}  // namespace

const infra::Regex& skill_md_frontmatter_regex() {
  static const infra::Regex pattern = infra::Regex::fixed("(?s)\\A---\\r?\\n(.*?)\\r?\\n---(?:\\r?\\n|\\z)");
  return pattern;
}

std::optional<int> markdown_heading_level(std::string_view line) {
  // A line of nothing but "#" makes the search return npos, which min turns into the line's size,
  // so the next check refuses it. "## Setup" gives 2; "#tag" fails the white space check.
  const std::size_t hashes = std::min(line.find_first_not_of('#'), line.size());
  if (hashes < 1 || hashes > 6 || hashes == line.size()) return std::nullopt;
  if (!infra::is_unicode_whitespace(infra::utf8_code_point_at(line, hashes))) return std::nullopt;
  return static_cast<int>(hashes);
}

std::expected<SkillMutationValidation, std::string> SkillManager::validate_skill_markdown(std::string_view name,
                                                                                          std::string_view markdown) {
  auto matter = skill_md_frontmatter_regex().find(markdown);
  if (!matter) return std::unexpected("SKILL_VALIDATION_ERROR: SKILL.md must contain YAML frontmatter");
  YAML::Node front;
  try {
    front = YAML::Load(std::string(matter->group(1)));
  } catch (const YAML::Exception& error) {
    return std::unexpected(fmt::format("SKILL_VALIDATION_ERROR: invalid YAML frontmatter in SKILL.md: {}", error.what()));
  }
  // An empty block parses to a null node and is refused here, before any field is looked up.
  if (!front.IsMap()) return std::unexpected("SKILL_VALIDATION_ERROR: frontmatter must be a YAML object");
  auto named = yaml_string_field(front, "name");
  if (!named) return std::unexpected("SKILL_VALIDATION_ERROR: frontmatter.name is required");
  if (*named != name) {
    return std::unexpected(
        fmt::format("SKILL_VALIDATION_ERROR: frontmatter.name '{}' must match skill name '{}'", *named, name));
  }
  auto description = yaml_string_field(front, "description");
  if (!description) return std::unexpected("SKILL_VALIDATION_ERROR: frontmatter.description is required");
  return SkillMutationValidation{
      .message = fmt::format("SKILL.md validated (name='{}', description length={})", *named,
                             infra::utf8_char_count(*description)),
      .ok = true};
}

std::vector<std::string> SkillManager::collect_referenced_skill_paths(std::string_view markdown) {
  std::set<std::string> paths;
  // Group 1 is the path alone, because the leading delimiter sits in a non-capturing group. The
  // set then gives byte order without repeats.
  for (const auto& match : referenced_path_regex().find_all(markdown)) {
    std::string path(infra::trim_whitespace(match.group(1)));
    std::ranges::replace(path, '\\', '/');
    if (!path.empty()) paths.insert(std::move(path));
  }
  return {paths.begin(), paths.end()};
}

}  // namespace ostrel::skills
