/*
 * Asks the desktop shell for files or folders and turns the answer into records with a name, a
 * path and, for files, a size. The pick functions build a dialog and hand it to run_picker, which
 * maps the outcome to an error, to nothing chosen or to a list of paths. Attach and mount picks
 * share one remembered start folder, kept in the user preferences; skill packages start from the
 * default folder and leave that memory alone. The mount variant joins the picked folders to those
 * of a session.
 */
#include "runtime/file_pickers.hpp"

#include <system_error>

#include <fmt/core.h>

#include "infra/log/log.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/utf8.hpp"
#include "infra/files/path_status.hpp"
#include "infra/net/url.hpp"
#include "runtime/local_file_io.hpp"
#include "runtime/session_access.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;

PickerDialog dialog(std::string title, fs::path start_dir, std::optional<PickerFilter> filter,
                    PickerSelectionMode mode) {
  PickerDialog made;
  made.title = std::move(title);
  made.start_dir = std::move(start_dir);
  made.filter = std::move(filter);
  made.mode = mode;
  return made;
}

// Saves the folder of the first pick for the next attach or mount picker.
void remember_attachment_folder(const std::string& first_path, bool is_folder) {
  fs::path picked(std::string(infra::trim_whitespace(first_path)));
  // A picked file "/home/a/docs/x.pdf" gives "/home/a/docs"; a picked folder is remembered itself,
  // so the next dialog opens inside it rather than beside it.
  fs::path folder = is_folder ? picked : picked.parent_path();
  // A relative path or a folder that cannot be found leaves the previously saved folder in place.
  if (!folder.is_absolute() || !infra::is_existing_dir(folder)) return;
  auto saved = update_user_preferences([&](UserPreferences& prefs) -> std::expected<void, std::string> {
    prefs.last_chat_attachment_dir = infra::path_text(folder);
    return {};
  });
  // The pick has already succeeded here, so a failed save costs just the start folder of a later
  // dialog: it is logged and the caller hears nothing.
  if (!saved) infra::log_args("INFO", "[config] Failed to save last chat attachment dir: {}", saved.error());
}

// Runs the dialog and turns its selections into paths; none when cancelled.
std::expected<std::optional<std::vector<fs::path>>, std::string> run_picker(DesktopShell& shell,
                                                                            const PickerDialog& request,
                                                                            std::string_view closed_message,
                                                                            std::stop_token stop) {
  // With a stop already requested no dialog opens. A default PickerAnswer has the outcome
  // `closed`, so this case leaves through the next line with the caller's closed message.
  PickerAnswer answer = stop.stop_requested() ? PickerAnswer{} : shell.show_picker(request, stop);
  if (answer.outcome == PickerOutcome::closed) return std::unexpected(std::string(closed_message));
  if (answer.outcome == PickerOutcome::unavailable) {
    return std::unexpected(fmt::format("No file chooser can be shown: {}", answer.reason));
  }
  // An answer of `selected` without selections counts as cancelled. A list handed back therefore
  // holds at least one path, which pick_skill_package_impl relies on.
  if (answer.outcome == PickerOutcome::cancelled || answer.selections.empty()) {
    return std::optional<std::vector<fs::path>>();
  }
  std::vector<fs::path> paths;
  for (const auto& selection : answer.selections) {
    auto path = resolve_dialog_file_path(selection);
    if (!path) return std::unexpected(path.error());
    paths.push_back(std::move(*path));
  }
  return std::optional(std::move(paths));
}

}  // namespace

infra::OrderedJson picked_chat_file_to_json(const PickedChatFile& file) { return infra::write_json(file); }

infra::OrderedJson picked_chat_folder_to_json(const PickedChatFolder& folder) { return infra::write_json(folder); }

// attachment_upload_rules copies this extension list, so a type added or dropped here also changes
// what uploads accept. Entries must stay lower case and without dots, because uploads compare them
// with a lower-cased extension.
PickerDialog attach_files_dialog(fs::path start_dir) {
  return dialog("Select file(s) to attach", std::move(start_dir),
                PickerFilter{"Supported Files",
                             {"pdf", "xlsx", "xls", "docx", "png", "jpg", "jpeg", "gif", "webp", "svg", "txt", "csv",
                              "json", "md", "zip", "skill", "pptx", "ppt"}},
                PickerSelectionMode::several_files);
}

PickerDialog mount_folders_dialog(fs::path start_dir) {
  return dialog("Select folder(s) to mount", std::move(start_dir), std::nullopt,
                PickerSelectionMode::several_folders);
}

PickerDialog skill_package_dialog(fs::path start_dir) {
  return dialog("Select a skill package", std::move(start_dir), PickerFilter{"Skill Packages", {"skill", "zip"}},
                PickerSelectionMode::one_file);
}

fs::path resolve_default_picker_start_directory() {
  auto home = infra::home_dir();
  if (home) {
    if (auto documents = infra::ensure_dir(*home / "Documents")) return *documents;
  }
  // Reached without a home folder too: the Documents step is then skipped, and "/" is the answer
  // when the application-data folder fails as well.
  if (auto app_data = infra::app_data_dir()) return *app_data;
  return home ? *home : fs::path("/");
}

fs::path resolve_chat_attachment_picker_start_directory() {
  auto prefs = load_user_preferences();
  if (prefs && prefs->last_chat_attachment_dir) return fs::path(*prefs->last_chat_attachment_dir);
  return resolve_default_picker_start_directory();
}

std::expected<fs::path, std::string> resolve_dialog_file_path(const DialogSelection& selection) {
  if (const auto* path = std::get_if<fs::path>(&selection)) return *path;
  const auto& url = std::get<DialogUrl>(selection).text;
  if (auto path = infra::file_url_path(url)) return *path;
  return std::unexpected(fmt::format("Selected URL is not a local file path: {}", url));
}

std::expected<PickedChatFile, std::string> build_picked_chat_file(const fs::path& path) {
  auto size = local_file_size(path);
  if (!size) return std::unexpected(size.error());
  PickedChatFile file;
  fs::path name = path.filename();
  // "/a/b/" has no last component, and "/a/.." ends in "..". A name that sanitizing would change
  // held invalid UTF-8. The record then shows "file", while its path still comes from the real
  // one.
  bool usable = !name.empty() && name != "." && name != ".." && infra::utf8_sanitize(name.native()) == name.native();
  file.name = usable ? name.native() : "file";
  file.path = infra::path_text(path);
  file.size = *size;
  return file;
}

std::expected<std::vector<PickedChatFile>, std::string> pick_chat_files_impl(DesktopShell& shell,
                                                                             std::stop_token stop) {
  auto paths = run_picker(shell, attach_files_dialog(resolve_chat_attachment_picker_start_directory()),
                          "File picker closed unexpectedly", stop);
  if (!paths) return std::unexpected(paths.error());
  std::vector<PickedChatFile> files;
  // Cancelling is no error: the caller gets an empty list and the remembered folder stays.
  if (!*paths) return files;
  for (const auto& path : **paths) {
    auto file = build_picked_chat_file(path);
    if (!file) return std::unexpected(file.error());
    files.push_back(std::move(*file));
  }
  // Placed after the loop so that a pick failing on one file remembers nothing. Picks from several
  // folders remember the first one's.
  if (!files.empty()) remember_attachment_folder(files.front().path, false);
  return files;
}

std::expected<std::vector<PickedChatFolder>, std::string> pick_chat_folders_impl(DesktopShell& shell,
                                                                                 std::stop_token stop) {
  auto paths = run_picker(shell, mount_folders_dialog(resolve_chat_attachment_picker_start_directory()),
                          "Folder picker closed unexpectedly", stop);
  if (!paths) return std::unexpected(paths.error());
  std::vector<PickedChatFolder> folders;
  if (!*paths) return folders;
  for (const auto& path : **paths) folders.push_back(PickedChatFolder{folder_mount_label_from_path(path), infra::path_text(path)});
  if (!folders.empty()) remember_attachment_folder(folders.front().path, true);
  return folders;
}

std::expected<std::optional<PickedChatFile>, std::string> pick_skill_package_impl(DesktopShell& shell,
                                                                                  std::stop_token stop) {
  auto paths = run_picker(shell, skill_package_dialog(resolve_default_picker_start_directory()),
                          "File picker closed unexpectedly", stop);
  if (!paths) return std::unexpected(paths.error());
  if (!*paths) return std::optional<PickedChatFile>();
  // The list is never empty at this point, so front() is valid. Further selections, should a shell
  // give them in one-file mode, are ignored.
  auto file = build_picked_chat_file((*paths)->front());
  if (!file) return std::unexpected(file.error());
  return std::optional(std::move(*file));
}

std::expected<std::vector<SessionFolderMountView>, std::string> pick_and_add_session_folder_mounts_impl(
    SessionStore& store, DesktopShell& shell, const std::string& session_id, std::stop_token stop) {
  // The dialog is open without the session lock held.
  auto picked = pick_chat_folders_impl(shell, stop);
  if (!picked) return std::unexpected(picked.error());
  if (picked->empty()) return get_session_folder_mounts_impl(store, session_id);
  return apply_session_folder_mounts_change(store, session_id, [&](const std::vector<SessionFolderMount>& current) {
    // The list is built from the mounts passed in when the change is applied, not from a copy
    // taken before the dialog opened. With mounts A and B and a pick C, the paths are A, B, C.
    std::vector<std::string> paths;
    for (const auto& mount : current) paths.push_back(mount.root_path);
    for (const auto& folder : *picked) paths.push_back(folder.path);
    return build_session_folder_mounts_from_paths(current, paths);
  });
}

}  // namespace ostrel::runtime
