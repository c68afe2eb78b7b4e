#pragma once
// The hub skill rows of the Skills drawer: the catalogue and the installed
// hub skills merged into one row per catalogue item plus one per installed
// skill the catalogue no longer lists, sorted by name byte by byte. A row
// shows the local copy's description when it has one; an update is offered
// when the catalogue describes the skill differently (versions are never
// compared). A not-installed item with a local namesake (a user skill, say)
// shows that skill's description and is deletable.
//
// Also the catalogue-side checks of an install: the hub id and skill name
// patterns and the catalogue description kept as the entry's `intro`.
// Nothing here fails but `validate_remote_skill`; a store that cannot be read
// counts as empty, and a broken skill folder gives an empty description.
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "hub/hub_skill_cache.hpp"
#include "hub/hub_skill_info.hpp"
#include "hub_store/hub_skill_store.hpp"
#include "skills/skill_manager.hpp"

namespace ostrel::hub {

// The rows for the drawer. Discovery of the local skills runs once per merge.
std::vector<HubSkillInfo> merge_snapshot(const HubSkillManager& manager, const HubCatalogue& catalogue);

// The entry with `install_dir` replaced by its resolved folder.
HubSkillLocalEntry normalized_entry(const HubSkillManager& manager, HubSkillLocalEntry entry,
                                    const HubSkillsStateStore& store);

// The row of an installed hub skill, with its catalogue item when there is one.
HubSkillInfo entry_to_info(const HubSkillLocalEntry& entry, const HubSkillRemoteItem* item);
// The row of an item that is not installed; runs one discovery of the local skills.
HubSkillInfo remote_to_uninstalled_info(const HubSkillRemoteItem& item);
// The same over a discovery already made.
HubSkillInfo remote_to_uninstalled_info(const HubSkillRemoteItem& item,
                                        const std::map<std::string, skills::SkillInfo>& discovered);

// The entry stored under the item's name, else the first whose name or id
// matches (exact); none otherwise.
const HubSkillLocalEntry* hub_store_entry_by_remote(const HubSkillsStateStore& store, const HubSkillRemoteItem& item);

bool hub_skill_update_available_for_description(const HubSkillRemoteItem& item, std::string_view local_description);

// "HUB_SKILL_ID_INVALID: <id>" or "HUB_SKILL_NAME_INVALID: <name>", the text as received.
std::expected<void, std::string> validate_remote_skill(const HubSkillRemoteItem& item);

// The catalogue description trimmed; empty when it has none.
std::string remote_skill_description(const HubSkillRemoteItem& item);

// The description the registry reads from a skill folder; empty when none
// can be read (an unreadable manifest counts as absent).
std::string local_skill_description(const std::filesystem::path& dir, std::string_view name);

}  // namespace ostrel::hub
