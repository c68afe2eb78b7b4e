#pragma once
// Where the skill store lives on disk: the system, user and hub skill folders,
// the skills state file, trash, history and package exports. Each path is
// absent when its part of the store is unavailable; the operations that need
// it say so in their own words.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::skills {

struct SkillPaths {
  std::optional<std::filesystem::path> system_skills_dir;  // `.system_skills`, only when it exists; never created
  std::optional<std::filesystem::path> user_skills_root;   // OSTREL_USER_SKILLS_ROOT, else `skills`
  std::optional<std::filesystem::path> hub_skills_dir;     // `.skills`
  std::optional<std::filesystem::path> state_file;         // `.state/skills_state.json` of the user root
  std::optional<std::filesystem::path> trash_dir;          // `.trash` of the user root
  std::optional<std::filesystem::path> history_dir;        // `.history` of the user root
  std::optional<std::filesystem::path> exports_dir;        // `exports/skills`

  // Resolves every path and creates the user skills root with its `.state`,
  // `.trash` and `.history` folders (and, on the way, the user-data root, the
  // hub folder and the exports folder). Never fails: a problem leaves a path
  // absent. A set but empty OSTREL_USER_SKILLS_ROOT counts as unset.
  static SkillPaths from_user_data_paths();
};

// Gives a skill folder its `references`, `scripts` and `assets` folders
// (creating the skill folder when missing); the first folder that cannot be
// made ends it with the file system's text, the ones made before it stay.
std::expected<void, std::string> ensure_skill_base_dirs(const std::filesystem::path& skill_dir);

}  // namespace ostrel::skills
