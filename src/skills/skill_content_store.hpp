#pragma once
// Reads of a skill's own files: its manifest and files named relative to the
// skill folder. A plain read for now; nothing on disk changes.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "skills/skill_manager.hpp"

namespace ostrel::skills {

struct SkillContentStore {
  // The skill's skill.manifest.json (the skill manager's reader): none without
  // such a regular file, else the reading or "SKILL_MANIFEST_INVALID" error.
  static std::expected<std::optional<SkillManifestDocument>, std::string> read_manifest(const std::filesystem::path& skill_dir);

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
