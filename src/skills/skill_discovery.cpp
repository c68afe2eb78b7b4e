#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "hub_store/hub_skill_store.hpp"
#include "skills/skill_content_store.hpp"
#include "skills/skill_manager.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

bool is_dir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// A system skill's manifest marks it "system" under `metadata.visibility`.
bool is_system_capability(const fs::path& dir, std::string_view name) {
  auto manifest = SkillManager::load_skill_manifest_from_dir_with_name(dir, name);
  if (!manifest || !*manifest) return false;
  auto metadata = (*manifest)->extra_fields.find("metadata");
  if (metadata == (*manifest)->extra_fields.end() || !metadata->second.is_object()) return false;
  auto visibility = metadata->second.find("visibility");
  if (visibility == metadata->second.end() || !visibility->is_string()) return false;
  std::string text(infra::trim_whitespace(visibility->get_ref<const std::string&>()));
  std::ranges::transform(text, text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return text == "system";
}

bool state_disables(const SkillsStateStore& state, const std::string& name) {
  auto entry = state.skills.find(name);
  return entry != state.skills.end() && entry->second.disabled;
}

std::vector<hub::HubSkillLocalEntry> installed_hub_skills() {
  auto hub = hub::HubSkillManager::create();
  return hub ? hub->list_installed() : std::vector<hub::HubSkillLocalEntry>{};
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += infra::json_dump(infra::Json(names[i]));
  }
  return out + "]";
}

}  // namespace

std::vector<std::string> list_skills_in_dir(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with('.') || !infra::is_valid_utf8(name)) continue;
    if (is_dir(it->path()) && is_file(it->path() / "SKILL.md")) names.push_back(name);
  }
  std::ranges::sort(names);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::map<std::string, SkillInfo> SkillManager::discover_all_skills() const {
  const SkillsStateStore state = read_state_store();
  std::map<std::string, SkillInfo> skills;
  if (paths_.system_skills_dir && is_dir(*paths_.system_skills_dir)) {
    for (const auto& name : list_skills_in_dir(*paths_.system_skills_dir)) {
      SkillInfo info{.name = name, .path = *paths_.system_skills_dir / name, .source = SkillSource::official,
                     .reserved_name = true, .can_delete = false, .can_export = false};
      info.system_capability = is_system_capability(info.path, name);
      info.can_disable = !info.system_capability;
      info.disabled = !info.system_capability && state_disables(state, name);
      skills.emplace(name, std::move(info));
    }
  }
  if (paths_.hub_skills_dir && is_dir(*paths_.hub_skills_dir)) {
    for (const auto& entry : installed_hub_skills()) {
      if (skills.contains(entry.name)) {
        infra::log_args("INFO", "[skill] Ignore hub skill '{}' because a protected skill name is already registered",
                        entry.name);
        continue;
      }
      const fs::path dir(entry.install_dir);
      if (!is_file(dir / "SKILL.md")) {
        infra::log_args("INFO", "[skill] Ignore hub skill '{}' because its install dir is incomplete", entry.name);
        continue;
      }
      skills.emplace(entry.name, SkillInfo{.name = entry.name, .path = dir, .source = SkillSource::official,
                                           .reserved_name = true, .disabled = !entry.enabled, .can_delete = false,
                                           .can_export = false});
    }
  }
  if (paths_.user_skills_root && is_dir(*paths_.user_skills_root)) {
    for (const auto& name : list_skills_in_dir(*paths_.user_skills_root)) {
      if (skills.contains(name)) {
        infra::log_args("INFO", "[skill] Ignore user skill '{}' because a protected name is reserved", name);
        continue;
      }
      skills.emplace(name, SkillInfo{.name = name, .path = *paths_.user_skills_root / name,
                                     .disabled = state_disables(state, name)});
    }
  }
  std::vector<std::string> names;
  for (const auto& [name, info] : skills) names.push_back(name);
  infra::log_args("INFO", "[skill] Discovered {} skills: {}", names.size(), quoted_list(names));
  return skills;
}

std::optional<SkillInfo> SkillManager::get_skill_info(std::string_view name) const {
  auto skills = discover_all_skills();
  auto found = skills.find(std::string(name));
  if (found == skills.end()) return std::nullopt;
  return found->second;
}

namespace {
std::string not_found_text(std::string_view name) { return fmt::format("SKILL_NOT_FOUND: '{}'", name); }
std::string system_capability_text(std::string_view name) {
  return fmt::format("SKILL_SYSTEM_CAPABILITY: '{}' is a system capability and is not user-visible", name);
}
}  // namespace

std::expected<SkillInfo, std::string> SkillManager::get_user_visible_skill_info(std::string_view name) const {
  auto info = get_skill_info(name);
  if (!info) return std::unexpected(not_found_text(name));
  if (info->system_capability) return std::unexpected(system_capability_text(name));
  return std::move(*info);
}

std::map<std::string, SkillInfo> SkillManager::discover_user_visible_enabled_skills() const {
  auto skills = discover_all_skills();
  std::erase_if(skills, [](const auto& item) { return item.second.system_capability || item.second.disabled; });
  return skills;
}

std::expected<std::string, std::string> SkillManager::load_skill(std::string_view name) const {
  auto info = get_skill_info(name);
  if (!info) {
    std::vector<std::string> available;
    for (const auto& [known, skill] : discover_user_visible_enabled_skills()) available.push_back(known);
    if (available.empty()) return std::unexpected(fmt::format("Skill '{}' not found (no skills available)", name));
    return std::unexpected(fmt::format("Skill '{}' not found. Available: {}", name, fmt::join(available, ", ")));
  }
  if (info->system_capability) return std::unexpected(system_capability_text(name));
  if (info->disabled) {
    return std::unexpected(fmt::format("SKILL_DISABLED: '{}' is disabled. Use skills action='enable' to reactivate.", name));
  }
  return read_validated_skill_markdown(*info);
}

std::expected<std::string, std::string> SkillManager::read_validated_skill_markdown(const SkillInfo& skill) {
  if (auto manifest = load_skill_manifest_from_dir_with_name(skill.path, skill.name); !manifest) {
    return std::unexpected(manifest.error());
  }
  auto bytes = SkillContentStore::read_file(skill.path, std::nullopt, "SKILL.md");
  if (!bytes) return std::unexpected(bytes.error());
  if (auto fault = infra::first_utf8_fault(*bytes)) return std::unexpected(infra::describe_utf8_fault(*fault));
  if (auto checked = validate_skill_markdown(skill.name, *bytes); !checked) return std::unexpected(checked.error());
  return std::move(*bytes);
}

std::vector<SkillNameConflict> SkillManager::discover_name_conflicts() const {
  if (!paths_.system_skills_dir || !paths_.user_skills_root || !is_dir(*paths_.system_skills_dir) ||
      !is_dir(*paths_.user_skills_root)) {
    return {};
  }
  const std::vector<std::string> user = list_skills_in_dir(*paths_.user_skills_root);
  std::vector<SkillNameConflict> conflicts;
  for (const auto& name : list_skills_in_dir(*paths_.system_skills_dir)) {
    if (!std::ranges::binary_search(user, name)) continue;
    conflicts.push_back({.name = name, .winner_path = *paths_.system_skills_dir / name,
                         .shadowed_path = *paths_.user_skills_root / name});
  }
  return conflicts;
}

bool SkillManager::is_reserved_skill_name(std::string_view name) const {
  if (paths_.system_skills_dir && std::ranges::binary_search(list_skills_in_dir(*paths_.system_skills_dir), name)) {
    return true;
  }
  return std::ranges::any_of(installed_hub_skills(), [&](const auto& entry) { return entry.name == name; });
}

std::expected<std::optional<SkillManifestDocument>, std::string> SkillManager::load_skill_manifest_for_name(
    std::string_view name) const {
  auto info = get_skill_info(name);
  if (!info) return std::unexpected(not_found_text(name));
  return load_skill_manifest_from_dir_with_name(info->path, name);
}

std::expected<SkillInfo, std::string> SkillManager::switch_skill(std::string_view name, bool disabled,
                                                                 std::optional<std::string> reason) const {
  auto info = get_skill_info(name);
  if (!info) return std::unexpected(not_found_text(name));
  if (info->system_capability) return std::unexpected(system_capability_text(name));
  if (auto written = set_disabled_state(name, disabled, std::move(reason)); !written) {
    return std::unexpected(written.error());
  }
  // What discovery sees now: a hub skill's state is the hub store's.
  if (auto after = get_skill_info(name)) return std::move(*after);
  return std::unexpected(not_found_text(name));
}

std::expected<SkillInfo, std::string> SkillManager::enable_skill(std::string_view name) const {
  return switch_skill(name, false, std::nullopt);
}

std::expected<SkillInfo, std::string> SkillManager::disable_skill(std::string_view name,
                                                                  std::optional<std::string> reason) const {
  return switch_skill(name, true, std::move(reason));
}

}  // namespace ostrel::skills
