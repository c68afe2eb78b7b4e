#include "skills/skill_manager.hpp"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "infra/files/atomic_file.hpp"
#include "infra/files/path_status.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/regex.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The YAML between a first line of exactly "---" and the next line starting
// with "---"; an empty block is an empty map.
std::optional<YAML::Node> front_matter(const fs::path& skill_md) {
  auto text = read_text_file(skill_md);
  if (!text) return std::nullopt;
  auto first_line_end = text->find('\n');
  if (first_line_end == std::string::npos) return std::nullopt;
  std::string_view first_line(text->data(), first_line_end);
  if (first_line.ends_with('\r')) first_line.remove_suffix(1);
  if (first_line != "---") return std::nullopt;
  // Searching from the first line's own line feed finds a closing line right after it.
  auto close = text->find("\n---", first_line_end);
  if (close == std::string::npos) return std::nullopt;
  if (close == first_line_end) return YAML::Node(YAML::NodeType::Map);
  try {
    auto node = YAML::Load(text->substr(first_line_end + 1, close - first_line_end - 1));
    if (node.IsNull()) return YAML::Node(YAML::NodeType::Map);
    if (!node.IsMap()) return std::nullopt;
    return node;
  } catch (const YAML::Exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> scalar(const YAML::Node& map, const char* key) {
  try {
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
      std::string name = it->path().filename().string();
      if (auto matter = front_matter(skill_md)) {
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

std::expected<std::optional<infra::Json>, std::string> SkillManager::load_skill_manifest_from_dir_with_name(
    const fs::path& dir, std::string_view) {
  const fs::path path = dir / "skill.manifest.json";
  if (!infra::is_existing_file(path)) return std::nullopt;
  auto bytes = infra::read_file_bytes(path);
  if (!bytes) return std::unexpected(std::generic_category().message(bytes.error()));
  auto parsed = infra::parse_json_limited(*bytes);
  if (!parsed)
    return std::unexpected(fmt::format("SKILL_MANIFEST_INVALID: invalid JSON in {}: {}", infra::path_text(path), parsed.error()));
  return std::optional<infra::Json>(std::move(*parsed));
}

SkillIdentity SkillManager::skill_identity_from_dir_with_name(const fs::path& dir, std::string_view name,
                                                              const std::optional<infra::Json>& manifest) {
  SkillIdentity identity{.name = std::string(name)};
  if (auto matter = front_matter(dir / "SKILL.md")) {
    identity.author = scalar(*matter, "author");
    identity.visibility = scalar(*matter, "visibility");
    identity.description = scalar(*matter, "description");
    identity.url = scalar(*matter, "url");
    identity.version = scalar(*matter, "version");
  }
  if (!identity.author && manifest && manifest->is_object()) {
    auto author = manifest->find("author");
    if (author != manifest->end() && author->is_string()) identity.author = author->get<std::string>();
  }
  return identity;
}

}  // namespace ostrel::skills
