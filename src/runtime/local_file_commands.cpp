/*
 * Turns a path given by the interface into an existing local file or folder and hands it to the
 * desktop shell or reads it as text. Each file command first resolves the path against the bases
 * and the optional session. Opening and revealing then go through a link check for session folders
 * before the shell sees the path, while reading opens the file itself and enforces a size cap and
 * valid UTF-8. Errors are returned as text for display.
 */
#include "runtime/local_file_commands.hpp"

#include <fmt/core.h>

#include "infra/files/confined_folders.hpp"
#include "infra/text/utf8.hpp"
#include "infra/files/atomic_file.hpp"
#include "runtime/local_file_io.hpp"
#include "runtime/session_access.hpp"

namespace ostrel::runtime {
namespace {

std::string file_not_found(std::string_view path) { return fmt::format("File not found: {}", path); }

// Open and reveal say only that nothing was found, unless the path was refused.
std::string open_target_error(const std::string& resolution_error, std::string_view path) {
  return is_path_refusal(resolution_error) ? resolution_error : file_not_found(path);
}

// What the system's programs are handed: in a session folder the path with
// its links resolved beneath it, so the program never follows one out.
std::expected<std::filesystem::path, std::string> path_for_system_programs(const std::filesystem::path& path) {
  // Paths outside a confined folder are passed on unchanged, links included.
  if (!infra::confined_place_of(path)) return path;
  return resolved_unless_leading_out(path, path.native());
}

}  // namespace

// An unknown session is an error and does not fall back to resolving without one; a missing or
// blank id does resolve without one. The loaded state is a local copy that the resolver gets by
// pointer, so it must outlive that call.
std::expected<std::filesystem::path, std::string> resolve_local_path_for_command(
    SessionStore& store, std::string_view path, const LocalPathBases& bases,
    const std::optional<std::string>& session_id) {
  std::optional<SessionState> session;
  if (session_id) {
    std::string_view trimmed = infra::trim_whitespace(*session_id);
    if (!trimmed.empty()) {
      auto state = get_session_state(store, std::string(trimmed));
      if (!state) return std::unexpected(state.error());
      session = std::move(*state);
    }
  }
  return resolve_existing_local_path_with_base(path, bases, session ? &*session : nullptr);
}

// Folder and file opening both end here, so the link check applies to each of them. The shell is
// not called when the check fails.
std::expected<void, std::string> open_resolved_path_in_default_app(DesktopShell& shell,
                                                                   const std::filesystem::path& path) {
  auto handed = path_for_system_programs(path);
  if (!handed) return std::unexpected(handed.error());
  return shell.open_path(*handed);
}

std::expected<void, std::string> open_workspace_folder_impl(SessionStore& store, DesktopShell& shell,
                                                            const std::optional<std::string>& session_id) {
  auto folder = resolve_workspace_dir(store, session_id);
  if (!folder) return std::unexpected(folder.error());
  return open_resolved_path_in_default_app(shell, *folder);
}

std::expected<void, std::string> open_file_in_default_app_impl(SessionStore& store, DesktopShell& shell,
                                                               std::string_view path, const LocalPathBases& bases,
                                                               const std::optional<std::string>& session_id) {
  auto resolved = resolve_local_path_for_command(store, path, bases, session_id);
  // The resolver's detailed reason is replaced by a plain "File not found" with the path as the
  // user gave it; refusals keep their own text.
  if (!resolved) return std::unexpected(open_target_error(resolved.error(), path));
  return open_resolved_path_in_default_app(shell, *resolved);
}

std::expected<void, std::string> reveal_path_in_file_manager_impl(SessionStore& store, DesktopShell& shell,
                                                                  std::string_view path, const LocalPathBases& bases,
                                                                  const std::optional<std::string>& session_id) {
  // Same resolution and error texts as opening, but it needs its own link check because it calls
  // the shell directly.
  auto resolved = resolve_local_path_for_command(store, path, bases, session_id);
  if (!resolved) return std::unexpected(open_target_error(resolved.error(), path));
  auto handed = path_for_system_programs(*resolved);
  if (!handed) return std::unexpected(handed.error());
  return shell.reveal_path(*handed);
}

// Resolution errors are returned as they are here, unlike for open and reveal. Later failures get
// the prefix "Failed to read file", except for the size limit, which has its own message.
std::expected<std::string, std::string> read_file_content_impl(SessionStore& store, std::string_view path,
                                                               const LocalPathBases& bases,
                                                               const std::optional<std::string>& session_id) {
  auto resolved = resolve_local_path_for_command(store, path, bases, session_id);
  if (!resolved) return std::unexpected(resolved.error());
  // Size and content both come from this one opened file, so replacing the path afterwards cannot
  // mix two files.
  auto file = open_local_regular_file(*resolved);
  if (!file) return std::unexpected(fmt::format("Failed to read file: {}", file.error()));
  auto too_large = [](std::uint64_t size) {
    return std::unexpected(
        fmt::format("File too large for preview ({} bytes > {} bytes)", size, kReadFileContentMaxBytes));
  };
  // Refuses a large file before reading any of it. The cap itself is allowed: 5242880 bytes pass,
  // 5242881 do not.
  if (file->size > kReadFileContentMaxBytes) return too_large(file->size);
  // Never more than the cap, even when the file grew since its size was taken.
  auto text = infra::read_fd_bytes(file->fd.get(), kReadFileContentMaxBytes);
  // The file grew past the cap after the first check, so the size is taken again; the earlier one
  // would show a number within the limit.
  if (!text && text.error() == infra::kFileTooLarge) return too_large(current_size(*file));
  if (!text) return std::unexpected(fmt::format("Failed to read file: {}", system_error_text(text.error())));
  // Sanitizing leaves valid UTF-8 unchanged, so a difference means invalid bytes. The file is
  // refused, not shown with altered text.
  if (infra::utf8_sanitize(*text) != *text) {
    return std::unexpected(std::string("Failed to read file: the file is not valid UTF-8 text"));
  }
  // Moves the text out, which saves a copy of up to 5 MiB.
  return std::move(*text);
}

}  // namespace ostrel::runtime
