#include "skills/skills_list.hpp"

#include "infra/records/record.hpp"
#include "infra/text/text_lines.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::skills {
namespace {

using infra::Json;

Json default_context_policy_json() {
  static const Json policy =
      infra::json_parse(infra::json_dump(infra::write_json(runtime::ContextPolicy{}))).value_or(Json::object());
  return policy;
}

std::string source_text(SkillSource source) { return source == SkillSource::user ? "user" : "official"; }

}  // namespace

std::map<std::string, SkillInfo> filter_user_visible_skills(const std::map<std::string, SkillInfo>& skills) {
  std::map<std::string, SkillInfo> visible;
  for (const auto& [name, skill] : skills) {
    if (!skill.system_capability) visible.emplace(name, skill);
  }
  return visible;
}

Json build_skills_list_payload(const SkillManager& manager, const std::map<std::string, SkillInfo>& skills,
                               const runtime::SessionSkillState& session_skills) {
  Json rows = Json::array();
  std::uint64_t official = 0;
  std::uint64_t disabled = 0;
  for (const auto& [name, skill] : skills) {  // the map is ordered by the names' bytes
    auto manifest = SkillManager::load_skill_manifest_from_dir_with_name(skill.path, skill.name);
    const SkillIdentity identity = SkillManager::skill_identity_from_dir_with_name(
        skill.path, skill.name, manifest ? *manifest : std::optional<SkillManifestDocument>());
    rows.push_back(Json{
        {"name", identity.name},
        {"author", identity.author},
        {"version", identity.version},
        {"source", source_text(skill.source)},
        {"status", skill.disabled ? "disabled" : "active"},
        {"visibility", skill.system_capability ? "system" : "public"},
        {"description", identity.description.empty() ? "No description available" : identity.description},
        {"loaded", session_skills.is_loaded(name)},
        {"can_disable", skill.can_disable},
        {"can_delete", skill.can_delete},
        {"can_export", skill.can_export},
        {"context_policy", default_context_policy_json()},
    });
    official += skill.is_user_skill() ? 0 : 1;
    disabled += skill.disabled ? 1 : 0;
  }
  Json conflicts = Json::array();
  if (!skills.empty()) {
    for (const SkillNameConflict& conflict : manager.discover_name_conflicts()) {
      if (!skills.contains(conflict.name)) continue;
      conflicts.push_back(Json{{"name", conflict.name},
                               {"winner_source", source_text(conflict.winner_source)},
                               {"shadowed_source", source_text(conflict.shadowed_source)},
                               {"reason", conflict.reason}});
    }
  }
  const std::uint64_t total = skills.size();
  return Json{{"skills", std::move(rows)},
              {"summary",
               {{"total", total},
                {"official_count", official},
                {"user_count", total - official},
                {"active_count", total - disabled},
                {"disabled_count", disabled}}},
              {"conflicts", std::move(conflicts)}};
}

std::optional<YAML::Node> extract_skill_frontmatter(std::string_view markdown) {
  const std::vector<std::string_view> lines = infra::split_lines_without_cr(markdown);
  auto is_delimiter = [](std::string_view line) { return line.size() >= 3 && line.starts_with("---"); };
  if (lines.empty() || !is_delimiter(lines[0])) return std::nullopt;
  std::string block;
  for (std::size_t i = 1; i < lines.size() && !is_delimiter(lines[i]); ++i) {
    if (i > 1) block += '\n';
    block += lines[i];
  }
  if (infra::is_all_whitespace(block)) return std::nullopt;
  try {
    YAML::Node node = YAML::Load(block);
    if (!node.IsDefined() || node.IsNull()) return std::nullopt;
    return node;
  } catch (const YAML::Exception&) {
    return std::nullopt;
  }
}

}  // namespace ostrel::skills
