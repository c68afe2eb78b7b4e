// The skill-relative paths a change names: normalised, checked against the
// path policy and confined to the skill folder.
#include <fmt/format.h>

#include <set>
#include <system_error>

#include "infra/files/path_status.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/text_lines.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_path_policy.hpp"

namespace ostrel::skills {

namespace fs = std::filesystem;

// Confines a path by where it really leads: the folder and the nearest existing part of the path
// are both made canonical, then compared. On success the plain joined path is returned, not the
// canonical one.
std::expected<fs::path, std::string> SkillManager::assert_path_within_skill_root(const fs::path& dir,
                                                                                std::string_view relative) {
  std::error_code error;
  // The folder needs the canonical form as well. If it is itself reached through a link, comparing
  // its given form with a canonical path would refuse everything in it.
  const fs::path canonical_dir = infra::canonical_path(dir, error);
  if (error) return std::unexpected(error.message());
  const fs::path joined = dir / fs::path(relative);
  // The nearest place that exists stands for the path: a link on the way
  // that leads out is caught even before the file itself exists.
  fs::path existing = joined;
  // For assets/img/a.png with only assets present, the climb passes a.png and img and stops at
  // assets.
  while (!infra::path_exists(existing)) {
    fs::path parent = existing.parent_path();
    // The root is its own parent and a bare relative name has an empty one; without this test the
    // climb would not end there.
    if (parent.empty() || parent == existing) {
      return std::unexpected(fmt::format("SKILL_PATH_FORBIDDEN: no existing ancestor for {}", joined.string()));
    }
    existing = std::move(parent);
  }
  const fs::path canonical = infra::canonical_path(existing, error);
  if (error) return std::unexpected(error.message());
  if (!infra::path_starts_with(canonical, canonical_dir)) {
    return std::unexpected(
        fmt::format("SKILL_PATH_FORBIDDEN: path escapes skill root ({})", skill_path_slash_form(relative)));
  }
  return joined;
}

// Normalises the path, asks the path policy whether it may be written or removed, then checks its
// confinement. The later steps work on the normalised form, and that form is returned relative to
// the folder, so callers join it with the folder themselves.
std::expected<std::string, std::string> SkillManager::resolve_mutation_path(const fs::path& dir, std::string_view raw,
                                                                            bool removal) {
  auto normalized = normalize_relative_path(raw);
  if (!normalized) return normalized;
  auto allowed = validate_skill_relative_path_access(
      *normalized, removal ? SkillPathAccessMode::MutationRemove : SkillPathAccessMode::MutationWrite);
  if (!allowed) return std::unexpected(std::move(allowed.error()));
  if (auto confined = assert_path_within_skill_root(dir, *normalized); !confined) {
    return std::unexpected(std::move(confined.error()));
  }
  return normalized;
}

// Edits are ruled by the class of the path instead of an access mode. SKILL.md and the manifest
// can be edited in place this way, and every accepted class still has to pass the confinement
// check.
std::expected<std::string, std::string> SkillManager::resolve_edit_path(const fs::path& dir, std::string_view raw) {
  auto normalized = normalize_relative_path(raw);
  if (!normalized) return normalized;
  const std::string shown = skill_path_slash_form(*normalized);
  switch (classify_skill_relative_path(*normalized)) {
    case SkillRelativePathClass::SkillMd:
    case SkillRelativePathClass::Manifest:
    case SkillRelativePathClass::AuxiliaryRootDoc:
    case SkillRelativePathClass::ResourceFile:
      if (auto confined = assert_path_within_skill_root(dir, *normalized); !confined) {
        return std::unexpected(std::move(confined.error()));
      }
      return normalized;
    // A resource folder itself holds no text to edit, so it gets a message of its own.
    case SkillRelativePathClass::ResourceRoot:
      return std::unexpected(fmt::format("SKILL_PATH_FORBIDDEN: '{}' must target a nested file, not a directory", shown));
    case SkillRelativePathClass::Agents: return std::unexpected("SKILL_PATH_FORBIDDEN: agents/** cannot be modified");
    case SkillRelativePathClass::Other:
    case SkillRelativePathClass::InvalidRoot: break;
  }
  return std::unexpected(fmt::format("SKILL_PATH_FORBIDDEN: '{}' is not an editable skill path", shown));
}

// Lists the slash forms of the paths a change will write, in the order of writing: SKILL.md,
// manifest, files, edits. It writes nothing, but the first path that fails to resolve refuses the
// whole plan.
std::expected<std::vector<std::string>, std::string> SkillManager::planned_write_paths_for_mutation(
    const fs::path& dir, const SkillMutationRequest& request, bool has_fallback_skill_md) {
  std::vector<std::string> planned;
  std::set<std::string, std::less<>> seen;
  auto plan = [&](std::string path) {
    // The set receives a copy and decides whether the path is new; only then is the string moved
    // into the list. A file a.md under references that is both written and edited is planned once,
    // at its first place.
    if (seen.insert(path).second) planned.push_back(std::move(path));
  };
  // The same condition under which the fallback is written when the change is applied; the two
  // must stay alike, or the plan and its total would not match the writes.
  if (request.skill_md || (has_fallback_skill_md && !infra::path_exists(dir / "SKILL.md"))) plan("SKILL.md");
  if (request.skill_manifest) plan("skill.manifest.json");
  for (const SkillFilePatch& file : request.files) {
    auto resolved = resolve_mutation_path(dir, file.path, false);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    plan(skill_path_slash_form(*resolved));
  }
  for (const SkillEdit& edit : request.edits) {
    auto resolved = resolve_edit_path(dir, edit.path);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    plan(skill_path_slash_form(*resolved));
  }
  return planned;
}

// Checks that the resource paths mentioned in SKILL.md exist in the folder. The text is passed in,
// so it must be the one that now stands on disk.
std::expected<void, std::string> SkillManager::validate_skill_artifact_completeness(const fs::path& dir,
                                                                                   std::string_view markdown) {
  // Missing files are gathered so that one message names them all, whereas an invalid or forbidden
  // reference ends the check at once.
  std::vector<std::string> missing;
  for (const std::string& referenced : collect_referenced_skill_paths(markdown)) {
    auto normalized = normalize_relative_path(referenced);
    if (!normalized) {
      return std::unexpected(fmt::format("SKILL_VALIDATION_ERROR: invalid referenced path '{}' in SKILL.md: {}",
                                         referenced, normalized.error()));
    }
    // A reference must be a path that a change would be allowed to write; otherwise the missing
    // file could not be supplied through files[].
    if (auto allowed = validate_skill_relative_path_access(*normalized, SkillPathAccessMode::MutationWrite); !allowed) {
      return std::unexpected(fmt::format("SKILL_VALIDATION_ERROR: forbidden referenced path '{}' in SKILL.md: {}",
                                         referenced, allowed.error()));
    }
    // Only presence is tested; the content of the referenced file is not read.
    if (!infra::path_exists(dir / *normalized)) missing.push_back(skill_path_slash_form(*normalized));
  }
  if (!missing.empty()) {
    return std::unexpected(
        fmt::format("SKILL_VALIDATION_ERROR: referenced skill files are missing: {}", infra::join_texts(missing, ", ")));
  }
  return {};
}

}  // namespace ostrel::skills
