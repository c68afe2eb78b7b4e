#pragma once
// Which folder inside the sessions folder belongs to a session id, how a new
// one is named and created, and which one wins when several match.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::runtime {

__extension__ using Uint128 = unsigned __int128;

inline constexpr std::string_view kChatMarkdownFileName = "chat.md";
inline constexpr std::string_view kDefaultChatMarkdownTitle = "Chat Session";

// Refuses text that becomes part of a path when it holds U+0000:
// "{what} must not contain a NUL character".
std::expected<void, std::string> ensure_no_nul(std::string_view text, std::string_view what);

// The id trimmed of Unicode white space, with each of " * : < > ? | / \ replaced by "_".
std::string session_id_safe_form(std::string_view session_id);

enum class SessionDirMatch { none, exact, suffix };

// How a folder name matches an id by name alone: `exact` when it equals the
// trimmed id or its safe form, `suffix` when it ends with "_" and one of them.
// A name that is not UTF-8, and an id that is blank or holds U+0000, match nothing.
SessionDirMatch session_dir_match_kind(std::string_view folder_name, std::string_view session_id);

// Every subdirectory of `dir` (symbolic links to folders included), in
// ascending path order; empty when `dir` does not exist.
std::expected<std::vector<std::filesystem::path>, std::string> list_subdirectories(const std::filesystem::path& dir);

// The folders of `subdirectories` (one listing of a sessions folder) that
// belong to the id: an exact name always does; a suffix-only name only when the
// folder's stored chat carries that id, so a session "b" never claims the
// folder of session "a_b".
std::vector<std::filesystem::path> session_folders_by_id_in_listing(
    const std::vector<std::filesystem::path>& subdirectories, std::string_view session_id);

// The subfolders of `dir` that belong to the id, in ascending path order; empty
// when `dir` does not exist. An id holding U+0000 is refused.
std::expected<std::vector<std::filesystem::path>, std::string> session_folders_by_id_in_dir(
    const std::filesystem::path& dir, std::string_view session_id);

// Modification time in milliseconds since the UNIX epoch; 0 when the path
// cannot be examined or the time is before the epoch.
Uint128 path_mtime_millis(const std::filesystem::path& path);

// Greatest wins, compared field by field.
struct SessionFolderRank {
  std::uint64_t chat_updated_at = 0;
  Uint128 chat_file_mtime_ms = 0;
  Uint128 folder_mtime_ms = 0;
  std::string folder_name;

  auto operator<=>(const SessionFolderRank&) const = default;
};

SessionFolderRank session_folder_rank(const std::filesystem::path& folder);

// The best-ranked of `folders` (later wins a complete tie); none when empty.
std::optional<std::filesystem::path> best_ranked_session_folder(const std::vector<std::filesystem::path>& folders);

// The best-ranked folder of the id inside the sessions folder, or none.
std::expected<std::optional<std::filesystem::path>, std::string> select_canonical_session_folder(
    std::string_view session_id);

struct ResolvedSessionFolder {
  std::filesystem::path path;
  std::string folder_name;
};

// The id's best-ranked existing folder, or a new folder named with the safe
// form holding a `chat.md` header (title "Chat Session" when none is given).
std::expected<ResolvedSessionFolder, std::string> resolve_or_create_session_folder_in_dir(
    const std::filesystem::path& sessions_dir, std::string_view session_id,
    std::optional<std::string_view> title = std::nullopt);

// The beginning of every `chat.md`.
std::string build_chat_markdown_header(std::string_view title, std::string_view session_id,
                                       std::optional<std::string_view> loaded_skills_label,
                                       std::string_view created_at_text, std::string_view updated_at_text);

// The current local time as "%Y-%m-%d %H:%M:%S".
std::string chat_markdown_timestamp_now();

}  // namespace ostrel::runtime
