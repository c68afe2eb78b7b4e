#pragma once
// The skill registry: the skills of the three sources (system skills in
// `.system_skills`, skills installed from the skill hub, the user's own
// skills), each found afresh on every call; their identity, manifests and
// SKILL.md; their enabled state. The first source to claim a name wins.
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "skills/skill_manifest.hpp"
#include "skills/skill_markdown.hpp"
#include "skills/skill_mutation_file.hpp"
#include "skills/skill_history.hpp"
#include "skills/skill_package.hpp"
#include "skills/skill_paths.hpp"
#include "skills/skills_state.hpp"

namespace ostrel::skills {

struct SkillTemplate;
struct CreatedSkill;
struct ForkedSkill;
struct InstalledSkillPackage;
struct SkillPackageRepairChange;
struct SkillPackageRepairResult;
struct PackedSkillSource;

// "official" (system and hub skills) or "user".
enum class SkillSource { official, user };

struct SkillInfo {
  std::string name;  // the folder's name; a hub skill's the hub entry's
  std::filesystem::path path;
  SkillSource source = SkillSource::user;
  bool reserved_name = false;      // no user skill can take the name
  bool disabled = false;
  bool system_capability = false;  // a system skill the user never sees
  bool can_disable = true;
  bool can_delete = true;
  bool can_export = true;

  bool is_user_skill() const { return source == SkillSource::user; }
  bool operator==(const SkillInfo&) const = default;
};

// A skill's identity for display; the empty text when unknown.
struct SkillIdentity {
  std::string name;
  std::string author;
  std::string description;
  std::string version;
};

// A user skill folder hidden by a system skill of the same name.
struct SkillNameConflict {
  std::string name;
  std::filesystem::path winner_path;
  std::filesystem::path shadowed_path;
  std::string reason = "OFFICIAL_NAME_RESERVED";
  SkillSource winner_source = SkillSource::official;
  SkillSource shadowed_source = SkillSource::user;
  bool operator==(const SkillNameConflict&) const = default;
};

// `^[a-z0-9][a-z0-9_-]{1,63}` to the very end of the text (a trailing line
// feed fails), compiled once per process.
bool is_valid_skill_name(std::string_view name);
// An ASCII letter or digit, "_" or "-": what a skill name is made of before
// it is lower-cased.
bool is_skill_name_char(char c);

// The folders of `folder` that are skills, by name in byte order: folders
// (links to folders count) with a UTF-8 name not starting with "." and a
// SKILL.md file inside. Empty when the folder cannot be listed.
std::vector<std::string> list_skills_in_dir(const std::filesystem::path& folder);

class SkillManager {
 public:
  // Over the skill store's paths, resolved afresh (SkillPaths::from_user_data_paths),
  // writing one "[skill] SkillManager initialized (...)" line.
  static std::expected<SkillManager, std::string> create();
  explicit SkillManager(SkillPaths paths = {}) : paths_(std::move(paths)) {}

  const SkillPaths& paths() const { return paths_; }

  // The skills state file (skills_state.cpp). Reading never fails: a missing,
  // unreadable or malformed file is the empty store. A write replaces the
  // whole file atomically, normalised and stamped with the current time; it
  // fails with "User skills state path unavailable" without a user skills
  // root, else with the file system's text, leaving the old file whole.
  SkillsStateStore read_state_store() const;
  std::expected<void, std::string> write_state_store(SkillsStateStore store) const;
  // Disabling records the entry with `reason` (none clears an earlier one);
  // enabling removes it. Either way the file is rewritten.
  std::expected<void, std::string> set_disabled_state(std::string_view name, bool disabled,
                                                      std::optional<std::string> reason) const;
  std::expected<void, std::string> clear_skill_state(std::string_view name) const;

  // Discovery (skill_discovery.cpp): system skills, then hub skills, then
  // user skills; a name already taken is skipped with an INFO line. System
  // and user skills take `disabled` from the skills state, hub skills from
  // the hub store. Never fails: what cannot be read is left out.
  std::map<std::string, SkillInfo> discover_all_skills() const;
  std::optional<SkillInfo> get_skill_info(std::string_view name) const;
  // "SKILL_NOT_FOUND: '{name}'", or "SKILL_SYSTEM_CAPABILITY: ..." for a
  // system capability; disabled skills are found.
  std::expected<SkillInfo, std::string> get_user_visible_skill_info(std::string_view name) const;
  std::map<std::string, SkillInfo> discover_user_visible_enabled_skills() const;
  // The SKILL.md of an enabled, user-visible skill, checked.
  std::expected<std::string, std::string> load_skill(std::string_view name) const;
  // The skill's manifest loads, its SKILL.md is UTF-8 and passes the front
  // matter check.
  static std::expected<std::string, std::string> read_validated_skill_markdown(const SkillInfo& skill);
  // User skill folders hidden by system skills, by name.
  std::vector<SkillNameConflict> discover_name_conflicts() const;
  // A system skill folder's name or an installed hub entry's, enabled or not.
  bool is_reserved_skill_name(std::string_view name) const;
  // The normalised manifest of the discovered skill, or "SKILL_NOT_FOUND: '{name}'".
  std::expected<std::optional<SkillManifestDocument>, std::string> load_skill_manifest_for_name(
      std::string_view name) const;

  // Switches a discovered skill on or off in the skills state and returns
  // what a discovery finds after the write (a hub skill keeps the hub
  // store's state). Unknown names and system capabilities write nothing.
  std::expected<SkillInfo, std::string> enable_skill(std::string_view name) const;
  std::expected<SkillInfo, std::string> disable_skill(std::string_view name, std::optional<std::string> reason) const;

  static bool is_valid_skill_name(std::string_view name) { return skills::is_valid_skill_name(name); }

  // SKILL.md checks (skill_markdown.cpp). The front matter must be a YAML
  // mapping whose `name` is a string equal to `name` once trimmed and whose
  // `description` is a non-blank string; the summary gives the name and the
  // description's length in characters. Errors start "SKILL_VALIDATION_ERROR: ".
  static std::expected<SkillMutationValidation, std::string> validate_skill_markdown(std::string_view name,
                                                                                     std::string_view markdown);
  // The distinct `references/`, `scripts/` and `assets/` paths the text
  // mentions at its start or after white space, a quote, a backtick, "(" or
  // "[", in byte order.
  static std::vector<std::string> collect_referenced_skill_paths(std::string_view markdown);

  // Manifest normalisation (skill_manifest_normalization.cpp). The record for
  // the skill `name`: its name set, texts trimmed, lists sorted without
  // repeats, outputs normalised; fails when the manifest names another skill,
  // the alias breaks its rule or a dependency entry is no requirement entry.
  static std::expected<SkillManifestDocument, std::string> normalize_skill_manifest(
      std::string_view name, const SkillManifestDocument& manifest);
  // The folder's skill.manifest.json, normalised for `name`: none when nothing
  // can be found at that path, the system's text when it cannot be read as
  // UTF-8 text, "SKILL_MANIFEST_INVALID: invalid JSON in {path}: {error}" when
  // it is no manifest, else the normalisation's error.
  static std::expected<std::optional<SkillManifestDocument>, std::string> load_skill_manifest_from_dir_with_name(
      const std::filesystem::path& dir, std::string_view name);
  // Merges one field of an incoming manifest into a target: an empty incoming
  // value changes nothing, an empty target takes it, an equal one stays; two
  // different values fail with "Automatic repair found conflicting manifest
  // field '{field}'.". True when the target changed.
  static std::expected<bool, std::string> merge_manifest_field(std::optional<std::string>& description,
                                                               const std::optional<std::string>& incoming);
  static std::expected<bool, std::string> merge_manifest_field(SkillRuntimeManifest& runtime,
                                                               const SkillRuntimeManifest& incoming);
  static std::expected<bool, std::string> merge_manifest_field(std::string_view field, std::vector<std::string>& list,
                                                               const std::vector<std::string>& incoming);
  static std::expected<bool, std::string> merge_manifest_field(std::vector<SkillManifestOutput>& outputs,
                                                               const std::vector<SkillManifestOutput>& incoming);
  // The SKILL.md front matter's name, author, description and version, each
  // falling back to the manifest's (trimmed), the name at last to `name`.
  // A path whose extension, in any case, is py, sh, js or ts
  // (skill_path_policy.cpp).
  static bool is_script_like_path(std::string_view path);

  // Paths a change names (normalised in skill_path_policy.cpp, confined and
  // resolved in skill_mutation_paths.cpp), reported in slash form.
  // Trimmed, relative, without "." components and refusing "..", hidden
  // components and what is left empty; the components joined with "/" (a
  // backslash is no separator).
  static std::expected<std::string, std::string> normalize_relative_path(std::string_view raw);
  // `dir` joined with `relative` when the nearest existing place on that path
  // lies inside the folder, canonical paths compared by whole components.
  static std::expected<std::filesystem::path, std::string> assert_path_within_skill_root(
      const std::filesystem::path& dir, std::string_view relative);
  // Normalised, allowed for writing (or removal) and confined.
  static std::expected<std::string, std::string> resolve_mutation_path(const std::filesystem::path& dir,
                                                                       std::string_view raw, bool removal);
  // Normalised and confined; SKILL.md, the manifest, root documents and
  // resource files may be edited.
  static std::expected<std::string, std::string> resolve_edit_path(const std::filesystem::path& dir,
                                                                   std::string_view raw);
  // The distinct paths a request writes, in the order first planned:
  // SKILL.md, the manifest, the files, the edits.
  static std::expected<std::vector<std::string>, std::string> planned_write_paths_for_mutation(
      const std::filesystem::path& dir, const SkillMutationRequest& request, bool has_fallback_skill_md);
  // Every resource path the SKILL.md text mentions is allowed and exists in
  // the folder; all missing ones are named in one text.
  static std::expected<void, std::string> validate_skill_artifact_completeness(const std::filesystem::path& dir,
                                                                               std::string_view markdown);
  // Applies `request` to the existing folder of the skill `name`
  // (skill_mutation_apply.cpp): removals, SKILL.md (`fallback_skill_md` when
  // the request has none and the folder lacks one), the manifest, files,
  // edits, then the front matter and completeness checks. Progress goes to
  // `progress` on this thread. The first failure ends it; nothing is rolled
  // back.
  static std::expected<SkillMutationResult, std::string> apply_mutation_in_place(
      std::string_view name, const std::filesystem::path& dir, const SkillMutationRequest& request,
      const std::optional<std::string>& fallback_skill_md, std::vector<std::string> warnings,
      const SkillMutationProgress& progress);

  // Packages (skill_package_staging.cpp): the package extracted into a new
  // staging folder named for `purpose`, every entry checked before the first
  // file is written; on failure the staging folder is gone.
  static std::expected<StagedSkillPackage, std::string> stage_skill_package(const std::filesystem::path& package_path,
                                                                           std::string_view purpose);
  // "ostrel_skill_package_{purpose}_{nanos}_{uuid}" in the application's temporary folder, created.
  static std::expected<std::filesystem::path, std::string> create_temp_skill_package_dir(std::string_view purpose);
  static std::string skill_package_issue_error_code(const SkillPackageIssue& issue);

  // The root of a staged skill folder (skill_package_root.cpp): a legacy
  // manifest file that blocks the import, the warnings about extra root
  // entries, whether one entry is or holds a script-like file.
  static std::expected<std::optional<SkillPackageIssue>, std::string> analyze_blocking_root_package_issue(
      const std::filesystem::path& skill_dir);
  static std::expected<std::vector<SkillPackageWarning>, std::string> build_noncanonical_package_root_warnings(
      const std::filesystem::path& skill_dir);
  static std::expected<bool, std::string> root_entry_contains_script_like_content(const std::filesystem::path& entry);

  // Checking and describing a package (skill_package_preview.cpp). A
  // preview leaves nothing on disk; a prepared package's staging folder
  // belongs to the caller.
  std::expected<PreparedSkillPackage, std::string> validate_staged_skill_package(
      const StagedSkillPackage& staged, const std::filesystem::path& package_path,
      const std::optional<std::string>& target_name) const;
  std::expected<PreparedSkillPackage, std::string> prepare_skill_package(
      const std::filesystem::path& package_path, const std::optional<std::string>& target_name) const;
  std::expected<SkillPackagePreview, std::string> preview_skill_package(
      const std::filesystem::path& package_path, const std::optional<std::string>& target_name) const;
  std::vector<SkillPackageConflict> collect_skill_package_conflicts(std::string_view target_name) const;
  static std::expected<SkillPackageFileSummary, std::string> summarize_extracted_package(
      const std::filesystem::path& skill_dir);
  // Appends the path relative to `root` of every regular file below `folder`.
  static std::expected<void, std::string> collect_skill_files_recursive(const std::filesystem::path& root,
                                                                        const std::filesystem::path& folder,
                                                                        std::vector<std::filesystem::path>& files);

  // Export (skill_package_export.cpp): the skill's folder as "{name}.skill"
  // (or the next free name) in the exports folder, previewed after writing.
  std::expected<ExportedSkillPackage, std::string> export_user_skill(std::string_view name) const;
  // The packable files of `source` in one archive, in path order, below
  // `root_name` when it is not blank.
  static std::expected<void, std::string> write_skill_package_archive(const std::filesystem::path& archive,
                                                                      const std::filesystem::path& source,
                                                                      const std::optional<std::string>& root_name);
  static std::expected<void, std::string> collect_skill_archive_files_recursive(
      const std::filesystem::path& root, const std::filesystem::path& folder,
      std::vector<std::filesystem::path>& files);
  static std::filesystem::path resolve_unique_skill_package_path(const std::filesystem::path& folder,
                                                                 std::string_view name);

  // History, backups and trash (skill_history.cpp). A snapshot never fails
  // its caller: problems are logged at WARN.
  void snapshot_skill_history(std::string_view name, const std::filesystem::path& dir, std::string_view reason) const;
  // Newest first; empty when there is none.
  std::expected<std::vector<SkillHistorySnapshot>, std::string> list_skill_history(std::string_view name) const;
  // The given snapshot, or the newest; the folder is as before on failure.
  std::expected<RestoredSkill, std::string> restore_skill_from_history(
      std::string_view name, const std::optional<std::string>& snapshot_id) const;
  // Moves the user skill's folder into the trash with one rename and clears its state entry.
  std::expected<DeletedUserSkill, std::string> delete_user_skill(std::string_view name) const;
  // Files (contents and permission bits) and folders; anything else is refused.
  static std::expected<void, std::string> copy_dir_recursive(const std::filesystem::path& source,
                                                             const std::filesystem::path& target);
  // "ostrel_skill_backup_{label}_{nanos}" in the application's temporary folder; nothing is created.
  static std::expected<std::filesystem::path, std::string> create_backup_dir(std::string_view label);

  // New and forked skills, updates (skill_creation.cpp, types in skill_creation.hpp).
  // A description added to a front matter that has none or a blank one;
  // true when the text changed.
  static std::pair<std::string, bool> autofill_frontmatter_description_if_missing(std::string_view markdown,
                                                                                 std::string_view description);
  // Every top-level "name:" line of the front matter set to `name` (one put
  // first when there is none); the body is kept byte for byte.
  static std::expected<std::string, std::string> rewrite_frontmatter_name(std::string_view markdown,
                                                                          std::string_view name);
  std::expected<CreatedSkill, std::string> create_skill_with_progress(std::string_view name, SkillTemplate skill_template,
                                                                      const std::optional<std::string>& description,
                                                                      SkillMutationRequest request,
                                                                      const SkillMutationProgress& progress) const;
  std::expected<std::filesystem::path, std::string> ensure_fork_name_available(std::string_view official_name,
                                                                               std::string_view fork_name) const;
  std::expected<ForkedSkill, std::string> create_or_update_from_official_with_progress(
      std::string_view official_name, std::string_view fork_name, SkillMutationRequest request,
      const std::vector<std::string>& change_scope, const SkillMutationProgress& progress) const;
  // Backup, "update" snapshot, the change, and the folder put back as it was when the change fails.
  std::expected<std::pair<SkillInfo, SkillMutationResult>, std::string> update_user_skill_with_progress(
      std::string_view name, const SkillMutationRequest& request, const SkillMutationProgress& progress) const;

  // Install (skill_package_install.cpp, types in skill_package_install.hpp):
  // every refusal comes before anything outside the staging folder changes;
  // a failed move or state sync puts the previous skill back.
  std::expected<InstalledSkillPackage, std::string> install_skill_package(const std::filesystem::path& package_path,
                                                                          const std::optional<std::string>& target_name,
                                                                          bool replace_existing) const;
  std::expected<InstalledSkillPackage, std::string> install_skill_source_dir(
      const std::filesystem::path& source, const std::optional<std::string>& target_name, bool replace_existing) const;
  std::expected<SkillPackagePreview, std::string> preview_skill_source_dir(
      const std::filesystem::path& source, const std::optional<std::string>& target_name) const;
  static std::expected<PackedSkillSource, std::string> package_skill_source_dir(const std::filesystem::path& source,
                                                                               std::string_view purpose);
  // A rename, else a copy and the source's removal.
  static std::expected<void, std::string> move_dir_with_fallback(const std::filesystem::path& source,
                                                                 const std::filesystem::path& target);
  // Whether the path lies in the repairs folder, by whole components.
  static bool is_managed_repaired_package_path(const std::filesystem::path& path);
  // Alias, author and description of the skill's manifest, the file replaced
  // with one rename; present empty texts clear a field. Only this skill's
  // manifest must read: another one that does not declares no alias.
  std::expected<SkillInfo, std::string> modify_skill_metadata(std::string_view name,
                                                              const std::optional<std::string>& alias,
                                                              const std::optional<std::string>& author,
                                                              const std::optional<std::string>& description) const;

  // Repair (skill_package_repair.cpp, types in skill_package_repair.hpp):
  // the staged copy fixed one root problem per pass, at most 64 of them;
  // the staged copy is removed on every path.
  std::expected<SkillPackageRepairResult, std::string> repair_skill_package(
      const std::filesystem::path& package_path, const std::optional<std::string>& target_name) const;
  static std::expected<std::optional<SkillPackageIssue>, std::string> find_package_root_repair_issue(
      const std::filesystem::path& skill_dir);
  // The change made, or the reason it could not be made.
  static std::expected<SkillPackageRepairChange, std::string> apply_package_root_repair(
      const std::filesystem::path& skill_dir, const SkillPackageIssue& issue);
  static std::string build_repair_impact_summary(const std::vector<SkillPackageRepairChange>& changes);
  static SkillPackageRepairResult skill_package_repair_fallback_result(const std::filesystem::path& package_path,
                                                                      std::vector<SkillPackageRepairChange> changes,
                                                                      std::string message);

  static SkillIdentity skill_identity_from_dir_with_name(const std::filesystem::path& dir, std::string_view name,
                                                         const std::optional<SkillManifestDocument>& manifest);

 private:
  std::expected<SkillInfo, std::string> switch_skill(std::string_view name, bool disabled,
                                                     std::optional<std::string> reason) const;

  SkillPaths paths_;
};

}  // namespace ostrel::skills
