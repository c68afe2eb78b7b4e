#include "skills/skill_manager.hpp"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <system_error>

#include "infra/files/atomic_file.hpp"
#include "infra/files/path_status.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/regex.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_front_matter.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> manifest_text(const infra::Json& manifest, const char* key, std::string& fault) {
  auto found = manifest.find(key);
  if (found == manifest.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) {
    if (fault.empty()) fault = fmt::format("invalid type for `{}`: expected a string", key);
    return std::nullopt;
  }
  return found->get<std::string>();
}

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

std::expected<SkillManager, std::string> SkillManager::create() {
  auto hub = infra::hub_skills_dir();
  if (!hub) return std::unexpected(hub.error());
  auto user = infra::skills_dir();
  if (!user) return std::unexpected(user.error());
  return SkillManager({{*hub, SkillSource::official}, {*user, SkillSource::user}});
}

std::map<std::string, SkillInfo> SkillManager::discover_all_skills() const {
  std::map<std::string, SkillInfo> skills;
  for (const auto& root : roots_) {
    std::error_code ec;
    for (fs::directory_iterator it(root.dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_directory(ec)) continue;
      auto skill_md = it->path() / "SKILL.md";
      if (!fs::is_regular_file(skill_md, ec)) continue;
      // A skill is named by its folder; the front matter's own name never renames it.
      std::string name = it->path().filename().string();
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

std::expected<std::optional<SkillManifestDocument>, std::string> SkillManager::load_skill_manifest_from_dir_with_name(
    const fs::path& dir, std::string_view) {
  const fs::path path = dir / "skill.manifest.json";
  if (!infra::is_existing_file(path)) return std::nullopt;
  auto bytes = infra::read_file_bytes(path);
  if (!bytes) return std::unexpected(std::generic_category().message(bytes.error()));
  auto invalid = [&](std::string_view error) {
    return std::unexpected(fmt::format("SKILL_MANIFEST_INVALID: invalid JSON in {}: {}", infra::path_text(path), error));
  };
  auto parsed = infra::parse_json_limited(*bytes);
  if (!parsed) return invalid(parsed.error());
  if (!parsed->is_object()) return invalid("invalid type: expected a manifest object");
  std::string fault;
  SkillManifestDocument manifest{.alias = manifest_text(*parsed, "alias", fault),
                                 .description = manifest_text(*parsed, "description", fault),
                                 .author = manifest_text(*parsed, "author", fault)};
  if (!fault.empty()) return invalid(fault);
  return std::optional<SkillManifestDocument>(std::move(manifest));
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
