#pragma once
// Path handles: the only way the model and the tools name files. A reference
// is a handle token starting with "@" up to the first "/", then an optional
// relative suffix. The registry lives in the session's state; every function
// here works on a state its caller owns (a private copy, or the stored state
// under the session map's lock).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/path_handle_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::runtime {

inline constexpr std::size_t kUploadHandleLimit = 64;
inline constexpr std::size_t kPersistentFileHandleLimit = 128;
inline constexpr std::size_t kToolOutputHandleLimit = 256;

struct ParsedHandleRef {
  std::string token;                  // trimmed, starts with "@", never just "@"
  std::optional<std::string> suffix;  // trimmed, never empty

  bool operator==(const ParsedHandleRef&) const = default;
};

std::expected<ParsedHandleRef, std::string> parse_handle_ref(std::string_view reference);

// The suffix as a relative path ("\" acts as "/"; empty and "." segments
// dropped); absolute suffixes, ".." segments and NUL characters are refused.
std::expected<std::filesystem::path, std::string> validate_handle_suffix(std::string_view suffix);

// The path a reference names for the intent (joined, not canonical; the
// target need not exist). Errors are plain messages or one-line JSON objects.
std::expected<std::filesystem::path, std::string> resolve_handle_ref(const ToolSessionState& state,
                                                                     std::string_view reference,
                                                                     FsPathIntent intent);

// One line of compact JSON with the keys in alphabetical order.
std::string structured_path_handle_error(std::string_view code, std::string_view handle,
                                         FsPathIntent intent, std::string_view message,
                                         std::string_view hint,
                                         std::optional<std::string_view> suggested_read_ref,
                                         std::optional<std::string_view> suggested_write_ref);

// The canonical path of the nearest existing ancestor of `path` (itself when it
// exists). A dangling symbolic link on the way is followed to its target, so a
// link that leads out of a folder cannot pass for a missing file inside it.
std::expected<std::filesystem::path, std::string> canonicalize_existing_ancestor(
    const std::filesystem::path& path);

// Refuses a resolved path whose canonical nearest existing ancestor lies
// outside the canonical root (folder roots only).
std::expected<void, std::string> ensure_resolved_path_within_handle_root(
    std::string_view token, const std::filesystem::path& root,
    const std::filesystem::path& resolved, FsPathIntent intent);

std::optional<std::filesystem::path> relative_path_within_handle_root(
    const std::filesystem::path& path, const std::filesystem::path& root);

// The reference the user and the model see for a path: "@session" first, then
// mounted folders, uploads and persistent files, then skill workspaces; the
// deepest root wins within one rank.
std::optional<std::string> canonical_user_visible_ref_for_path(const ToolSessionState& state,
                                                               const std::filesystem::path& path);

void register_path_handle(ToolSessionState& state, std::string_view token, PathHandleEntry entry);
void register_path_handles_batch(ToolSessionState& state,
                                 std::vector<std::pair<std::string, PathHandleEntry>> handles);
void register_path_handle_metadata(ToolSessionState& state, std::string_view token,
                                   PathHandleMetadata metadata);
void ensure_durable_handle_registration_metadata(ToolSessionState& state, std::string_view token);
std::optional<std::uint64_t> active_durable_handle_registered_at_ms(const ToolSessionState& state,
                                                                    std::string_view token);

void prune_durable_path_handles_with_protected(ToolSessionState& state,
                                               const std::set<std::string>& protected_tokens);

// Ends the turn's handles and empties the per-turn lists.
void clear_expiring_path_handles(ToolSessionState& state);
bool remove_path_handle_and_metadata(ToolSessionState& state, std::string_view token);

// Publishes "@session", one "@skillws:" per loaded skill and one "@folder:"
// per mount whose folder exists; removes stale and legacy entries.
void sync_session_path_handles(SessionState& state);

std::string skill_named_path_handle(std::string_view skill_name);
std::string skill_named_workspace_handle(std::string_view skill_name);

}  // namespace ostrel::runtime
