// The root of a staged skill folder: a legacy manifest file that blocks the
// import, and the extra root entries an import keeps but reports. Reads only.
#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "infra/files/path_status.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_path_policy.hpp"
#include "skills/skill_validator.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

// The folder's entries by the bytes of their names; entries that cannot be
// read are left out.
std::expected<std::vector<fs::directory_entry>, std::string> root_entries(const fs::path& dir) {
  std::error_code error;
  fs::directory_iterator listing(dir, error);
  if (error) return std::unexpected(error.message());
  std::vector<fs::directory_entry> entries;
  for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    entries.push_back(*it);
  }
  // Byte order puts uppercase before "_" and "_" before lowercase, so "_meta.json" comes ahead of
  // "manifest.json". When both qualify, the blocking check therefore reports "_meta.json" first.
  std::ranges::stable_sort(entries, {}, [](const fs::directory_entry& e) { return e.path().filename().string(); });
  return entries;
}

// Expects the bare entry name. The warning builder calls it before adding the slash that marks a
// folder, because "scripts/" would not match "scripts".
bool is_canonical_root_name(std::string_view name) {
  return infra::is_one_of(name, {"SKILL.md", "skill.manifest.json", "references", "scripts", "assets", "agents"});
}

}  // namespace

// Reports the first legacy manifest that stands in the way of an import, using the same two file
// names as the repair scan. Stray root files do not block; they are left to the warnings below.
// Returning nothing means that no such manifest was found.
std::expected<std::optional<SkillPackageIssue>, std::string> SkillManager::analyze_blocking_root_package_issue(
    const fs::path& skill_dir) {
  // Read once before the scan, because it decides the kind of issue: a legacy file beside a
  // current manifest is a conflict, and one on its own is a plain alias.
  const bool manifest_present = infra::is_existing_file(skill_dir / "skill.manifest.json");
  auto entries = root_entries(skill_dir);
  if (!entries) return std::unexpected(std::move(entries.error()));
  for (const fs::directory_entry& entry : *entries) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(entry.path(), error);
    if (error) return std::unexpected(error.message());
    // Folders and symbolic links with a legacy name are passed over, since the status describes
    // the link itself and not its target.
    if (!fs::is_regular_file(status)) continue;
    const std::string name = infra::utf8_decode_lossy(entry.path().filename().string());
    const std::string lower = infra::ascii_lowercase(name);
    if (lower != "manifest.json" && lower != "_meta.json") continue;
    if (!manifest_like_json(entry.path())) continue;
    return manifest_present ? legacy_manifest_alias_conflict_issue(name) : legacy_manifest_alias_issue(name);
  }
  return std::nullopt;
}

// Gathers the extra root entries into at most two warnings, one per kind, rather than one per
// entry. The script-like list is a subset of the preserved list, so the same entry can appear in
// both. An empty result means there is nothing to report.
std::expected<std::vector<SkillPackageWarning>, std::string> SkillManager::build_noncanonical_package_root_warnings(
    const fs::path& skill_dir) {
  std::vector<std::string> preserved;
  std::vector<std::string> script_like;
  auto entries = root_entries(skill_dir);
  if (!entries) return std::unexpected(std::move(entries.error()));
  for (const fs::directory_entry& entry : *entries) {
    const std::string name = infra::utf8_decode_lossy(entry.path().filename().string());
    if (is_canonical_root_name(name) || is_auxiliary_root_doc_name(name)) continue;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(entry.path(), error);
    if (error) return std::unexpected(error.message());
    // A folder is shown with a trailing slash, so "tools" the folder reads "tools/" and cannot be
    // mistaken for a file of that name.
    const bool folder = fs::is_directory(status);
    if (!folder && !fs::is_regular_file(status)) continue;
    std::string shown = folder ? name + "/" : name;
    auto scripts = root_entry_contains_script_like_content(entry.path());
    if (!scripts) return std::unexpected(std::move(scripts.error()));
    // This push copies the text and the next one moves it, so the order of the two matters.
    if (*scripts) script_like.push_back(shown);
    preserved.push_back(std::move(shown));
  }
  std::vector<SkillPackageWarning> warnings;
  if (!preserved.empty()) {
    warnings.push_back(SkillPackageWarning{
        .kind = "NON_CANONICAL_PACKAGE_ROOTS",
        .message = fmt::format(
            "Compatibility note: preserved non-canonical package content at {}. Ostrel allows these extra roots "
            "during import instead of rejecting the package, but only SKILL.md, skill.manifest.json, references/, "
            "scripts/, and assets/ are first-class managed roots.",
            join_display_items_with_or(preserved)),
        .entries = preserved});
  }
  if (!script_like.empty()) {
    warnings.push_back(SkillPackageWarning{
        .kind = "SCRIPT_LIKE_FILES_OUTSIDE_SCRIPTS",
        .message = fmt::format(
            "Safety note: detected script-like files outside scripts/ under {}. They were kept for compatibility, but "
            "Ostrel does not treat those locations as canonical helper-script roots.",
            join_display_items_with_or(script_like)),
        .entries = script_like});
  }
  return warnings;
}

// Judges by file names alone; no file is opened. For a folder it searches downward and stops at
// the first match, so one script-like name deep inside marks the whole root entry.
std::expected<bool, std::string> SkillManager::root_entry_contains_script_like_content(const fs::path& entry) {
  if (infra::is_existing_file(entry)) return is_script_like_path(entry.filename().string());
  if (!infra::is_existing_dir(entry)) return false;
  std::error_code error;
  fs::directory_iterator listing(entry, error);
  if (error) return std::unexpected(error.message());
  for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return std::unexpected(error.message());
    // Links inside the folder are neither followed nor counted, which keeps the recursion within
    // the real tree and free of loops made by links.
    const fs::file_status status = fs::symlink_status(it->path(), error);
    if (error) return std::unexpected(error.message());
    if (fs::is_directory(status)) {
      auto inner = root_entry_contains_script_like_content(it->path());
      // A failure in a subfolder is passed up at once, so an unreadable tree is an error and not a
      // quiet "no scripts".
      if (!inner) return inner;
      if (*inner) return true;
    } else if (fs::is_regular_file(status) && is_script_like_path(it->path().filename().string())) {
      return true;
    }
  }
  // A failed increment can leave the iterator at its end, which leaves the loop without reaching
  // the check inside it. Testing again here keeps a listing that was cut short from being taken
  // for a complete one.
  if (error) return std::unexpected(error.message());
  return false;
}

}  // namespace ostrel::skills
