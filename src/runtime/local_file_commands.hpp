#pragma once
// The interface's commands that open a session's folder, open a local file
// with its default application, reveal it in the file manager, or read it as
// text for a preview. The file is found by the local path resolution.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/session_store.hpp"
#include "runtime/desktop_shell.hpp"
#include "runtime/local_path_resolution.hpp"

namespace ostrel::runtime {

inline constexpr std::uint64_t kReadFileContentMaxBytes = 5 * 1024 * 1024;

// Starts the system's opener with the path; not waited for. Other areas use
// it for their own open actions.
std::expected<void, std::string> open_resolved_path_in_default_app(DesktopShell& shell,
                                                                   const std::filesystem::path& path);

// The session's folder, or the user-data root without a session; created.
std::expected<void, std::string> open_workspace_folder_impl(SessionStore& store, DesktopShell& shell,
                                                            const std::optional<std::string>& session_id);

std::expected<void, std::string> open_file_in_default_app_impl(SessionStore& store, DesktopShell& shell,
                                                               std::string_view path, const LocalPathBases& bases,
                                                               const std::optional<std::string>& session_id);

std::expected<void, std::string> reveal_path_in_file_manager_impl(SessionStore& store, DesktopShell& shell,
                                                                  std::string_view path, const LocalPathBases& bases,
                                                                  const std::optional<std::string>& session_id);

// The file's UTF-8 text, at most 5 MiB.
std::expected<std::string, std::string> read_file_content_impl(SessionStore& store, std::string_view path,
                                                               const LocalPathBases& bases,
                                                               const std::optional<std::string>& session_id);

// The path found for a command that names an optional session (blank ids
// name none); shared with the image preview.
std::expected<std::filesystem::path, std::string> resolve_local_path_for_command(
    SessionStore& store, std::string_view path, const LocalPathBases& bases,
    const std::optional<std::string>& session_id);

}  // namespace ostrel::runtime
