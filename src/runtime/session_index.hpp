#pragma once
// The session index, `sessions.index.json` in the sessions folder: one summary
// entry per session, so the conversation list never opens session folders.
// It is a cache of the folders and is rebuilt from them when missing or broken.
// One process-wide lock keeps every read-change-write cycle of the file apart.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/records/boxed_optional.hpp"
#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_folders.hpp"
#include "runtime/session_usage_summary.hpp"
#include "runtime/stored_chat_session.hpp"

namespace ostrel::runtime {

inline constexpr std::string_view kSessionsIndexFileName = "sessions.index.json";

struct SessionIndexEntry {
  std::string id;
  std::string title;
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;
  std::uint64_t message_count = 0;
  bool starred = false;
  // Out of line: most entries of a long history have none.
  infra::BoxedOptional<SessionUsageSummary> usage;

  bool operator==(const SessionIndexEntry&) const = default;

  // An error in `usage` reads "usage: <its error>".
  static constexpr infra::RecordForm form{.name = "SessionIndexEntry",
                                          .wording = {infra::field_fault, false, true},
                                          .not_a_record = "expected a JSON object"};
  static void describe(auto& f, auto& r) {
    f.required("id", r.id);
    f.required("title", r.title);
    f.required("createdAt", r.created_at);
    f.required("updatedAt", r.updated_at);
    f.required("messageCount", r.message_count);
    f.required("starred", r.starred);
    f.optional("usage", r.usage);
  }
};

// Keys id, title, createdAt, updatedAt, messageCount, starred, usage (left out when absent).
infra::OrderedJson session_index_entry_to_json(const SessionIndexEntry& entry);
infra::OrderedJson session_index_entries_to_json(const std::vector<SessionIndexEntry>& entries);
// The compact text json_dump(session_index_entry_to_json(entry)) gives,
// appended to `out` without building the value (the listing writes
// thousands).
void append_session_index_entry_json(std::string& out, const SessionIndexEntry& entry);
std::expected<SessionIndexEntry, std::string> session_index_entry_from_json(const infra::OrderedJson& value);
// The text of `sessions.index.json`: an array of entries, each with every key but `usage`.
std::expected<std::vector<SessionIndexEntry>, std::string> parse_sessions_index(std::string_view text);

// Index order: updatedAt descending, createdAt descending, id ascending by bytes.
bool session_index_order(const SessionIndexEntry& a, const SessionIndexEntry& b);
void sort_session_index_entries(std::vector<SessionIndexEntry>& entries);
// Sorts only when the entries are out of order.
void keep_session_index_order(std::vector<SessionIndexEntry>& entries);
// Moves entries[index] where a stable sort would put it, the others being in index order.
void place_session_index_entry(std::vector<SessionIndexEntry>& entries, std::size_t index);

// Held across a whole read-change-write cycle of the index file (recursive, so
// the operations below may be called while holding it).
std::unique_lock<std::recursive_mutex> lock_sessions_index();

std::expected<std::filesystem::path, std::string> sessions_index_path();

SessionIndexEntry session_index_entry_from_chat(const StoredChatSession& chat);
// One entry per id (a later chat replaces only with a strictly greater updatedAt), in index order.
std::vector<SessionIndexEntry> build_session_index_entries_from_sessions(const std::vector<StoredChatSession>& chats);
// Every readable stored chat under the sessions folder; unreadable ones are logged and skipped.
std::expected<std::vector<StoredChatSession>, std::string> scan_stored_sessions_from_disk();

// The entry with its usage refreshed from the folder's usage summary; unchanged
// when the summary cannot be loaded or no usage accounting is installed.
SessionIndexEntry hydrate_session_index_entry_usage_from_folder(SessionIndexEntry entry,
                                                                const std::filesystem::path& session_dir);
// Refreshes each entry from its canonical folder; an entry without one keeps its usage.
std::expected<std::vector<SessionIndexEntry>, std::string> enrich_session_index_entries_with_usage(
    std::vector<SessionIndexEntry> entries);
std::expected<std::vector<SessionIndexEntry>, std::string> enrich_session_index_entries_with_usage(
    std::vector<SessionIndexEntry> entries, const SessionFolderSurvey& survey);
// Entries for the readable stored chats of a survey, as build_session_index_entries_from_sessions.
std::vector<SessionIndexEntry> build_session_index_entries_from_survey(const SessionFolderSurvey& survey);

// The entries built from a survey of the folders, merged with the entries the
// index held: each takes the old entry's usage; an old entry without a readable
// chat stays while a folder of its id exists; usage is refreshed from the folders.
std::expected<std::vector<SessionIndexEntry>, std::string> merge_session_index_with_survey(
    const std::vector<SessionIndexEntry>& existing, const SessionFolderSurvey& survey);

// The held index (see held_session_index.hpp), first rebuilt from the folders
// when an interrupted run may have left it stale. Under lock_sessions_index().
struct HeldSessionIndex;
HeldSessionIndex& ready_held_session_index(const std::filesystem::path& index_path);

// The index operations below read and change the held index; the file follows
// in the background.
std::expected<std::vector<SessionIndexEntry>, std::string> load_sessions_index_or_rebuild();
std::expected<std::vector<SessionIndexEntry>, std::string> rebuild_sessions_index_from_disk();
// The entries in the order given (written with two-space indentation).
std::expected<void, std::string> persist_sessions_index(const std::vector<SessionIndexEntry>& entries);
// Inserts or replaces the entry of its id (an entry without usage keeps the old
// one's usage), in index order; answers the entry as given.
std::expected<SessionIndexEntry, std::string> put_session_index_entry(SessionIndexEntry entry);
// Which change of the held index is the latest: two calls answer the same
// version exactly when no change came between them (this process's, or the
// file read again after a change behind it). `written`: the file holds it.
struct SessionIndexVersion {
  const void* copy = nullptr;  // the held copy of the index file
  std::uint64_t generation = 0;
  bool operator==(const SessionIndexVersion&) const = default;
};
struct SessionIndexVersionNow {
  SessionIndexVersion version;
  // The modification time (ms) of the file when it holds that version; 0
  // while a change is unwritten, and when the file is missing.
  std::uint64_t file_mtime_ms = 0;
};
std::expected<SessionIndexVersionNow, std::string> current_session_index_version();
// load_sessions_index_or_rebuild's entries with the version they are.
struct VersionedSessionIndex {
  std::vector<SessionIndexEntry> entries;
  SessionIndexVersionNow version;
};
std::expected<VersionedSessionIndex, std::string> load_versioned_sessions_index();
// Reads the index into memory on a background thread, repairing it first after
// an interrupted run, so the first listing finds it there; then, once the
// start's first answers are given (kTrashRemovalDelay, a slow constant; not at
// all when the program exits first), removes the trash folders a killed run
// left (remove_session_trash_folders). Call at start-up, after
// remove_crash_leftovers().
inline constexpr std::chrono::milliseconds kTrashRemovalDelay{2000};
void start_loading_sessions_index();
// Waits until the file holds every change made so far (or a write of it failed).
std::expected<void, std::string> flush_sessions_index(infra::Deadline deadline = infra::no_deadline);
std::expected<void, std::string> update_session_index_usage(std::string_view session_id,
                                                            const SessionUsageSummary& summary);
std::expected<std::vector<SessionIndexEntry>, std::string> remove_session_index_entry(std::string_view session_id);

}  // namespace ostrel::runtime
