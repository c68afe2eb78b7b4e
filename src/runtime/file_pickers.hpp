#pragma once
// The native pickers behind the interface's attach, mount and skill-package
// buttons, and the folder they remember for the next attach or mount.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_store.hpp"
#include "runtime/desktop_shell.hpp"
#include "runtime/folder_mounts.hpp"

namespace ostrel::runtime {

struct PickedChatFile {
  std::string name;  // the last path component; "file" when there is none or it is not UTF-8
  std::string path;  // invalid UTF-8 replaced by U+FFFD
  std::uint64_t size = 0;

  bool operator==(const PickedChatFile&) const = default;

  static constexpr infra::RecordForm form{.name = "PickedChatFile"};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    f.required("path", r.path);
    f.required("size", r.size);
  }
};

struct PickedChatFolder {
  std::string name;  // the mount label the folder would get
  std::string path;

  bool operator==(const PickedChatFolder&) const = default;

  static constexpr infra::RecordForm form{.name = "PickedChatFolder"};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    f.required("path", r.path);
  }
};

infra::OrderedJson picked_chat_file_to_json(const PickedChatFile& file);
infra::OrderedJson picked_chat_folder_to_json(const PickedChatFolder& folder);

// The dialogs, with their titles, filters and selection modes.
PickerDialog attach_files_dialog(std::filesystem::path start_dir);
PickerDialog mount_folders_dialog(std::filesystem::path start_dir);
PickerDialog skill_package_dialog(std::filesystem::path start_dir);

// ~/Documents, else the application-data folder, else home, else "/".
std::filesystem::path resolve_default_picker_start_directory();

// The remembered attachment folder when it still exists, else the default.
std::filesystem::path resolve_chat_attachment_picker_start_directory();

// A path as it is; a file URL (no host or "localhost") as its decoded path.
std::expected<std::filesystem::path, std::string> resolve_dialog_file_path(const DialogSelection& selection);

std::expected<PickedChatFile, std::string> build_picked_chat_file(const std::filesystem::path& path);

// Bodies of the picker commands; the folder picker is shared with the mount command.
std::expected<std::vector<PickedChatFile>, std::string> pick_chat_files_impl(DesktopShell& shell,
                                                                             std::stop_token stop = {});
std::expected<std::vector<PickedChatFolder>, std::string> pick_chat_folders_impl(DesktopShell& shell,
                                                                                 std::stop_token stop = {});
std::expected<std::optional<PickedChatFile>, std::string> pick_skill_package_impl(DesktopShell& shell,
                                                                                  std::stop_token stop = {});
std::expected<std::vector<SessionFolderMountView>, std::string> pick_and_add_session_folder_mounts_impl(
    SessionStore& store, DesktopShell& shell, const std::string& session_id, std::stop_token stop = {});

}  // namespace ostrel::runtime
