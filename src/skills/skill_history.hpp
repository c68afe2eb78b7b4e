#pragma once
// History, backups and trash of user skills: full copies of a skill folder
// taken before it changes (ten kept per skill), put back on request; backup
// folders of one operation in the application's temporary folder; deleted
// skills moved whole into `.trash`. Nothing empties the trash, and a skill's
// history outlives the skill.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "infra/clock.hpp"

namespace ostrel::skills {

struct SkillHistorySnapshot {
  std::string snapshot_id;  // "{stamp}__{reason}", "__{nanos}" added when taken
  std::filesystem::path path;
  bool operator==(const SkillHistorySnapshot&) const = default;
};

struct RestoredSkill {
  std::string name;
  std::string snapshot_id;
};

struct DeletedUserSkill {
  std::string name;
  std::filesystem::path trashed_path;
};

inline constexpr std::size_t kept_history_snapshots = 10;

// "%Y%m%d%H%M%S" in UTC, and the nanoseconds since the epoch (0 before it),
// of the clock seam's time.
std::string skill_folder_stamp(infra::SystemTime time);
std::uint64_t skill_folder_nanos(infra::SystemTime time);

// `base`, or `base` + "__{nanos}" when an entry of that name exists in
// `folder` (with a counter after that in the unlikely case that is taken too).
std::filesystem::path free_stamped_path(const std::filesystem::path& folder, const std::string& base,
                                        infra::SystemTime time);

// Moves a backup that could not be put back into the trash as
// "{stamp}__{name}", out of reach of the start-up clean-up of temporary
// folders, and gives the text that tells the user where it is:
// " (previous copy kept at '{path}')", or nothing when it could not be moved.
std::string keep_backup_in_trash(const std::filesystem::path& trash_dir, const std::filesystem::path& backup,
                                 std::string_view name);

}  // namespace ostrel::skills
