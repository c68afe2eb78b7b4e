#pragma once
// The folders a session has mounted: the view the interface shows, the merge
// of picked folders into the list, the handles the turn preparation lists,
// and the commands that read and change the list.
//
// A change of the list is applied to the stored state under the session
// map's lock (and saved while it is held), never through a copy written back
// later, so it neither undoes nor is undone by a turn that stores its own copy.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_store.hpp"
#include "runtime/session_records.hpp"

namespace ostrel::runtime {

struct SessionFolderMountView {
  std::string mount_id;
  std::string handle;  // "@folder:" and the trimmed id
  std::string label;
  std::string root_path;
  bool writable = true;
  std::uint64_t selected_at = 0;
  bool available = false;  // the expanded root is an existing folder
  std::optional<std::string> missing_reason;

  bool operator==(const SessionFolderMountView&) const = default;

  static constexpr infra::RecordForm form{.name = "SessionFolderMountView"};
  static void describe(auto& f, auto& r) {
    f.required("mount_id", r.mount_id);
    f.required("handle", r.handle);
    f.required("label", r.label);
    f.required("root_path", r.root_path);
    f.required("writable", r.writable);
    f.required("selected_at", r.selected_at);
    f.required("available", r.available);
    f.nullable("missing_reason", r.missing_reason);
  }
};

infra::OrderedJson folder_mount_view_to_json(const SessionFolderMountView& view);
infra::OrderedJson folder_mount_views_to_json(const std::vector<SessionFolderMountView>& views);

// The current mounts in the order of `paths` (the current roots first, then
// the picked ones): existing roots keep their mount, new ones get one.
std::vector<SessionFolderMount> build_session_folder_mounts_from_paths(
    const std::vector<SessionFolderMount>& current, const std::vector<std::string>& paths);

SessionFolderMountView build_session_folder_mount_view(const SessionFolderMount& mount);

// (handle, display name) of every mount whose folder exists, in list order.
std::vector<std::pair<std::string, std::string>> available_folder_mount_handles(
    const std::vector<SessionFolderMount>& mounts);

// Replaces the stored session's mounts by `change(current mounts)` (cleaned),
// republishes its handles and saves its runtime file, all under the session
// map's lock. A failed save leaves the stored state as it was.
using FolderMountsChange = std::function<std::vector<SessionFolderMount>(const std::vector<SessionFolderMount>&)>;
std::expected<std::vector<SessionFolderMountView>, std::string> apply_session_folder_mounts_change(
    SessionStore& store, const std::string& session_id, const FolderMountsChange& change);

// IPC command bodies.
std::expected<std::vector<SessionFolderMountView>, std::string> get_session_folder_mounts_impl(SessionStore& store,
                                                                   const std::string& session_id);
std::expected<std::vector<SessionFolderMountView>, std::string> set_session_folder_mounts_impl(
    SessionStore& store, const std::string& session_id, const std::vector<std::string>& keep_mount_ids);

}  // namespace ostrel::runtime
