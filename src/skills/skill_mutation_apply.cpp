// Applying one change to a skill folder in place: removals, SKILL.md, the
// manifest, whole files, edits, then the check that the folder still holds
// the skill. The first failure ends it and nothing done before is undone:
// the callers keep a backup or remove the folder.
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_open.hpp"
#include "infra/files/path_status.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_content_store.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_path_policy.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

std::string os_error_text(int error) { return infra::open_error_text(error); }

// A link that leads out of the folder is refused in the open itself, so a
// link swapped in after the path was checked cannot lead a write outside.
std::string beneath_error_text(int error, std::string_view relative) {
  // EXDEV is the error that stands for a path leaving the folder, so it gets the coded refusal;
  // other errors keep their system text.
  if (error == EXDEV) {
    return fmt::format("SKILL_PATH_FORBIDDEN: path escapes skill root ({})", skill_path_slash_form(relative));
  }
  return os_error_text(error);
}

// Creates or truncates the file and writes `content` whole.
std::expected<void, std::string> write_skill_file(const fs::path& dir, const std::string& relative,
                                                  std::string_view content, bool create_parents) {
  // Only the files[] writes ask for parent folders. SKILL.md and the manifest lie directly in the
  // skill folder, and an edit needs a file that is already there.
  if (create_parents) {
    auto parent = infra::open_parent_beneath(dir, relative, true, true);
    if (!parent) return std::unexpected(beneath_error_text(parent.error(), relative));
  }
  // O_TRUNC empties an existing file at the open, so whatever the caller needs from the old
  // content must be read before this call. The mode 0600 counts only when the file is created; an
  // existing file keeps its own.
  auto fd = infra::open_file_beneath(dir, relative, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!fd) return std::unexpected(beneath_error_text(fd.error(), relative));
  // One write may take fewer bytes than asked, so the loop drops what was written and goes on with
  // the rest. Empty content skips the loop and leaves an empty file.
  while (!content.empty()) {
    const ssize_t wrote = ::write(fd->get(), content.data(), content.size());
    if (wrote < 0) {
      // A signal arrived before anything was written; the same bytes are tried again.
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    content.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

// The file as UTF-8 text, read beneath the folder.
std::expected<std::string, std::string> read_skill_text(const fs::path& dir, const std::string& relative) {
  struct stat status {};
  auto fd = infra::open_file_beneath(dir, relative, O_RDONLY, 0, &status);
  if (!fd) return std::unexpected(beneath_error_text(fd.error(), relative));
  auto bytes = infra::read_fd_bytes(fd->get(), infra::kDefaultReadMaxBytes, &status);
  if (!bytes) return std::unexpected(os_error_text(bytes.error()));
  // Edits and character counts work on text, so other bytes are refused here rather than altered.
  if (!infra::is_valid_utf8(*bytes)) return std::unexpected("stream did not contain valid UTF-8");
  return std::move(*bytes);
}

std::expected<void, std::string> remove_skill_path(const fs::path& target) {
  std::error_code error;
  // The status is that of the link itself, not of its target. A link to a folder therefore goes to
  // the plain remove below, which deletes the link and leaves the target's content alone.
  const fs::file_status status = fs::symlink_status(target, error);
  if (error) return std::unexpected(error.message());
  if (fs::is_directory(status)) {
    fs::remove_all(target, error);
  } else {
    fs::remove(target, error);
  }
  if (error) return std::unexpected(error.message());
  return {};
}

// Refuses a SKILL.md that looks like a fragment over a whole file: one that
// drops the current front matter, or is less than half as long. A current
// file that is blank or cannot be read guards nothing.
std::expected<void, std::string> guard_destructive_overwrite(const fs::path& dir, std::string_view next) {
  auto current = read_skill_text(dir, "SKILL.md");
  // This is also what lets a folder without a SKILL.md receive its first one.
  if (!current || infra::is_all_whitespace(*current)) return {};
  const bool current_has_front_matter = skill_md_frontmatter_regex().search(*current);
  // The check runs one way only: a current file without front matter does not make the new one
  // need it here. The validation at the end of the change still asks for it.
  if (current_has_front_matter && !skill_md_frontmatter_regex().search(next)) {
    return std::unexpected(
        "SKILL_DESTRUCTIVE_OVERWRITE: new SKILL.md drops the YAML frontmatter that the current file has. This looks "
        "like a partial fragment overwriting the full file. Provide the complete SKILL.md (frontmatter + body), or use "
        "edits[] with op=append/replace/append_to_section to change part of it.");
  }
  // Both sides are trimmed and counted in characters, so padding with blank lines does not make a
  // fragment look longer.
  const std::size_t next_chars = infra::utf8_char_count(infra::trim_whitespace(next));
  const std::size_t current_chars = infra::utf8_char_count(infra::trim_whitespace(*current));
  // Exactly half passes: over a current file of 1000 characters, 499 are refused and 500 are
  // accepted.
  if (next_chars * 2 < current_chars) {
    return std::unexpected(fmt::format(
        "SKILL_DESTRUCTIVE_OVERWRITE: new SKILL.md ({} chars) is less than half the current file ({} chars), which "
        "usually means a fragment is overwriting the whole file. Provide the complete SKILL.md, or use edits[] "
        "(op=append / append_to_section) to add content without rewriting the file.",
        next_chars, current_chars));
  }
  return {};
}

// The folder's manifest, normalised for the folder's own name (empty when
// that is not UTF-8).
std::expected<std::optional<SkillManifestDocument>, std::string> load_folder_manifest(const fs::path& dir) {
  const std::string folder_name = dir.filename().string();
  return SkillManager::load_skill_manifest_from_dir_with_name(dir,
                                                              infra::is_valid_utf8(folder_name) ? folder_name : "");
}

void sort_unique(std::vector<std::string>& paths) {
  std::ranges::sort(paths);
  // unique drops only neighbouring repeats, so the sort must come first.
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

}  // namespace

// The order is fixed: removals, SKILL.md, manifest, whole files, edits, then the checks. Each step
// works on the folder as the steps before it left it, so an edit can change a file that files[] of
// the same request has just created.
std::expected<SkillMutationResult, std::string> SkillManager::apply_mutation_in_place(
    std::string_view name, const fs::path& dir, const SkillMutationRequest& request,
    const std::optional<std::string>& fallback_skill_md, std::vector<std::string> warnings,
    const SkillMutationProgress& progress) {
  SkillMutationResult result;

  // Paths are resolved and removed one at a time, so a forbidden second path is refused after the
  // first is already gone.
  for (const std::string& raw : request.remove_paths) {
    auto relative = resolve_mutation_path(dir, raw, true);
    if (!relative) return std::unexpected(std::move(relative.error()));
    const fs::path target = dir / *relative;
    // A path that is not there is no error, and it does not appear in removed_paths. Naming the
    // same path twice is harmless for the same reason.
    if (!infra::path_exists(target)) continue;
    if (auto removed = remove_skill_path(target); !removed) return std::unexpected(std::move(removed.error()));
    result.removed_paths.push_back(skill_path_slash_form(*relative));
  }

  // Planned after the removals, so the test for a present SKILL.md sees what they left. Planning
  // also resolves the path of every file and edit, so a forbidden one ends the change before the
  // first write.
  auto planned = planned_write_paths_for_mutation(dir, request, fallback_skill_md.has_value());
  if (!planned) return std::unexpected(std::move(planned.error()));
  auto report = [&](SkillMutationStage stage, std::optional<std::size_t> index = std::nullopt,
                    std::optional<std::string> current_path = std::nullopt,
                    std::optional<SkillMutationValidation> validation = std::nullopt) {
    // Calling an empty std::function would throw, so without a callback nothing is reported.
    if (!progress) return;
    progress(SkillMutationProgressUpdate{.index = index,
                                         .total = planned->size(),
                                         .planned_paths = *planned,
                                         .current_path = std::move(current_path),
                                         .validation = std::move(validation),
                                         .stage = stage});
  };
  report(SkillMutationStage::prepare_write);

  // Counts the write steps for the reports. With a new SKILL.md, a new manifest and one file the
  // indexes are 1, 2 and 3; without a SKILL.md write the manifest is step 1.
  std::size_t step = 0;
  if (request.skill_md) {
    report(SkillMutationStage::writing, 1, "SKILL.md");
    // Must run before the write, which truncates the file the guard compares with.
    if (auto guarded = guard_destructive_overwrite(dir, *request.skill_md); !guarded) {
      return std::unexpected(std::move(guarded.error()));
    }
    if (auto wrote = write_skill_file(dir, "SKILL.md", *request.skill_md, false); !wrote) {
      return std::unexpected(std::move(wrote.error()));
    }
    result.changed_paths.emplace_back("SKILL.md");
    step = 1;
  } else if (fallback_skill_md && !infra::path_exists(dir / "SKILL.md")) {
    // The fallback is used only when the request brings no SKILL.md and the folder has none, so
    // there is nothing for the overwrite guard to compare.
    report(SkillMutationStage::writing, 1, "SKILL.md");
    if (auto wrote = write_skill_file(dir, "SKILL.md", *fallback_skill_md, false); !wrote) {
      return std::unexpected(std::move(wrote.error()));
    }
    result.changed_paths.emplace_back("SKILL.md");
    step = 1;
  }

  if (request.skill_manifest) {
    // Normalised before the file is opened, so a refused manifest leaves the old file as it was.
    // What is written is the normalised form, not the request's own.
    auto normalized = normalize_skill_manifest(name, *request.skill_manifest);
    if (!normalized) return std::unexpected(std::move(normalized.error()));
    report(SkillMutationStage::writing, ++step, "skill.manifest.json");
    if (auto wrote = write_skill_file(dir, "skill.manifest.json", normalized->write_pretty_json(), false); !wrote) {
      return std::unexpected(std::move(wrote.error()));
    }
    result.changed_paths.emplace_back("skill.manifest.json");
    result.skill_manifest = std::move(*normalized);
  } else if (infra::path_exists(dir / "skill.manifest.json")) {
    // Without a new manifest the result reports the one on disk. One that cannot be loaded ends
    // the change here, before files and edits.
    auto loaded = load_folder_manifest(dir);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    result.skill_manifest = std::move(*loaded);
  }

  for (const SkillFilePatch& file : request.files) {
    // Resolved again although the plan already did it: earlier writes may have changed the folder
    // since.
    auto relative = resolve_mutation_path(dir, file.path, false);
    if (!relative) return std::unexpected(std::move(relative.error()));
    const std::string shown = skill_path_slash_form(*relative);
    report(SkillMutationStage::writing, ++step, shown);
    if (auto wrote = write_skill_file(dir, *relative, file.content, true); !wrote) {
      return std::unexpected(std::move(wrote.error()));
    }
    result.changed_paths.push_back(shown);
  }

  bool manifest_edited = false;
  for (const SkillEdit& edit : request.edits) {
    auto relative = resolve_edit_path(dir, edit.path);
    if (!relative) return std::unexpected(std::move(relative.error()));
    const std::string shown = skill_path_slash_form(*relative);
    if (!infra::is_existing_file(dir / *relative)) {
      return std::unexpected(
          fmt::format("SKILL_EDIT_TARGET_MISSING: '{}' does not exist; use files[] to create it", shown));
    }
    // Read from disk for each edit, so two edits of one file build on each other in request order.
    auto current = read_skill_text(dir, *relative);
    if (!current) return std::unexpected(fmt::format("SKILL_EDIT_READ_FAILED: '{}': {}", shown, current.error()));
    // The new text is complete in memory before the write truncates the file, so a refused edit
    // leaves that file untouched.
    auto edited = apply_skill_edit(*current, edit, shown);
    if (!edited) return std::unexpected(std::move(edited.error()));
    if (auto wrote = write_skill_file(dir, *relative, *edited, false); !wrote) {
      return std::unexpected(fmt::format("SKILL_EDIT_WRITE_FAILED: '{}': {}", shown, wrote.error()));
    }
    report(SkillMutationStage::writing, ++step, shown);
    result.changed_paths.push_back(shown);
    // Once set, the flag stays set through later edits of other files, and the manifest is loaded
    // once after the last edit.
    manifest_edited = manifest_edited || shown == "skill.manifest.json";
  }
  // An edit of the manifest file changes what the result must report.
  if (manifest_edited) {
    auto loaded = load_folder_manifest(dir);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    result.skill_manifest = std::move(*loaded);
  }

  if (!infra::path_exists(dir / "SKILL.md")) return std::unexpected("SKILL_VALIDATION_ERROR: SKILL.md is required");
  report(SkillMutationStage::validating);
  // The text is read back from the folder instead of taken from the request, so the checks cover
  // the fallback, the edits and a SKILL.md that this change did not touch.
  auto bytes = SkillContentStore::read_file_with_manifest(dir, "SKILL.md");
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (auto fault = infra::first_utf8_fault(*bytes)) return std::unexpected(infra::describe_utf8_fault(*fault));
  auto validation = validate_skill_markdown(name, *bytes);
  if (!validation) return std::unexpected(std::move(validation.error()));
  // Runs after all removals and writes, so it also catches a SKILL.md that still mentions a file
  // this request removed.
  if (auto complete = validate_skill_artifact_completeness(dir, *bytes); !complete) {
    return std::unexpected(std::move(complete.error()));
  }
  // The validation is copied into this report, because the result takes the original by move
  // further down.
  report(SkillMutationStage::validating, std::nullopt, std::nullopt, *validation);

  // A file both written and edited, or edited twice, was recorded each time; it is listed once
  // from here on.
  sort_unique(result.changed_paths);
  sort_unique(result.removed_paths);
  result.validation = std::move(*validation);
  // Only the path is built here; the folder is not created.
  result.asset_upload_dir = dir / "assets";
  result.warnings = std::move(warnings);
  return result;
}

}  // namespace ostrel::skills
