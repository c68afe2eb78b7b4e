#pragma once
// The session index, `sessions.index.json` in the sessions folder: one summary
// entry per session, so the conversation list never opens session folders.
// It is a cache of the folders and is rebuilt from them when missing or broken.
// One process-wide lock keeps every read-change-write cycle of the file apart.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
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
  std::optional<SessionUsageSummary> usage;

  bool operator==(const SessionIndexEntry&) const = default;

  // An error in `usage` reads "usage: <its error>".
  static constexpr infra::RecordForm form{.wording = {infra::field_fault, false, true},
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
std::expected<SessionIndexEntry, std::string> session_index_entry_from_json(const infra::OrderedJson& value);
// The text of `sessions.index.json`: an array of entries, each with every key but `usage`.
std::expected<std::vector<SessionIndexEntry>, std::string> parse_sessions_index(std::string_view text);

// Index order: updatedAt descending, createdAt descending, id ascending by bytes.
void sort_session_index_entries(std::vector<SessionIndexEntry>& entries);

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

std::expected<std::vector<SessionIndexEntry>, std::string> load_sessions_index_or_rebuild();
std::expected<std::vector<SessionIndexEntry>, std::string> rebuild_sessions_index_from_disk();
// Writes the entries in the order given (two-space indentation), atomically.
std::expected<void, std::string> persist_sessions_index(const std::vector<SessionIndexEntry>& entries);
std::expected<void, std::string> update_session_index_usage(std::string_view session_id,
                                                            const SessionUsageSummary& summary);
std::expected<std::vector<SessionIndexEntry>, std::string> remove_session_index_entry(std::string_view session_id);

}  // namespace ostrel::runtime
