// Checking a staged package and describing it: which skill it holds, the
// name it would be installed under, its files, warnings and conflicts.
#include <fmt/format.h>

#include <system_error>

#include "infra/files/atomic_file.hpp"
#include "infra/files/path_status.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_identity.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_path_policy.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

}  // namespace

// Lists the files of a staged package as paths relative to `root`. Unlike
// collect_skill_archive_files_recursive it leaves nothing out: hidden files and byte code are
// listed too, so that they are counted and their paths checked. Anything but a file or folder
// fails the walk.
std::expected<void, std::string> SkillManager::collect_skill_files_recursive(const fs::path& root,
                                                                            const fs::path& folder,
                                                                            std::vector<fs::path>& files) {
  std::error_code error;
  fs::directory_iterator listing(folder, error);
  if (error) return std::unexpected(error.message());
  for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return std::unexpected(error.message());
    // Links are not followed, so a link reaches the last branch and is refused, even when it
    // points to a regular file.
    const fs::file_status status = fs::symlink_status(it->path(), error);
    if (error) return std::unexpected(error.message());
    if (fs::is_regular_file(status)) {
      files.push_back(it->path().lexically_relative(root));
    } else if (fs::is_directory(status)) {
      if (auto inner = collect_skill_files_recursive(root, it->path(), files); !inner) return inner;
    } else {
      return std::unexpected(fmt::format("SKILL_PACKAGE_PATH_FORBIDDEN: unsupported file type in extracted package ({})",
                                         it->path().string()));
    }
  }
  // An increment that fails also ends the loop, because the iterator then equals the end; this
  // test tells that apart from a finished folder.
  if (error) return std::unexpected(error.message());
  return {};
}

// Counts the staged files by the first part of their path. `scripts/run.py` is a script,
// `docs/scripts/run.py` only adds to file_count, and so does SKILL.md. Folders are not counted
// themselves, so an empty `scripts` folder leaves has_scripts false.
std::expected<SkillPackageFileSummary, std::string> SkillManager::summarize_extracted_package(const fs::path& skill_dir) {
  std::vector<fs::path> files;
  if (auto listed = collect_skill_files_recursive(skill_dir, skill_dir, files); !listed) {
    return std::unexpected(std::move(listed.error()));
  }
  SkillPackageFileSummary summary;
  summary.file_count = files.size();
  for (const fs::path& file : files) {
    const fs::path first = *file.begin();
    if (first == "scripts") ++summary.script_count;
    if (first == "references") ++summary.reference_count;
    if (first == "assets") ++summary.asset_count;
  }
  summary.has_scripts = summary.script_count > 0;
  summary.has_references = summary.reference_count > 0;
  summary.has_assets = summary.asset_count > 0;
  summary.has_manifest = infra::entry_exists(skill_dir / "skill.manifest.json");
  return summary;
}

// Lists what stands in the way of a name, without failing. A reserved name blocks the install; an
// existing user skill does not, because the caller may choose to replace it. Both can apply to one
// name. Without a user skills folder there is nothing to replace, so that conflict is left out.
std::vector<SkillPackageConflict> SkillManager::collect_skill_package_conflicts(std::string_view target_name) const {
  std::vector<SkillPackageConflict> conflicts;
  if (is_reserved_skill_name(target_name)) {
    conflicts.push_back(SkillPackageConflict{
        .kind = "OFFICIAL_NAME_RESERVED",
        .message = fmt::format("Official skill '{}' already exists and cannot be replaced by an imported package",
                               target_name),
        .blocking = true,
        .existing_source = "official"});
  }
  // Anything under this name counts, even a plain file; install_skill_package refuses that case
  // later, when it finds no folder there.
  if (paths_.user_skills_root && infra::entry_exists(*paths_.user_skills_root / fs::path(target_name))) {
    conflicts.push_back(SkillPackageConflict{
        .kind = "USER_SKILL_EXISTS",
        .message = fmt::format("User skill '{}' already exists and can be replaced during install", target_name),
        .blocking = false,
        .existing_source = "user"});
  }
  return conflicts;
}

// Checks a staged package step by step and builds its preview; the first failed check becomes the
// error. Conflicts are not errors but go into the preview. Nothing is written or removed here:
// after a failure prepare_skill_package removes the staging folder.
std::expected<PreparedSkillPackage, std::string> SkillManager::validate_staged_skill_package(
    const StagedSkillPackage& staged, const fs::path& package_path,
    const std::optional<std::string>& target_name) const {
  const fs::path& dir = staged.skill_dir;
  if (!infra::entry_exists(dir / "SKILL.md")) return std::unexpected("SKILL_VALIDATION_ERROR: SKILL.md is required");
  auto bytes = infra::read_file_bytes(dir / "SKILL.md");
  if (!bytes) return std::unexpected(std::generic_category().message(bytes.error()));
  // The manifest is read on its own first, so a broken one is reported ahead of problems with the
  // text or name in SKILL.md. It is loaded again below, once the skill's name is known.
  if (infra::entry_exists(dir / "skill.manifest.json")) {
    if (auto manifest = read_skill_manifest_file(dir / "skill.manifest.json"); !manifest) {
      return std::unexpected(std::move(manifest.error()));
    }
  }
  if (auto fault = infra::first_utf8_fault(*bytes)) return std::unexpected(infra::describe_utf8_fault(*fault));
  auto identity = extract_skill_identity_from_content(*bytes);
  if (!identity) return std::unexpected(std::move(identity.error()));
  const auto& [detected_name, description] = *identity;
  // The detected name must be valid even when target_name will replace it, because the markdown
  // and manifest checks below run under it.
  if (!is_valid_skill_name(detected_name)) {
    return std::unexpected(
        "INVALID_SKILL_NAME: imported SKILL.md frontmatter.name must use lowercase letters, numbers, '-' or '_'");
  }
  if (auto checked = validate_skill_markdown(detected_name, *bytes); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  auto manifest = load_skill_manifest_from_dir_with_name(dir, detected_name);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  const SkillIdentity skill_identity = skill_identity_from_dir_with_name(dir, detected_name, *manifest);

  // Three outcomes: the analysis itself failed, it found a blocking issue, or the result is empty
  // and the root is in order. An issue is returned as structured JSON text, so a caller can read
  // the repair kind and the suggested path from it.
  auto issue = analyze_blocking_root_package_issue(dir);
  if (!issue) return std::unexpected(std::move(issue.error()));
  if (*issue) return std::unexpected(structured_skill_package_issue_error(skill_package_issue_error_code(**issue), **issue));

  std::vector<fs::path> files;
  if (auto listed = collect_skill_files_recursive(dir, dir, files); !listed) {
    return std::unexpected(std::move(listed.error()));
  }
  // One forbidden path refuses the whole package. generic_string gives the path with forward
  // slashes, the form that is checked here.
  for (const fs::path& file : files) {
    if (auto allowed = validate_skill_relative_path_access(file.generic_string(), SkillPathAccessMode::Package);
        !allowed) {
      return std::unexpected(std::move(allowed.error()));
    }
  }
  // Warnings about the package root are passed on in the preview and do not affect can_install.
  auto warnings = build_noncanonical_package_root_warnings(dir);
  if (!warnings) return std::unexpected(std::move(warnings.error()));

  // A missing or blank target_name keeps the detected name; " my-notes " is trimmed to "my-notes"
  // and must then pass the same name check.
  std::string target = detected_name;
  if (target_name && !infra::is_all_whitespace(*target_name)) {
    target = std::string(infra::trim_whitespace(*target_name));
    if (!is_valid_skill_name(target)) {
      return std::unexpected("INVALID_SKILL_NAME: target_name must use lowercase letters, numbers, '-' or '_'");
    }
  }
  // Looked up for the final name, so choosing another target can avoid a conflict: with "notes"
  // installed and "notes-2" free, the target "notes-2" gives no USER_SKILL_EXISTS.
  std::vector<SkillPackageConflict> conflicts = collect_skill_package_conflicts(target);
  auto summary = summarize_extracted_package(dir);
  if (!summary) return std::unexpected(std::move(summary.error()));

  // Worked out before `conflicts` is moved into the preview. USER_SKILL_EXISTS alone leaves it
  // true, although the install then also needs replace_existing.
  const bool can_install = std::ranges::none_of(conflicts, &SkillPackageConflict::blocking);
  SkillPackagePreview preview{.package_path = infra::path_text(package_path),
                              .package_format = staged.package_format,
                              .detected_name = detected_name,
                              .effective_target_name = std::move(target),
                              .author = skill_identity.author,
                              .description = description,
                              .file_summary = *summary,
                              .warnings = std::move(*warnings),
                              .conflicts = std::move(conflicts),
                              .can_install = can_install};
  return PreparedSkillPackage{.preview = std::move(preview),
                              .skill_dir = staged.skill_dir,
                              .staging_dir = staged.staging_dir,
                              .detected_name = detected_name};
}

// Stages and validates in one step and settles who owns the staging folder: on success it passes
// to the caller with the result, on failure it is removed here. Callers therefore clean up only
// after success.
std::expected<PreparedSkillPackage, std::string> SkillManager::prepare_skill_package(
    const fs::path& package_path, const std::optional<std::string>& target_name) const {
  auto staged = stage_skill_package(package_path, "prepare");
  if (!staged) return std::unexpected(std::move(staged.error()));
  auto prepared = validate_staged_skill_package(*staged, package_path, target_name);
  if (!prepared) remove_dir_quietly(staged->staging_dir);
  return prepared;
}

// Runs the same preparation as an install and then drops the staged copy, so what a preview
// accepts has passed the checks an install begins with. Just the preview is returned, since the
// folders named in the prepared package are gone.
std::expected<SkillPackagePreview, std::string> SkillManager::preview_skill_package(
    const fs::path& package_path, const std::optional<std::string>& target_name) const {
  auto prepared = prepare_skill_package(package_path, target_name);
  if (!prepared) {
    // The log gets a shortened reason, while the caller receives the full text. Logging comes
    // first because the error is moved out on return.
    infra::log_event("WARN", "skill.package.preview.failed",
                     {{"package_path", infra::path_text(package_path)},
                      {"reason", infra::truncate_value(prepared.error(), 160)}});
    return std::unexpected(std::move(prepared.error()));
  }
  remove_dir_quietly(prepared->staging_dir);
  return std::move(prepared->preview);
}

}  // namespace ostrel::skills
