// Install: the package staged and checked, renamed inside the staged copy
// when it goes in under another name, checked again, and moved into the user
// skills folder in place of a skill of that name, which waits in a backup
// until the skills state file is up to date.
#include "skills/skill_package_install.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <system_error>

#include "infra/files/beside_target_temps.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/path_status.hpp"
#include "infra/log/log.hpp"
#include "infra/text/text_lines.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_content_store.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_manifest_normalization.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

// Overwrites the file in place, without a temporary file, so a failure can leave it cut short.
// That suits its use on the staged copy, which install_skill_package throws away after a failure.
// The mode 0600 applies only when the file is created here.
std::expected<void, std::string> write_whole(const fs::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::generic_category().message(errno));
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    // A signal arrived before any byte was written; the same text is tried again.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      // close may change errno, so the code is kept first.
      const int error = errno;
      ::close(fd);
      return std::unexpected(std::generic_category().message(error));
    }
    // write may take fewer bytes than offered: if 4 of 10 are written, the next round offers the
    // remaining 6.
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  ::close(fd);
  return {};
}

// Reads a whole file and refuses it when its bytes are not valid UTF-8, with the first fault
// described in the error.
std::expected<std::string, std::string> read_utf8(const fs::path& path) {
  auto bytes = infra::read_file_bytes(path);
  if (!bytes) return std::unexpected(std::generic_category().message(bytes.error()));
  if (auto fault = infra::first_utf8_fault(*bytes)) return std::unexpected(infra::describe_utf8_fault(*fault));
  return std::move(*bytes);
}

// The staged copy under the name it is installed as: front matter and manifest.
std::expected<void, std::string> rename_staged_skill(const fs::path& skill_dir, std::string_view detected,
                                                     std::string_view target) {
  // The manifest is loaded under the detected name, and before the first write, so a manifest that
  // cannot be loaded leaves SKILL.md as it was.
  auto manifest = SkillManager::load_skill_manifest_from_dir_with_name(skill_dir, detected);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  auto text = read_utf8(skill_dir / "SKILL.md");
  if (!text) return std::unexpected(std::move(text.error()));
  auto renamed = SkillManager::rewrite_frontmatter_name(*text, target);
  if (!renamed) return std::unexpected(std::move(renamed.error()));
  // From here a failure leaves the copy half renamed. Nothing is undone, because
  // install_skill_package then removes the whole staging folder.
  if (auto wrote = write_whole(skill_dir / "SKILL.md", *renamed); !wrote) return wrote;
  // When loading gave no manifest, none is written; the name then stands in the front matter
  // alone.
  if (*manifest) {
    // The loaded manifest carries the detected name; it is renamed with the skill.
    (*manifest)->name = std::string(target);
    auto normalized = SkillManager::normalize_skill_manifest(target, **manifest);
    if (!normalized) return std::unexpected(std::move(normalized.error()));
    if (auto wrote = write_whole(skill_dir / "skill.manifest.json", normalized->write_pretty_json()); !wrote) {
      return wrote;
    }
  }
  return {};
}

// Checks the staged copy under its final name, whether or not it was renamed. SKILL.md is read
// through the content store together with the manifest, and its bytes must be valid UTF-8 before
// they are validated as markdown.
std::expected<void, std::string> check_staged_skill(const fs::path& skill_dir, std::string_view target) {
  auto manifest = SkillManager::load_skill_manifest_from_dir_with_name(skill_dir, target);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  auto bytes = SkillContentStore::read_file(skill_dir, *manifest, "SKILL.md");
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (auto fault = infra::first_utf8_fault(*bytes)) return std::unexpected(infra::describe_utf8_fault(*fault));
  if (auto checked = SkillManager::validate_skill_markdown(target, *bytes); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return {};
}

}  // namespace

// Moves a folder by rename and, where that fails, by copying and then deleting the source. The
// fallback replaces what is at `target`, so callers must have saved anything there that they still
// need.
std::expected<void, std::string> SkillManager::move_dir_with_fallback(const fs::path& source, const fs::path& target) {
  std::error_code error;
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), error);
    if (error) return std::unexpected(error.message());
  }
  // A rename fails between two file systems, and also onto a folder that has entries; an empty
  // target folder is accepted on POSIX systems.
  fs::rename(source, target, error);
  if (!error) return {};
  // `error` is reused by the calls below, so the reason is kept now for the combined message.
  const std::string renamed = error.message();
  // The old target goes first, so that the copy does not mix with files already there.
  if (infra::path_exists(target)) {
    fs::remove_all(target, error);
    if (error) return std::unexpected(error.message());
  }
  if (auto copied = copy_dir_recursive(source, target); !copied) {
    return std::unexpected(fmt::format("SKILL_PACKAGE_INSTALL_MOVE_FAILED: rename failed ({}), copy fallback failed ({})",
                                       renamed, copied.error()));
  }
  // The source is deleted only after a complete copy, so a failed copy leaves it whole. If the
  // deletion fails, an error is returned although the target is complete: an error does not mean
  // that the target is missing.
  fs::remove_all(source, error);
  if (error) {
    return std::unexpected(fmt::format(
        "SKILL_PACKAGE_INSTALL_MOVE_FAILED: copied into destination but failed to remove staging dir: {}",
        error.message()));
  }
  return {};
}

// Stages and validates the package, settles conflicts, renames and rechecks the staged copy, and
// only then touches the user skills folder. There the previous skill moves to a backup, the new
// one moves in, and the state file is updated; the backup is dropped last, so both of these steps
// can still be undone.
std::expected<InstalledSkillPackage, std::string> SkillManager::install_skill_package(
    const fs::path& package_path, const std::optional<std::string>& target_name, bool replace_existing) const {
  if (!paths_.user_skills_root) return std::unexpected("User skills directory unavailable");
  auto prepared = prepare_skill_package(package_path, target_name);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  const fs::path staging = prepared->staging_dir;
  // From here on the staging folder belongs to this call, so each failure goes through this
  // function, which removes it. Failures inside prepare_skill_package have cleaned up already.
  auto fail = [&](std::string text) -> std::expected<InstalledSkillPackage, std::string> {
    remove_dir_quietly(staging);
    return std::unexpected(std::move(text));
  };
  const SkillPackagePreview preview = prepared->preview;
  const std::string target = preview.effective_target_name;

  // Blocking conflicts are collected and reported together, and replace_existing does not lift
  // them.
  std::vector<std::string> blocking;
  for (const auto& conflict : preview.conflicts) {
    if (conflict.blocking) blocking.push_back(conflict.message);
  }
  if (!blocking.empty()) return fail("SKILL_PACKAGE_INSTALL_BLOCKED: " + infra::join_texts(blocking, " | "));
  // Conflicts were looked up for the effective target name. A package detected as "notes" but
  // installed as "notes-2" needs replace_existing only if "notes-2" exists.
  const bool user_skill_exists = std::ranges::any_of(
      preview.conflicts, [](const SkillPackageConflict& conflict) { return conflict.kind == "USER_SKILL_EXISTS"; });
  if (user_skill_exists && !replace_existing) {
    return fail(fmt::format("SKILL_ALREADY_EXISTS: '{}' (set replace_existing=true to overwrite the user skill)", target));
  }

  const fs::path& skill_dir = prepared->skill_dir;
  if (target != prepared->detected_name) {
    if (auto renamed = rename_staged_skill(skill_dir, prepared->detected_name, target); !renamed) {
      return fail(std::move(renamed.error()));
    }
  }
  if (auto checked = check_staged_skill(skill_dir, target); !checked) return fail(std::move(checked.error()));

  // The target passed is_valid_skill_name during validation, whether it was detected or requested,
  // before it becomes a folder name here.
  const fs::path dir = *paths_.user_skills_root / fs::path(target);
  // A plain file under this name is refused even with replace_existing, since only a skill folder
  // may be replaced.
  if (infra::entry_exists(dir) && !infra::is_existing_dir(dir)) {
    return fail(fmt::format("SKILL_INSTALL_FORBIDDEN: target path '{}' exists and is not a directory", dir.string()));
  }
  std::optional<fs::path> backup;
  if (infra::entry_exists(dir)) {
    auto made = create_backup_dir("install_" + target);
    if (!made) return fail(std::move(made.error()));
    if (auto moved = move_dir_with_fallback(dir, *made); !moved) return fail(std::move(moved.error()));
    // Set only after the move succeeded, so put_back acts only on a previous skill that has fully
    // left its place.
    backup = std::move(*made);
  }
  // A previous skill that cannot be put back is kept in the trash, where the
  // start-up clean-up of temporary folders does not reach it.
  auto put_back = [&]() -> std::string {
    // The result is text to add to the error: empty without a backup or once the backup is back in
    // place, otherwise, given a trash folder, what keep_backup_in_trash returns.
    if (!backup) return {};
    if (move_dir_with_fallback(*backup, dir)) return {};
    return paths_.trash_dir ? keep_backup_in_trash(*paths_.trash_dir, *backup, target) : std::string();
  };
  // If a failed move left part of the new skill behind, put_back clears it: its rename fails on
  // the filled folder, and the fallback removes that folder before copying the backup in.
  if (auto moved = move_dir_with_fallback(skill_dir, dir); !moved) {
    const std::string kept = put_back();
    return fail(moved.error() + kept);
  }
  // Installing enables the skill: one that was disabled before being replaced is active
  // afterwards.
  if (auto recorded = set_disabled_state(target, false, std::nullopt); !recorded) {
    std::error_code error;
    // The new skill is removed first, so the backup can go back by a plain rename.
    fs::remove_all(dir, error);
    const std::string kept = put_back();
    return fail("SKILL_INSTALL_STATE_SYNC_FAILED: " + recorded.error() + kept);
  }
  // The install now stands. Clearing up ignores failures, so a leftover temporary folder does not
  // turn success into an error.
  if (backup) remove_dir_quietly(*backup);
  remove_dir_quietly(staging);
  if (is_managed_repaired_package_path(package_path)) {
    infra::log_event("INFO", "skill.package.install.after_repair.succeeded",
                     {{"package_path", infra::path_text(package_path)}, {"skill", target}});
  }
  // The preview was made before the move, so after a replacement it still lists USER_SKILL_EXISTS.
  return InstalledSkillPackage{.preview = preview,
                               .skill = target,
                               .source = "user",
                               .status = "active",
                               .path = infra::path_text(dir),
                               .replaced_existing = user_skill_exists && replace_existing};
}

// Packs a folder so that it can take the same path as a package file. On success the caller owns
// `temp_dir` and must remove it; on failure it is already gone.
std::expected<PackedSkillSource, std::string> SkillManager::package_skill_source_dir(const fs::path& source,
                                                                                     std::string_view purpose) {
  std::error_code error;
  // status follows links, so `source` itself may be a link to a folder, while links inside it are
  // refused by the archive writer unless their names are left out.
  const fs::file_status status = fs::status(source, error);
  if (error || !fs::exists(status)) {
    return std::unexpected(fmt::format("SKILL_SOURCE_DIR_NOT_FOUND: {}", infra::path_text(source)));
  }
  if (!fs::is_directory(status)) {
    return std::unexpected(
        fmt::format("SKILL_SOURCE_DIR_INVALID: '{}' must resolve to a directory", infra::path_text(source)));
  }
  auto temp = create_temp_skill_package_dir(purpose);
  if (!temp) return std::unexpected(std::move(temp.error()));
  const fs::path archive = *temp / "staged-source.zip";
  // Without a root name SKILL.md lands at the top of the archive.
  if (auto written = write_skill_package_archive(archive, source, std::nullopt); !written) {
    remove_dir_quietly(*temp);
    return std::unexpected(std::move(written.error()));
  }
  return PackedSkillSource{archive, *temp};
}

// Installs from a folder by packing it first, so the package checks apply, and hidden files and
// byte code are not installed. The source folder is only read.
std::expected<InstalledSkillPackage, std::string> SkillManager::install_skill_source_dir(
    const fs::path& source, const std::optional<std::string>& target_name, bool replace_existing) const {
  auto packed = package_skill_source_dir(source, "install_dir");
  if (!packed) return std::unexpected(std::move(packed.error()));
  auto installed = install_skill_package(packed->archive, target_name, replace_existing);
  // The temporary archive is removed before the result is looked at, so success and failure both
  // clear it.
  remove_dir_quietly(packed->temp_dir);
  if (installed) {
    // The preview describes the temporary archive, which is gone by now; the caller gets the
    // folder it passed in.
    installed->preview.package_path = infra::path_text(source);
    installed->preview.package_format = "directory";
  }
  return installed;
}

// Previews the result of install_skill_source_dir through the same packing, without touching the
// user skills folder. Path and format are likewise replaced by those of the source folder.
std::expected<SkillPackagePreview, std::string> SkillManager::preview_skill_source_dir(
    const fs::path& source, const std::optional<std::string>& target_name) const {
  auto packed = package_skill_source_dir(source, "preview_dir");
  if (!packed) return std::unexpected(std::move(packed.error()));
  auto preview = preview_skill_package(packed->archive, target_name);
  remove_dir_quietly(packed->temp_dir);
  if (preview) {
    preview->package_path = infra::path_text(source);
    preview->package_format = "directory";
  }
  return preview;
}

// Edits the manifest fields given as arguments; an absent argument leaves its field to the loaded
// manifest. The new text is normalized in full before the file is touched, so a refused edit
// changes nothing on disk.
std::expected<SkillInfo, std::string> SkillManager::modify_skill_metadata(std::string_view name,
                                                                          const std::optional<std::string>& alias,
                                                                          const std::optional<std::string>& author,
                                                                          const std::optional<std::string>& description) const {
  auto skill = get_user_visible_skill_info(name);
  if (!skill) return std::unexpected(std::move(skill.error()));
  const std::string forbidden = fmt::format("SKILL_MODIFY_FORBIDDEN: '{}' is official and cannot be modified", name);
  // A system skill takes no edit at all; a hub skill takes an alias only.
  const bool system_skill = paths_.system_skills_dir && infra::path_starts_with(skill->path, *paths_.system_skills_dir);
  if (system_skill || ((author || description) && !skill->is_user_skill())) return std::unexpected(forbidden);

  auto loaded = load_skill_manifest_from_dir_with_name(skill->path, name);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  // A skill without a manifest starts from an empty document, and this edit creates its
  // skill.manifest.json.
  SkillManifestDocument manifest = *loaded ? std::move(**loaded) : SkillManifestDocument{};
  manifest.name = std::string(name);
  if (alias) {
    const std::string wanted = normalize_manifest_public_string(alias);
    if (auto valid = validate_skill_alias(wanted); !valid) return std::unexpected(std::move(valid.error()));
    // An empty alias is stored without the comparison, since several skills may have no alias.
    if (!wanted.empty()) {
      // Another skill's broken manifest is that skill's own diagnostic, not
      // this edit's failure: it declares no alias anyone can resolve.
      for (const auto& [other_name, other] : discover_all_skills()) {
        // The skill's own current alias is no conflict, so setting the same alias again works.
        if (other_name == name) continue;
        auto other_manifest = load_skill_manifest_from_dir_with_name(other.path, other_name);
        if (other_manifest && *other_manifest && (*other_manifest)->alias == wanted) {
          return std::unexpected(fmt::format("SKILL_ALIAS_AMBIGUOUS: '{}'", wanted));
        }
      }
    }
    manifest.alias = wanted;
  }
  if (author) manifest.author = normalize_manifest_public_string(author);
  if (description) manifest.description = trim_optional_manifest_string(description);
  auto normalized = normalize_skill_manifest(name, manifest);
  if (!normalized) return std::unexpected(std::move(normalized.error()));
  const std::string text = normalized->write_pretty_json();

  const fs::path path = skill->path / "skill.manifest.json";
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return std::unexpected(error.message());
  // The text goes to a temporary file that is then renamed over the manifest, so a reader finds
  // the old or the new manifest, not a half-written one.
  const infra::BesideTargetTemp temp_file(path);
  const fs::path& temp = temp_file.path();
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(std::generic_category().message(errno));
  // The code comes in as an argument, so errno is read before close and remove can change it.
  auto failed = [&](int code) -> std::expected<SkillInfo, std::string> {
    ::close(fd);
    std::error_code ignored;
    fs::remove(temp, ignored);
    return std::unexpected(std::generic_category().message(code));
  };
  for (std::string_view rest = text; !rest.empty();) {
    const ssize_t wrote = ::write(fd, rest.data(), rest.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return failed(errno);
    rest.remove_prefix(static_cast<std::size_t>(wrote));
  }
  // The data must be on disk before the rename; otherwise a crash could leave the new name on an
  // empty or partial file.
  if (::fsync(fd) != 0) return failed(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return failed(errno);
  ::close(fd);
  // The skill is looked up again, so the caller gets its information as it stands after the edit.
  auto refreshed = get_skill_info(name);
  if (!refreshed) return std::unexpected(fmt::format("SKILL_NOT_FOUND: '{}'", name));
  return *refreshed;
}

// Compares paths as text, without asking the disk. Normalizing first matters:
// `<repairs>/../other.skill` becomes a path outside the repairs folder and does not count. Without
// a repairs folder the answer is false.
bool SkillManager::is_managed_repaired_package_path(const fs::path& path) {
  auto repairs = infra::skill_package_repairs_dir();
  if (!repairs) return false;
  return infra::path_starts_with(path.lexically_normal(), repairs->lexically_normal());
}

}  // namespace ostrel::skills
