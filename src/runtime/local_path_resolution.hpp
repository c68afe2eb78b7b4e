#pragma once
// How the interface's own local-file commands (open, reveal, read, preview)
// find the one existing file a chat text names: a path handle, an absolute or
// "~" path, or a path relative to the named session's folder or to the folders
// and documents the interface names as context. The interface is trusted:
// "@session" falls back to the folder the interface gives, and plain paths
// are taken as they are. Paths from the model or a tool go through the
// path-handle resolver instead.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/path_handles.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::runtime {

// What the interface knows about where a reference came from.
struct LocalPathBases {
  std::optional<std::string> base_dir;  // the session's workspace folder as the interface knows it
  std::vector<std::string> base_dirs;   // further folders to try relative paths against
  std::vector<std::string> base_refs;   // handles or paths of related documents
};

inline constexpr std::string_view kPathWithNulError = "Invalid path: contains a NUL character";

// The error for a path whose file lies in a session folder and is reached
// through a link leading out of it ("Refused <path>: ...").
std::string link_out_refusal(std::string_view path);
// `path` with its links resolved (beneath its session folder when it lies in
// one), or link_out_refusal naming `shown` when a link there leads out; the
// path as it is when it cannot be resolved otherwise.
std::expected<std::filesystem::path, std::string> resolved_unless_leading_out(const std::filesystem::path& path,
                                                                              std::string_view shown);
// Whether the error refuses the path (kPathWithNulError, link_out_refusal)
// rather than saying nothing was found there.
bool is_path_refusal(std::string_view error);

// The existing file or folder meant by `path`, or the error text to show. A
// NUL character in the path or any base fails with kPathWithNulError. A file
// found in a session folder, in whatever form the path names it, is refused
// with link_out_refusal when a link on its way leads out of the folder (the
// reads then open it beneath the folder too). `session` is the state of the
// session the command names, if any.
std::expected<std::filesystem::path, std::string> resolve_existing_local_path_with_base(
    std::string_view path, const LocalPathBases& bases, const ToolSessionState* session);

// None when the reference is not a handle; otherwise the path it names (which
// need not exist). "@session" works without a session given a base folder.
std::expected<std::optional<std::filesystem::path>, std::string> resolve_preview_handle_path(
    std::string_view reference, const ToolSessionState* session, const std::optional<std::string>& base_dir);

std::expected<ParsedHandleRef, std::string> parse_preview_handle_ref(std::string_view reference);
std::expected<std::filesystem::path, std::string> validate_preview_handle_suffix(std::string_view suffix);

// The first folder and the list, trimmed, "~"-expanded, absolute only, without
// repeats, in order; not checked for existence.
std::vector<std::filesystem::path> normalize_preview_base_dirs(const std::optional<std::string>& first,
                                                               const std::vector<std::string>& dirs);

// The one existing file the relative path names under the folders (the same
// file reached twice counts once), with its links resolved; an error when it
// names different files, or one reached through a link out of a session folder.
std::expected<std::optional<std::filesystem::path>, std::string> resolve_relative_path_against_candidate_dirs(
    std::string_view relative_path, const std::vector<std::filesystem::path>& dirs);

// The search below a folder is bounded, so a folder such as "/" cannot hold
// the caller: folders deeper than the depth bound are not entered, and a
// search that meets more entries than the entry bound finds nothing.
inline constexpr std::size_t kFallbackSearchMaxEntries = 20'000;
inline constexpr std::size_t kFallbackSearchMaxDepth = 12;

// The only regular file under `root` (links not followed) whose trailing path
// components equal those of `relative`; none for no match, several, or a
// search past the entry bound.
std::optional<std::filesystem::path> find_unique_handle_fallback_path(const std::filesystem::path& root,
                                                                      const std::filesystem::path& relative);

// For a relative previewable image path of at least two components: the one
// file under `root` that ends with it. None for everything else.
std::expected<std::optional<std::filesystem::path>, std::string> resolve_relative_preview_image_fallback_path(
    std::string_view reference, const std::filesystem::path& root);

}  // namespace ostrel::runtime
