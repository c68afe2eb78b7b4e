#pragma once
// A hub package (a zip from the hub, untrusted) extracted into a fresh
// staging folder beside the install folder, its wrapped skill root lifted,
// then moved into place by rename. Every entry is checked before anything of
// it is written: at most 2048 entries, at most 64 MiB declared in all, no
// link entries, no absolute names and no ".." above the top; an entry writes
// at most its declared size. Folders are created 0777 and files 0666 before
// the umask; the modes stored in the package are never applied.
//
// Activation keeps the previous install folder as a pending backup: the
// caller commits it (removes the backup) once the store records the install,
// or rolls back (the new folder removed, the backup renamed into place). A
// backup neither committed nor rolled back is removed by the next start-up's
// housekeeping, which removes ".staging-" and ".backup-" folders in the hub
// folder. Every failure before activation removes the staging folder.
//
// All of it is blocking file work: run it on the pool for blocking work.
// Nothing here locks; the caller keeps two extractions into one install
// folder apart.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "infra/files/zip_archive.hpp"

namespace ostrel::hub {

inline constexpr std::uint64_t hub_zip_max_entries = 2048;
inline constexpr std::uint64_t hub_zip_max_total_bytes = 67108864;

// An install folder just put in place, and the previous one moved aside.
struct HubSkillActivation {
  std::filesystem::path install_dir;
  std::optional<std::filesystem::path> backup;  // none when nothing was there before
};

// Extracts `package` into `install_dir` for the hub skill `skill_id`; on
// success the folder holds the skill with "SKILL.md" at its top (a root
// "manifest.json" removed). The package file is left where it is.
std::expected<HubSkillActivation, std::string> extract_zip_safe(const std::filesystem::path& package,
                                                               const std::filesystem::path& install_dir,
                                                               const std::string& skill_id);

std::expected<void, std::string> extract_zip_entries_to_staging(const infra::ZipReader& archive,
                                                                const std::filesystem::path& staging,
                                                                const std::string& skill_id);

// "SKILL.md" at the top, or exactly one folder holding it (".DS_Store" and
// "__MACOSX" aside) lifted into its place; one level only.
std::expected<void, std::string> normalize_extracted_skill_root(const std::filesystem::path& staging,
                                                                const std::string& skill_id);

// Moves the previous install folder aside and the staging folder into place;
// when that rename fails the previous folder is moved back and the staging
// folder removed.
std::expected<HubSkillActivation, std::string> activate_hub_skill_staging(const std::filesystem::path& staging,
                                                                         const std::filesystem::path& install_dir);

// The new folder stays: the backup is removed (failures ignored).
void commit_hub_skill_activation(const HubSkillActivation& activation);
// The previous folder comes back: the new folder is removed and the backup
// renamed to the install folder (nothing was there before: only the removal).
std::expected<void, std::string> rollback_hub_skill_activation(const HubSkillActivation& activation);

}  // namespace ostrel::hub
