#pragma once
// The one reader of a skill folder's files and manifest: stateless, owned
// copies, nothing on disk changes.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "skills/skill_manifest.hpp"

namespace ostrel::skills {

struct SkillContentStore {
  // The skill's skill.manifest.json exactly as read, not normalised: none
  // unless it is a regular file (links followed), the system's text when it
  // cannot be read as UTF-8 text, else "SKILL_MANIFEST_INVALID: invalid JSON
  // in {path}: {error}" when it is no manifest.
  static std::expected<std::optional<SkillManifestDocument>, std::string> read_manifest(const std::filesystem::path& skill_dir);

  // Whether `relative_path` names the manifest itself: the one component
  // "skill.manifest.json" (a trailing "/" aside), not behind "./" or a folder.
  static bool is_manifest_path(std::string_view relative_path);

  // The bytes of a file named relative to the skill folder ("SKILL.md",
  // "references/guide.md"), or the reading error's text. A path that is
  // absolute or climbs out with ".." is refused.
  static std::expected<std::string, std::string> read_file(const std::filesystem::path& skill_dir,
                                                           const std::optional<SkillManifestDocument>& manifest,
                                                           std::string_view relative_path);

  // read_manifest, then read_file: a broken manifest fails the read even
  // when the file itself could be read.
  static std::expected<std::string, std::string> read_file_with_manifest(const std::filesystem::path& skill_dir,
                                                                         std::string_view relative_path);
};

}  // namespace ostrel::skills
