/*
 * Keeps copies of skill folders and uses them to undo changes: it snapshots a folder into the
 * history, lists and restores snapshots, and moves deleted skills to the trash. Restore and delete
 * first look the skill up among the discovered ones and refuse official skills, then change the
 * disk in an order that leaves a copy to go back to at each step. Names start with a UTC time
 * stamp, so sorting by name also sorts by age, and both retention and the choice of the latest
 * snapshot rely on that. Failures come back as text, except in snapshots, where they are logged
 * and the caller carries on.
 */
#include "skills/skill_history.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <system_error>
#include <vector>

#include "infra/files/path_status.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_manager.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

// For clean-up where an earlier result is what the caller must hear about: a failed removal is
// dropped, and a path that does not exist is no error.
void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// The folders in `dir` (links followed), entries that cannot be read left out.
std::vector<fs::path> folders_in(const fs::path& dir, std::error_code& error) {
  std::vector<fs::path> folders;
  fs::directory_iterator listing(dir, error);
  if (error) return folders;
  std::error_code entry_error;
  for (auto it = listing; it != fs::directory_iterator(); it.increment(entry_error)) {
    // A listing that fails midway keeps the folders found so far; only a failure to open `dir` is
    // reported through `error`.
    if (entry_error) break;
    if (infra::is_existing_dir(it->path())) folders.push_back(it->path());
  }
  return folders;
}

}  // namespace

std::string skill_folder_stamp(infra::SystemTime time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  // Fourteen digits for a four-digit year plus the terminator fit easily. Fractions of a second
  // are lost, so two calls within one second give the same stamp and free_stamped_path has to tell
  // them apart.
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &parts);
  return text;
}

std::uint64_t skill_folder_nanos(infra::SystemTime time) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  // A time before the epoch would wrap to a huge number in the unsigned type, hence 0.
  return nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos);
}

// For base "s__edit" and 5 nanoseconds the names tried are "s__edit", "s__edit__5",
// "s__edit__5_2", "s__edit__5_3" and so on. The path is only chosen here, not created, so the
// caller has to use it before another entry takes the name.
fs::path free_stamped_path(const fs::path& folder, const std::string& base, infra::SystemTime time) {
  fs::path path = folder / base;
  if (!infra::entry_exists(path)) return path;
  const std::string with_nanos = fmt::format("{}__{}", base, skill_folder_nanos(time));
  path = folder / with_nanos;
  for (int n = 2; infra::entry_exists(path); ++n) path = folder / fmt::format("{}_{}", with_nanos, n);
  return path;
}

std::string keep_backup_in_trash(const fs::path& trash_dir, const fs::path& backup, std::string_view name) {
  std::error_code error;
  fs::create_directories(trash_dir, error);
  if (error) return {};
  const infra::SystemTime time = infra::now();
  const fs::path kept = free_stamped_path(trash_dir, fmt::format("{}__{}", skill_folder_stamp(time), name), time);
  // A rename moves the whole folder or fails; on failure the backup stays where it was and the
  // empty text tells the user nothing about it.
  fs::rename(backup, kept, error);
  if (error) return {};
  return fmt::format(" (previous copy kept at '{}')", kept.string());
}

// Gives a path without creating the folder; copy_dir_recursive creates it when it fills it. The
// nanoseconds keep the folders of separate operations apart.
std::expected<fs::path, std::string> SkillManager::create_backup_dir(std::string_view label) {
  auto temp = infra::app_temp_dir();
  if (!temp) return std::unexpected(std::move(temp.error()));
  return *temp / fmt::format("ostrel_skill_backup_{}_{}", label, skill_folder_nanos(infra::now()));
}

// Merges into `target`: files of the same name are overwritten, but others already there stay, so
// a caller that wants an exact copy must start from an empty or absent target. It stops at the
// first error and leaves what was copied so far for the caller to remove.
std::expected<void, std::string> SkillManager::copy_dir_recursive(const fs::path& source, const fs::path& target) {
  std::error_code error;
  fs::create_directories(target, error);
  if (error) return std::unexpected(error.message());
  fs::directory_iterator listing(source, error);
  if (error) return std::unexpected(error.message());
  for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return std::unexpected(error.message());
    // The status of the entry itself, not of what it points to, so a symbolic link counts as
    // neither file nor folder and ends the copy with an error.
    const fs::file_status status = fs::symlink_status(it->path(), error);
    if (error) return std::unexpected(error.message());
    const fs::path to = target / it->path().filename();
    if (fs::is_regular_file(status)) {
      fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, error);
      if (error) return std::unexpected(error.message());
    } else if (fs::is_directory(status)) {
      if (auto copied = copy_dir_recursive(it->path(), to); !copied) return copied;
    } else {
      return std::unexpected(
          fmt::format("SKILL_UPDATE_FORBIDDEN: unsupported file type in skill directory ({})", it->path().string()));
    }
  }
  // A failed increment turns the iterator into the end iterator and leaves the loop, so the error
  // has to be looked at once more here. Without this a cut-off listing would pass for a full copy.
  if (error) return std::unexpected(error.message());
  return {};
}

void SkillManager::snapshot_skill_history(std::string_view name, const fs::path& dir, std::string_view reason) const {
  if (!paths_.history_dir) return;
  const fs::path history = *paths_.history_dir / fs::path(name);
  std::error_code error;
  fs::create_directories(history, error);
  if (error) {
    infra::log_args("WARN", "[skill] failed to prepare history dir for '{}': {}", name, error.message());
    return;
  }
  const infra::SystemTime time = infra::now();
  const fs::path snapshot = free_stamped_path(history, fmt::format("{}__{}", skill_folder_stamp(time), reason), time);
  if (auto copied = copy_dir_recursive(dir, snapshot); !copied) {
    infra::log_args("WARN", "[skill] failed to snapshot history for '{}': {}", name, copied.error());
    // A partial copy must not stay, as it would be listed as a snapshot and take one of the kept
    // places.
    remove_quietly(snapshot);
    return;
  }
  std::vector<fs::path> snapshots = folders_in(history, error);
  if (snapshots.size() <= kept_history_snapshots) return;
  std::ranges::sort(snapshots);
  // Oldest first after the sort, so with 13 snapshots the indices 0, 1 and 2 go and the newest ten
  // stay.
  for (std::size_t i = 0; i + kept_history_snapshots < snapshots.size(); ++i) remove_quietly(snapshots[i]);
}

std::expected<std::vector<SkillHistorySnapshot>, std::string> SkillManager::list_skill_history(
    std::string_view name) const {
  // The name becomes a path component below, so it is checked before the disk is touched.
  if (!is_valid_skill_name(name)) return std::unexpected("INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'");
  std::vector<SkillHistorySnapshot> snapshots;
  if (!paths_.history_dir) return snapshots;
  std::error_code error;
  // The listing error is not looked at: a skill without a history folder simply has no snapshots.
  for (const fs::path& folder : folders_in(*paths_.history_dir / fs::path(name), error)) {
    snapshots.push_back({infra::utf8_decode_lossy(folder.filename().string()), folder});
  }
  // Newest first; restore_skill_from_history takes the front element when no id is given.
  std::ranges::sort(snapshots, std::greater<>(), &SkillHistorySnapshot::snapshot_id);
  return snapshots;
}

std::expected<RestoredSkill, std::string> SkillManager::restore_skill_from_history(
    std::string_view name, const std::optional<std::string>& snapshot_id) const {
  const auto skills = discover_all_skills();
  const auto found = skills.find(std::string(name));
  if (found == skills.end()) return std::unexpected(fmt::format("SKILL_NOT_FOUND: '{}'", name));
  // A reference into `skills`, so that map has to outlive each use of `skill` and of `dir` below.
  const SkillInfo& skill = found->second;
  if (!skill.is_user_skill()) {
    return std::unexpected(fmt::format("SKILL_RESTORE_FORBIDDEN: '{}' is official and cannot be restored", name));
  }
  auto history = list_skill_history(name);
  if (!history) return std::unexpected(std::move(history.error()));
  const SkillHistorySnapshot* chosen = nullptr;
  // A blank id counts as no id and selects the newest snapshot.
  if (snapshot_id && !infra::is_all_whitespace(*snapshot_id)) {
    const std::string_view wanted = infra::trim_whitespace(*snapshot_id);
    for (const auto& snapshot : *history) {
      if (snapshot.snapshot_id == wanted) chosen = &snapshot;
    }
    if (!chosen) {
      return std::unexpected(fmt::format("SKILL_HISTORY_NOT_FOUND: no snapshot '{}' for '{}'", wanted, name));
    }
  } else {
    if (history->empty()) return std::unexpected(fmt::format("SKILL_HISTORY_EMPTY: no history snapshots for '{}'", name));
    chosen = &history->front();
  }

  // The chosen snapshot is copied out of the history before the
  // "pre-restore" snapshot's retention could remove it.
  auto chosen_copy = create_backup_dir(std::string(name) + "_restore");
  if (!chosen_copy) return std::unexpected(std::move(chosen_copy.error()));
  if (auto copied = copy_dir_recursive(chosen->path, *chosen_copy); !copied) {
    remove_quietly(*chosen_copy);
    return std::unexpected(std::move(copied.error()));
  }
  const std::string restored_id = chosen->snapshot_id;
  const fs::path& dir = skill.path;
  // This snapshot may fail with only a log line, so the rollback below relies on its own backup
  // instead.
  snapshot_skill_history(name, dir, "pre-restore");

  auto backup = create_backup_dir(name);
  if (!backup) {
    remove_quietly(*chosen_copy);
    return std::unexpected(std::move(backup.error()));
  }
  if (auto copied = copy_dir_recursive(dir, *backup); !copied) {
    remove_quietly(*chosen_copy);
    return std::unexpected(std::move(copied.error()));
  }
  std::error_code error;
  // The folder is removed whole because the copy merges; files absent from the snapshot would
  // otherwise survive the restore.
  fs::remove_all(dir, error);
  std::expected<void, std::string> replaced =
      error ? std::expected<void, std::string>(std::unexpected(error.message())) : copy_dir_recursive(*chosen_copy, dir);
  remove_quietly(*chosen_copy);
  if (replaced) {
    remove_quietly(*backup);
    return RestoredSkill{std::string(name), restored_id};
  }
  // Clears what a failed copy left behind, so that the rollback does not mix two states of the
  // skill.
  remove_quietly(dir);
  if (auto back = copy_dir_recursive(*backup, dir); !back) {
    // The backup may now be the only full copy of the skill, so it is moved to the trash rather
    // than removed.
    const std::string kept = paths_.trash_dir ? keep_backup_in_trash(*paths_.trash_dir, *backup, name) : std::string();
    return std::unexpected(fmt::format("SKILL_RESTORE_FAILED: restore failed and rollback failed: {} / {}{}",
                                       replaced.error(), back.error(), kept));
  }
  remove_quietly(*backup);
  return std::unexpected("SKILL_RESTORE_FAILED: " + replaced.error());
}

std::expected<DeletedUserSkill, std::string> SkillManager::delete_user_skill(std::string_view name) const {
  const auto skills = discover_all_skills();
  const auto found = skills.find(std::string(name));
  if (found == skills.end()) return std::unexpected(fmt::format("SKILL_NOT_FOUND: '{}'", name));
  const SkillInfo& skill = found->second;
  if (skill.system_capability) {
    return std::unexpected(
        fmt::format("SKILL_SYSTEM_CAPABILITY: '{}' is a system capability and is not user-visible", name));
  }
  if (!skill.is_user_skill()) {
    return std::unexpected(fmt::format("SKILL_DELETE_FORBIDDEN: '{}' is official and cannot be deleted", name));
  }
  if (!paths_.trash_dir) return std::unexpected("User skills trash directory unavailable");
  std::error_code error;
  fs::create_directories(*paths_.trash_dir, error);
  if (error) return std::unexpected(error.message());
  const infra::SystemTime time = infra::now();
  const fs::path trashed =
      free_stamped_path(*paths_.trash_dir, fmt::format("{}__{}", skill_folder_stamp(time), name), time);
  // The folder moves before the state is cleared, since a rename can be reversed: if clearing
  // fails, the same two paths are swapped to bring the skill back.
  fs::rename(skill.path, trashed, error);
  if (error) return std::unexpected(error.message());
  if (auto cleared = clear_skill_state(name); !cleared) {
    fs::rename(trashed, skill.path, error);
    if (error) {
      return std::unexpected(fmt::format("SKILL_DELETE_STATE_SYNC_FAILED: state update failed and rollback failed: {} / {}",
                                         cleared.error(), error.message()));
    }
    return std::unexpected(
        "SKILL_DELETE_STATE_SYNC_FAILED: state update failed and delete was rolled back: " + cleared.error());
  }
  return DeletedUserSkill{std::string(name), trashed};
}

}  // namespace ostrel::skills
