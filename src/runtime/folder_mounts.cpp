/*
 * Turns a session's stored folder mounts into views, merges chosen paths into a mount list, and
 * reads or replaces the list held in a `SessionStore`. A view is worked out from its mount and the
 * disk on each call, so availability is not stored with the mount. Changes pass through
 * `apply_session_folder_mounts_change`, which cleans the list, syncs the handles and persists the
 * state in one step before views are built from the result.
 */
#include "runtime/folder_mounts.hpp"

#include <map>
#include <set>
#include <system_error>

#include <fmt/core.h>

#include "infra/clock.hpp"
#include "infra/text/utf8.hpp"
#include "infra/files/path_status.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/session_access.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;

std::vector<SessionFolderMountView> views_of(const std::vector<SessionFolderMount>& mounts) {
  std::vector<SessionFolderMountView> views;
  views.reserve(mounts.size());
  for (const auto& mount : mounts) views.push_back(build_session_folder_mount_view(mount));
  return views;
}

}  // namespace

infra::OrderedJson folder_mount_view_to_json(const SessionFolderMountView& view) { return infra::write_json(view); }

infra::OrderedJson folder_mount_views_to_json(const std::vector<SessionFolderMountView>& views) {
  infra::OrderedJson list = infra::OrderedJson::array();
  for (const auto& view : views) list.push_back(folder_mount_view_to_json(view));
  return list;
}

// A current mount whose root is not in `paths` is dropped. With current roots /a and /b and paths
// "/b", "c", "/d", "/b", the merge holds the old mount of /b and a new one for /d: "c" is relative
// and the second "/b" is a repeat.
std::vector<SessionFolderMount> build_session_folder_mounts_from_paths(const std::vector<SessionFolderMount>& current,
                                                                       const std::vector<std::string>& paths) {
  // The pointers borrow from `current`, which must stay unchanged during the merge. If two mounts
  // share a root, `emplace` keeps the first.
  std::map<std::string, const SessionFolderMount*> by_root;
  std::set<std::string> used_ids;
  for (const auto& mount : current) {
    by_root.emplace(mount.root_path, &mount);
    // Ids of mounts about to be dropped are reserved too, so a new folder is not given the id of
    // one that just left the list.
    std::string slug = sanitize_folder_mount_slug(mount.mount_id);
    if (!slug.empty()) used_ids.insert(std::move(slug));
  }

  std::vector<SessionFolderMount> merged;
  std::set<std::string> seen;
  for (const auto& text : paths) {
    std::string_view trimmed = infra::trim_whitespace(text);
    if (trimmed.empty()) continue;
    fs::path expanded = expand_tilde_path(trimmed);
    if (!expanded.is_absolute()) continue;
    std::string root = infra::utf8_sanitize(expanded.native());
    // Duplicates are found after tilde expansion, so "~/x" and its full path count as one folder.
    // The comparison is of text only; the disk is not consulted.
    if (!seen.insert(root).second) continue;
    if (auto existing = by_root.find(root); existing != by_root.end()) {
      merged.push_back(*existing->second);
      continue;
    }
    SessionFolderMount mount;
    mount.label = folder_mount_label_from_path(expanded);
    mount.mount_id = build_unique_folder_mount_id(used_ids, mount.label);
    mount.root_path = root;
    mount.writable = true;
    mount.selected_at = infra::now_unix_millis();
    merged.push_back(std::move(mount));
  }
  return sanitize_session_folder_mounts(std::move(merged));
}

SessionFolderMountView build_session_folder_mount_view(const SessionFolderMount& mount) {
  SessionFolderMountView view;
  view.mount_id = mount.mount_id;
  view.handle = "@folder:" + std::string(infra::trim_whitespace(mount.mount_id));
  view.label = mount.label;
  view.root_path = mount.root_path;
  view.writable = mount.writable;
  view.selected_at = mount.selected_at;

  std::string_view root_text = infra::trim_whitespace(mount.root_path);
  fs::path root = expand_tilde_path(root_text);
  if (root_text.empty() || !root.is_absolute()) {
    view.missing_reason = "Folder path is not an absolute local directory.";
    return view;
  }
  // Checked only once the path is known to be absolute, since a relative one would be resolved
  // against the process's working directory.
  if (!infra::is_existing_dir(root)) {
    view.missing_reason = fmt::format("Folder is not available: {}", infra::utf8_sanitize(root.native()));
    return view;
  }
  view.available = true;
  return view;
}

std::vector<std::pair<std::string, std::string>> available_folder_mount_handles(
    const std::vector<SessionFolderMount>& mounts) {
  std::vector<std::pair<std::string, std::string>> handles;
  for (const auto& mount : mounts) {
    SessionFolderMountView view = build_session_folder_mount_view(mount);
    if (!view.available) continue;
    bool has_label = !infra::trim_whitespace(view.label).empty();
    // A blank label falls back to the root path, so the handle still has a readable name.
    handles.emplace_back(view.handle, has_label ? view.label : view.root_path);
  }
  return handles;
}

std::expected<std::vector<SessionFolderMountView>, std::string> apply_session_folder_mounts_change(
    SessionStore& store, const std::string& session_id, const FolderMountsChange& change) {
  auto changed = change_session_state(store, session_id, [&](SessionState& state) -> std::expected<void, std::string> {
    // `change` must return its own list: the state's mounts are replaced only after it returns.
    // The handles are synced next, before saving, so that they match the new mounts when the state
    // is persisted.
    state.folder_mounts = sanitize_session_folder_mounts(change(state.folder_mounts));
    sync_session_path_handles(state);
    return persist_session_runtime_state(state);
  });
  if (!changed) return std::unexpected(changed.error());
  return views_of(changed->folder_mounts);
}

std::expected<std::vector<SessionFolderMountView>, std::string> get_session_folder_mounts_impl(
    SessionStore& store, const std::string& session_id) {
  auto state = get_session_state(store, session_id);
  if (!state) return std::unexpected(state.error());
  return views_of(state->folder_mounts);
}

std::expected<std::vector<SessionFolderMountView>, std::string> set_session_folder_mounts_impl(
    SessionStore& store, const std::string& session_id, const std::vector<std::string>& keep_mount_ids) {
  // The result follows the order of `keep_mount_ids`, and unknown ids are ignored. With mounts a,
  // b, c and ids " c ", "a", "c", "x", the list becomes c, a. An empty id list unmounts
  // everything.
  return apply_session_folder_mounts_change(
      store, session_id, [&](const std::vector<SessionFolderMount>& current) {
        std::map<std::string, const SessionFolderMount*> by_id;
        for (const auto& mount : current) by_id.emplace(mount.mount_id, &mount);
        std::vector<SessionFolderMount> kept;
        std::set<std::string> listed;
        for (const auto& id : keep_mount_ids) {
          std::string trimmed(infra::trim_whitespace(id));
          if (trimmed.empty() || !listed.insert(trimmed).second) continue;
          if (auto found = by_id.find(trimmed); found != by_id.end()) kept.push_back(*found->second);
        }
        return kept;
      });
}

}  // namespace ostrel::runtime
