/*
 * Turns catalogue items and store entries into the rows of the drawer. The merge reads the store
 * once, matches each item to an entry, and builds either an installed row or a not-installed one;
 * entries that no item covered are appended, and the whole is sorted. Folders are resolved before
 * a row is built, because the description is read from the skill's folder on disk. The small
 * checks on ids, names and descriptions are also what an install relies on.
 */
#include "hub/hub_skill_manager.hpp"

#include <algorithm>
#include <set>

#include "infra/text/regex.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_content_store.hpp"
#include "skills/skill_paths.hpp"

namespace ostrel::hub {
namespace fs = std::filesystem;
namespace {

std::string trimmed(std::string_view text) { return std::string(infra::trim_whitespace(text)); }

std::map<std::string, skills::SkillInfo> discover_local_skills() {
  return skills::SkillManager(skills::SkillPaths::from_user_data_paths()).discover_all_skills();
}

}  // namespace

std::string local_skill_description(const fs::path& dir, std::string_view name) {
  // A manifest that cannot be read is passed on as absent, so the registry still works out an
  // identity from the folder and the name.
  auto manifest = skills::SkillContentStore::read_manifest(dir);
  const std::optional<skills::SkillManifestDocument> none;
  return skills::SkillManager::skill_identity_from_dir_with_name(dir, name, manifest ? *manifest : none).description;
}

std::string remote_skill_description(const HubSkillRemoteItem& item) {
  return item.description ? trimmed(*item.description) : std::string();
}

// Both sides are trimmed, so " Draws charts " against "Draws charts" is no update. An empty
// catalogue description never offers one, while an empty local description against a non-empty
// remote one does.
bool hub_skill_update_available_for_description(const HubSkillRemoteItem& item, std::string_view local_description) {
  const std::string remote = remote_skill_description(item);
  return !remote.empty() && remote != infra::trim_whitespace(local_description);
}

std::expected<void, std::string> validate_remote_skill(const HubSkillRemoteItem& item) {
  // One to 128 characters, starting with a letter or digit, with no dot or slash, so the id can
  // serve as part of a file name. The \z anchor also refuses a trailing newline, which $ could let
  // through.
  static const infra::Regex hub_id = infra::Regex::fixed("^[A-Za-z0-9][A-Za-z0-9_-]{0,127}\\z");
  if (!hub_id.search(item.id)) return std::unexpected("HUB_SKILL_ID_INVALID: " + item.id);
  if (!skills::is_valid_skill_name(item.name)) return std::unexpected("HUB_SKILL_NAME_INVALID: " + item.name);
  return {};
}

const HubSkillLocalEntry* hub_store_entry_by_remote(const HubSkillsStateStore& store, const HubSkillRemoteItem& item) {
  // The key wins over the scan, so an entry stored under the item's name is taken even if another
  // entry carries its id. The returned pointer looks into `store` and lasts only as long as that
  // entry does.
  if (auto keyed = store.entries.find(item.name); keyed != store.entries.end()) return &keyed->second;
  for (const auto& [key, entry] : store.entries) {
    if (entry.name == item.name || entry.id == item.id) return &entry;
  }
  return nullptr;
}

HubSkillLocalEntry normalized_entry(const HubSkillManager& manager, HubSkillLocalEntry entry,
                                    const HubSkillsStateStore& store) {
  // The resolved path may hold bytes that are not UTF-8; they are replaced because the field is
  // text.
  entry.install_dir = infra::utf8_sanitize(manager.resolve_install_dir(entry, store).native());
  return entry;
}

HubSkillInfo entry_to_info(const HubSkillLocalEntry& entry, const HubSkillRemoteItem* item) {
  const std::string local = local_skill_description(entry.install_dir, entry.name);
  // Without a catalogue item the row falls back to what the entry recorded at install time, and no
  // update is offered. With one, its non-empty source and status win, but the name stays the
  // entry's own and the local description goes before the remote one.
  HubSkillInfo info{.id = item ? item->id : entry.id,
                    .name = entry.name,
                    .description = !local.empty() ? local : item ? remote_skill_description(*item) : std::string(),
                    .source = item && !item->source.empty() ? item->source : entry.source,
                    .remote_status = item && !item->status.empty() ? item->status : entry.remote_status,
                    .install_status = entry.enabled ? "installed_enabled" : "installed_disabled",
                    .can_delete = true,
                    .update_available = item && hub_skill_update_available_for_description(*item, local)};
  return info;
}

HubSkillInfo remote_to_uninstalled_info(const HubSkillRemoteItem& item,
                                        const std::map<std::string, skills::SkillInfo>& discovered) {
  HubSkillInfo info{.id = item.id, .name = item.name, .source = item.source, .remote_status = item.status,
                    .install_status = "not_installed"};
  std::string local;
  // A local skill of the same name lends its description and makes the row deletable, though the
  // status stays "not_installed".
  if (auto found = discovered.find(item.name); found != discovered.end()) {
    local = local_skill_description(found->second.path, found->second.name);
    info.update_available = hub_skill_update_available_for_description(item, local);
    info.can_delete = true;
  }
  info.description = !local.empty() ? local : remote_skill_description(item);
  return info;
}

HubSkillInfo remote_to_uninstalled_info(const HubSkillRemoteItem& item) {
  return remote_to_uninstalled_info(item, discover_local_skills());
}

std::vector<HubSkillInfo> merge_snapshot(const HubSkillManager& manager, const HubCatalogue& catalogue) {
  // A failed read leaves an empty store, so the catalogue is still shown, with its items as not
  // installed.
  const HubSkillsStateStore store = manager.read_store().value_or(HubSkillsStateStore{});
  std::set<std::string> seen_ids;
  std::set<std::string> seen_names;
  std::optional<std::map<std::string, skills::SkillInfo>> discovered;  // once, when an item needs it
  std::vector<HubSkillInfo> rows;
  rows.reserve(catalogue.size() + store.entries.size());
  for (const auto& item : catalogue) {
    seen_ids.insert(item.id);
    seen_names.insert(item.name);
    if (const HubSkillLocalEntry* entry = hub_store_entry_by_remote(store, item)) {
      rows.push_back(entry_to_info(normalized_entry(manager, *entry, store), &item));
    } else {
      // Discovery is put off until the first item without an entry; when every item is installed
      // it never runs.
      if (!discovered) discovered = discover_local_skills();
      rows.push_back(remote_to_uninstalled_info(item, *discovered));
    }
  }
  for (const auto& [key, entry] : store.entries) {
    // One match is enough to skip: an entry (a1, x) gets no second row if the catalogue lists id
    // a1 under another name, or name x under another id.
    if (seen_ids.contains(entry.id) || seen_names.contains(entry.name)) continue;
    rows.push_back(entry_to_info(normalized_entry(manager, entry, store), nullptr));
  }
  // Stable, so rows with equal names keep their order: catalogue items first, in catalogue order,
  // then entries known only locally.
  std::ranges::stable_sort(rows, [](const HubSkillInfo& a, const HubSkillInfo& b) { return a.name < b.name; });
  return rows;
}

}  // namespace ostrel::hub
