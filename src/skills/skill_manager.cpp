#include "skills/skill_manager.hpp"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <system_error>

#include "infra/files/atomic_file.hpp"
#include "infra/files/path_status.hpp"
#include "infra/log/log.hpp"
#include "infra/text/regex.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_front_matter.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> scalar(const YAML::Node& map, const char* key) {
  try {
    if (!map.IsMap()) return std::nullopt;
    auto value = map[key];
    if (value && value.IsScalar()) return value.as<std::string>();
  } catch (const YAML::Exception&) {
  }
  return std::nullopt;
}

}  // namespace

bool is_valid_skill_name(std::string_view name) {
  // "\z", not "$": a name with a trailing line feed is not a name.
  static const infra::Regex pattern = infra::Regex::fixed("^[a-z0-9][a-z0-9_-]{1,63}\\z");
  return pattern.search(name);
}

bool is_skill_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

SkillManager SkillManager::over_paths(SkillPaths paths) {
  std::vector<SkillRoot> roots;
  if (paths.hub_skills_dir) roots.push_back({*paths.hub_skills_dir, SkillSource::official});
  if (paths.user_skills_root) roots.push_back({*paths.user_skills_root, SkillSource::user});
  SkillManager manager(std::move(roots));
  manager.paths_ = std::move(paths);
  return manager;
}

std::expected<SkillManager, std::string> SkillManager::create() {
  SkillManager manager = over_paths(SkillPaths::from_user_data_paths());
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

std::map<std::string, SkillInfo> SkillManager::discover_all_skills() const {
  std::map<std::string, SkillInfo> skills;
  for (const auto& root : roots_) {
    std::error_code ec;
    for (fs::directory_iterator it(root.dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_directory(ec)) continue;
      auto skill_md = it->path() / "SKILL.md";
      if (!fs::is_regular_file(skill_md, ec)) continue;
      std::string name = it->path().filename().string();
      if (auto matter = read_skill_front_matter(skill_md)) {
        if (auto named = scalar(*matter, "name"); named && !infra::trim_whitespace(*named).empty())
          name = std::string(infra::trim_whitespace(*named));
      }
      skills.try_emplace(name, SkillInfo{name, it->path(), root.source});
    }
  }
  return skills;
}

std::optional<SkillInfo> SkillManager::get_skill_info(std::string_view name) const {
  auto skills = discover_all_skills();
  auto found = skills.find(std::string(name));
  if (found == skills.end()) return std::nullopt;
  return found->second;
}

SkillIdentity SkillManager::skill_identity_from_dir_with_name(const fs::path& dir, std::string_view name,
                                                              const std::optional<SkillManifestDocument>& manifest) {
  SkillIdentity identity{.name = std::string(name)};
  if (auto matter = read_skill_front_matter(dir / "SKILL.md")) {
    identity.author = scalar(*matter, "author");
    identity.visibility = scalar(*matter, "visibility");
    identity.description = scalar(*matter, "description");
    identity.url = scalar(*matter, "url");
    identity.version = scalar(*matter, "version");
  }
  if (!identity.author && manifest) identity.author = manifest->author;
  return identity;
}

}  // namespace ostrel::skills
