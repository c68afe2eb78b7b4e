#pragma once
// Installing a hub skill from the catalogue: one install at a time in the
// process (a waiting install blocks its own task thread), the package
// streamed to a file in the hub state folder (at most 64 MiB received),
// guarded extraction into the install folder `<hub root>/<name>`, a user skill
// of the same name set aside into the skill trash, then the store updated.
//
// A failure leaves the machine as it was: no package file remains in the
// state folder (also after a failed download), and when setting the user
// skill aside or the store update fails, the new folder is removed, the
// previous version's folder comes back and the user skill is put back. The
// previous folder is removed only once the store records the new install;
// displaced entries' folders are removed only inside the hub folder and never
// when they are the install folder.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "hub/hub_skill_client.hpp"
#include "hub/hub_skill_info.hpp"
#include "hub_store/hub_skill_store.hpp"

namespace ostrel::hub {

inline constexpr std::uint64_t hub_export_max_bytes = 67108864;

// A user skill moved into the skill trash so that a hub skill can take its name.
struct TrashedUserSkill {
  std::string name;
  std::filesystem::path trashed_path;
};

// GETs the skill's export URL with the identity headers (120 s in all) and
// streams the body into `destination` (created 0666 before the umask).
std::expected<void, std::string> fetch_hub_skill_zip_to_file(const HubHttpClient& client, const std::string& skill_id,
                                                             const std::filesystem::path& destination);

// The install flow; the new entry's row on success.
std::expected<HubSkillInfo, std::string> install_skill(const HubSkillManager& manager, const HubHttpClient& client,
                                                      const HubSkillRemoteItem& item);

// Only a user skill, and only when no system or installed hub skill holds the name.
std::expected<std::optional<TrashedUserSkill>, std::string> delete_shadowed_user_skill_if_present(
    const std::string& name);
// Back into the user-data root's `skills` folder, never over a taken name;
// failures are ignored.
void restore_deleted_user_skill_if_possible(const std::optional<TrashedUserSkill>& trashed);

}  // namespace ostrel::hub
