#pragma once
// Which folder inside the sessions folder belongs to a session id, how a new
// one is named and created, and which one wins when several match.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/stored_chat_session.hpp"

namespace ostrel::runtime {

__extension__ using Uint128 = unsigned __int128;

inline constexpr std::string_view kChatMarkdownFileName = "chat.md";
inline constexpr std::string_view kDefaultChatMarkdownTitle = "Chat Session";

// Refuses text that becomes part of a path when it holds U+0000:
// "{what} must not contain a NUL character".
std::expected<void, std::string> ensure_no_nul(std::string_view text, std::string_view what);

// The id trimmed of Unicode white space, with each of " * : < > ? | / \ replaced by "_".
std::string session_id_safe_form(std::string_view session_id);

// The longest folder name the file system takes, in bytes.
inline constexpr std::size_t kMaxSessionFolderNameBytes = 255;

// Refuses an id that cannot name a session folder of its own: one holding
// U+0000, a blank one, one whose safe form is "." or "..", longer than
// kMaxSessionFolderNameBytes, or the reserved name of a folder being deleted.
// Every command that takes a session id checks it first, so no id falls back
// to another session's folder.
std::expected<void, std::string> validate_session_id(std::string_view session_id);

// Folders being deleted are first renamed to "<prefix><random hex>" beside the
// others; such names belong to no session and are skipped by every listing.
inline constexpr std::string_view kSessionTrashPrefix = ".session-trash-";
bool is_session_trash_name(std::string_view folder_name);
// A fresh trash name, remembered as this process's own.
std::string new_session_trash_name();
// Whether this process's new_session_trash_name gave the name.
bool is_own_session_trash_name(std::string_view folder_name);

enum class SessionDirMatch { none, exact, suffix };

// How a folder name matches an id by name alone: `exact` when it equals the
// trimmed id or its safe form, `suffix` when it ends with "_" and one of them.
// A name that is not UTF-8, and an id that is blank or holds U+0000, match nothing.
SessionDirMatch session_dir_match_kind(std::string_view folder_name, std::string_view session_id);
// A session folder with its stored chat read once, for both whose it is and
// how it ranks. The id a folder records for itself is its stored chat's id,
// or, while it has no readable stored chat, the "Session ID:" line of its
// `chat.md` header.
struct ExaminedSessionFolder {
  std::filesystem::path path;
  // Read as much as the examination asked (StoredChatRead below).
  std::expected<StoredChatSession, std::string> chat = std::unexpected(std::string());
  bool has_chat_file = false;
  // The trimmed id the folder belongs to (rules below); none when no id can own it.
  std::optional<std::string> owner;
};

// How much of a folder's stored chat is read: `whole`, or `header` for
// readers of its header fields and its number of messages only
// (stored_chat_header_from_text), which answers one null per message and no
// progress or snapshots. Both refuse the same files. A header read of a file
// whose version (infra/files/kept_file_readings.hpp) was read before is
// answered from that read without opening the file.
enum class StoredChatRead { whole, header };

ExaminedSessionFolder examine_session_folder(std::filesystem::path folder,
                                             StoredChatRead read = StoredChatRead::whole);

// Every subdirectory of `dir` (symbolic links to folders included) except
// trash folders, in ascending path order; empty when `dir` does not exist.
std::expected<std::vector<std::filesystem::path>, std::string> list_subdirectories(const std::filesystem::path& dir);

// Every folder of one listing of a sessions folder examined once, and the
// folders each id owns, so that finding an id's folders is one look-up.
struct SessionFolderSurvey {
  std::vector<ExaminedSessionFolder> folders;  // ascending path order
  std::unordered_map<std::string, std::vector<std::size_t>> by_owner;

  // The best-ranked folder the id owns; none when it owns none.
  const ExaminedSessionFolder* canonical(std::string_view session_id) const;
};

// Logs each stored chat that cannot be read ("[session] Skip invalid stored session ...").
std::expected<SessionFolderSurvey, std::string> survey_session_folders(const std::filesystem::path& dir,
                                                                     StoredChatRead read);

// The folders of `subdirectories` (one listing of a sessions folder) that
// belong to the id. A folder whose name matches the id (above) belongs to it
// when the id it records (see ExaminedSessionFolder) is that id, or, recording
// none, when its name is exactly the id. So "a:b", "a/b" and "a_b" never share
// the folder "a_b", and "b" never claims "x_b".
std::vector<std::filesystem::path> session_folders_by_id_in_listing(
    const std::vector<std::filesystem::path>& subdirectories, std::string_view session_id);
// The same, examined; only folders whose name matches the id are read.
std::vector<ExaminedSessionFolder> examined_session_folders_by_id(
    const std::vector<std::filesystem::path>& subdirectories, std::string_view session_id);

// The subfolders of `dir` that belong to the id, in ascending path order; empty
// when `dir` does not exist. An id holding U+0000 is refused.
std::expected<std::vector<std::filesystem::path>, std::string> session_folders_by_id_in_dir(
    const std::filesystem::path& dir, std::string_view session_id);

// The folders of the id in `sessions_dir`, examined: the ones remembered for it
// (session_folder_map.hpp) while each still exists and belongs to it, else
// those found by listing the folder, which are remembered from then on.
std::expected<std::vector<ExaminedSessionFolder>, std::string> find_examined_session_folders(
    const std::filesystem::path& sessions_dir, std::string_view session_id);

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
SessionFolderRank session_folder_rank(const ExaminedSessionFolder& folder);

// The best-ranked of `folders` (later wins a complete tie); none when empty.
std::optional<std::filesystem::path> best_ranked_session_folder(const std::vector<std::filesystem::path>& folders);
const ExaminedSessionFolder* best_ranked_examined_folder(const std::vector<ExaminedSessionFolder>& folders);

// The best-ranked folder of the id inside the sessions folder, or none.
std::expected<std::optional<std::filesystem::path>, std::string> select_canonical_session_folder(
    std::string_view session_id);

struct ResolvedSessionFolder {
  std::filesystem::path path;
  std::string folder_name;
  // The readable stored chat of an existing folder.
  std::optional<StoredChatSession> stored_chat;
};

// The id's best-ranked existing folder, or a new folder holding a `chat.md`
// header (title "Chat Session" when none is given), named with the safe form,
// or "<n>_<safe form>" (n = 2, 3, ...) when that name is taken by another id.
// An id refused by validate_session_id is refused here too.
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
