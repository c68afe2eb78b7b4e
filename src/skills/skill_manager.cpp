/*
 * Holds the two skill name tests, the manager's factory and the reading of a skill's display
 * identity. The factory resolves the store paths and logs which of them are present. Identity is
 * worked out field by field from SKILL.md's front matter, then from the manifest the caller passes
 * in, so a damaged SKILL.md costs no error.
 */
#include "skills/skill_manager.hpp"

#include "infra/log/log.hpp"
#include "infra/text/regex.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_content_store.hpp"
#include "skills/skill_identity.hpp"

namespace ostrel::skills {

// Names run from 2 to 64 characters: one leading letter or digit plus 1 to 63 more, so "a" fails
// and "a1" passes.
bool is_valid_skill_name(std::string_view name) {
  // "\z", not "$": a name with a trailing line feed is not a name.
  static const infra::Regex pattern = infra::Regex::fixed("^[a-z0-9][a-z0-9_-]{1,63}\\z");
  return pattern.search(name);
}

// Looser than the full name check: the characters of "Ab" all pass here, yet "Ab" is no valid name
// until lower-cased.
bool is_skill_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Absent roots are logged, not treated as errors; no step here returns the error side.
std::expected<SkillManager, std::string> SkillManager::create() {
  SkillManager manager(SkillPaths::from_user_data_paths());
  const SkillPaths& paths = manager.paths();
  // The application carries no skills of its own: official skills are the
  // system skills and those installed from the skill hub.
  infra::log_args("INFO",
                  "[skill] SkillManager initialized (bundled_official_skills_enabled=false, user_dir_present={}, "
                  "hub_dir_present={}, system_skills_dir_present={})",
                  paths.user_skills_root.has_value(), paths.hub_skills_dir.has_value(),
                  paths.system_skills_dir.has_value());
  return manager;
}

SkillIdentity SkillManager::skill_identity_from_dir_with_name(const std::filesystem::path& dir, std::string_view name,
                                                              const std::optional<SkillManifestDocument>& manifest) {
  std::optional<YAML::Node> front;
  // An unreadable or non-UTF-8 file leaves `front` empty, so the fields then come from the
  // manifest alone.
  if (auto bytes = SkillContentStore::read_file(dir, std::nullopt, "SKILL.md"); bytes && infra::is_valid_utf8(*bytes)) {
    front = parse_skill_frontmatter(*bytes);
  }
  // The member pointer lets one lambda serve all four fields, each falling back independently of
  // the others.
  auto pick = [&](const char* key, const std::optional<std::string> SkillManifestDocument::* field) {
    if (front) {
      if (auto text = read_optional_frontmatter_text_field(*front, key)) return *text;
    }
    if (manifest) {
      // A blank manifest value counts as absent; " 1.2 " is returned as "1.2".
      const std::optional<std::string>& value = (*manifest).*field;
      if (value && !infra::trim_whitespace(*value).empty()) return std::string(infra::trim_whitespace(*value));
    }
    return std::string();
  };
  SkillIdentity identity{.name = pick("name", &SkillManifestDocument::name),
                         .author = pick("author", &SkillManifestDocument::author),
                         .description = pick("description", &SkillManifestDocument::description),
                         .version = pick("version", &SkillManifestDocument::version)};
  // Only the name has this last fallback; the other fields may stay empty.
  if (identity.name.empty()) identity.name = std::string(name);
  return identity;
}

}  // namespace ostrel::skills
