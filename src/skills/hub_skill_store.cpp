/*
 * Finds the hub's state file when the manager is created and reads it afresh at each listing, so
 * changes on disk show up in the next call.
 */
#include "skills/hub_skill_store.hpp"

#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"

namespace ostrel::skills {
namespace {

struct HubSkillsStateStore {
  std::map<std::string, HubSkillLocalEntry> entries;

  static constexpr infra::RecordForm form{.name = "HubSkillsStateStore", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) { f.defaulted("entries", r.entries); }
};

}  // namespace

std::expected<HubSkillManager, std::string> HubSkillManager::create() {
  // Only the error is of interest here; the state folder's own path is taken from the second call.
  if (auto hub = infra::hub_skills_dir(); !hub) return std::unexpected(hub.error());
  auto state = infra::hub_skills_state_dir();
  if (!state) return std::unexpected(state.error());
  HubSkillManager manager;
  manager.state_path_ = *state / "hub_skills.json";
  return manager;
}

std::vector<HubSkillLocalEntry> HubSkillManager::list_installed() const {
  auto bytes = infra::read_file_bytes(state_path_);
  if (!bytes) return {};
  auto store = infra::read_json_text<HubSkillsStateStore>(*bytes);
  if (!store) return {};
  std::vector<HubSkillLocalEntry> entries;
  // The map key is dropped, so callers see the name stored inside the entry, even where the two
  // differ.
  for (auto& [key, entry] : store->entries) entries.push_back(std::move(entry));
  return entries;
}

}  // namespace ostrel::skills
