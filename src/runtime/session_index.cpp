#include "runtime/session_index.hpp"

#include <algorithm>
#include <map>
#include <system_error>

#include "infra/files/atomic_file.hpp"
#include "infra/log/log.hpp"
#include "infra/files/user_data_paths.hpp"
#include "runtime/session_folders.hpp"
#include "runtime/upward_slots.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;
using infra::OrderedJson;

OrderedJson session_index_entry_to_json(const SessionIndexEntry& entry) { return infra::write_json(entry); }

OrderedJson session_index_entries_to_json(const std::vector<SessionIndexEntry>& entries) {
  return infra::write_json(entries);
}

std::expected<SessionIndexEntry, std::string> session_index_entry_from_json(const OrderedJson& value) {
  return infra::read_json<SessionIndexEntry>(value);
}

std::expected<std::vector<SessionIndexEntry>, std::string> parse_sessions_index(std::string_view text) {
  auto parsed = infra::parse_json_text(text);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->is_array()) return std::unexpected(std::string("expected a JSON array of session entries"));
  std::vector<SessionIndexEntry> entries;
  entries.reserve(parsed->size());
  for (const auto& item : *parsed) {
    auto entry = session_index_entry_from_json(item);
    if (!entry) return std::unexpected(entry.error());
    entries.push_back(std::move(*entry));
  }
  return entries;
}

void sort_session_index_entries(std::vector<SessionIndexEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const SessionIndexEntry& a, const SessionIndexEntry& b) {
    if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
    if (a.created_at != b.created_at) return a.created_at > b.created_at;
    return a.id < b.id;
  });
}

std::unique_lock<std::recursive_mutex> lock_sessions_index() {
  static std::recursive_mutex* mutex = new std::recursive_mutex();  // never destroyed
  return std::unique_lock(*mutex);
}

std::expected<fs::path, std::string> sessions_index_path() {
  auto dir = infra::sessions_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / kSessionsIndexFileName;
}

SessionIndexEntry session_index_entry_from_chat(const StoredChatSession& chat) {
  return SessionIndexEntry{chat.id,      chat.title,  chat.created_at, chat.updated_at,
                           chat.messages.size(), chat.starred, std::nullopt};
}

std::vector<SessionIndexEntry> build_session_index_entries_from_sessions(const std::vector<StoredChatSession>& chats) {
  std::vector<SessionIndexEntry> entries;
  std::map<std::string, std::size_t> position_by_id;
  for (const auto& chat : chats) {
    auto [it, inserted] = position_by_id.try_emplace(chat.id, entries.size());
    if (inserted) {
      entries.push_back(session_index_entry_from_chat(chat));
    } else if (chat.updated_at > entries[it->second].updated_at) {
      entries[it->second] = session_index_entry_from_chat(chat);
    }
  }
  sort_session_index_entries(entries);
  return entries;
}

std::expected<std::vector<StoredChatSession>, std::string> scan_stored_sessions_from_disk() {
  auto dir = infra::sessions_dir();
  if (!dir) return std::unexpected(dir.error());
  std::error_code ec;
  if (!fs::exists(*dir, ec)) return std::vector<StoredChatSession>{};
  fs::directory_iterator it(*dir, ec);
  if (ec) return std::unexpected(ec.message());
  std::vector<StoredChatSession> chats;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(ec.message());
    std::error_code type_ec;
    if (!it->is_directory(type_ec)) continue;
    fs::path file = it->path() / kChatSessionFileName;
    if (!fs::exists(file, type_ec)) continue;
    auto chat = read_stored_chat_session(file);
    if (!chat) {
      infra::log_args("INFO", "[session] Skip invalid stored session {}: {}", file.string(), chat.error());
      continue;
    }
    chats.push_back(std::move(*chat));
  }
  if (ec) return std::unexpected(ec.message());
  return chats;
}

SessionIndexEntry hydrate_session_index_entry_usage_from_folder(SessionIndexEntry entry, const fs::path& session_dir) {
  auto summary = load_usage_summary(session_dir);
  if (!summary) return entry;
  if (!*summary) {
    infra::log_args("INFO", "[session_usage] Failed to load usage summary for session {}: {}", entry.id,
                    summary->error());
    return entry;
  }
  entry.usage = usage_worth_keeping(**summary);
  return entry;
}

std::expected<std::vector<SessionIndexEntry>, std::string> enrich_session_index_entries_with_usage(
    std::vector<SessionIndexEntry> entries) {
  auto dir = infra::sessions_dir();
  if (!dir) return std::unexpected(dir.error());
  // One listing serves every entry instead of one per entry.
  auto listing = list_subdirectories(*dir);
  if (!listing) return std::unexpected(listing.error());
  for (auto& entry : entries) {
    if (auto ok = ensure_no_nul(entry.id, "session_id"); !ok) return std::unexpected(ok.error());
    auto canonical = best_ranked_session_folder(session_folders_by_id_in_listing(*listing, entry.id));
    if (canonical) entry = hydrate_session_index_entry_usage_from_folder(std::move(entry), *canonical);
  }
  return entries;
}

std::expected<std::vector<SessionIndexEntry>, std::string> rebuild_sessions_index_from_disk() {
  auto lock = lock_sessions_index();
  auto chats = scan_stored_sessions_from_disk();
  if (!chats) return std::unexpected(chats.error());
  auto entries = enrich_session_index_entries_with_usage(build_session_index_entries_from_sessions(*chats));
  if (!entries) return std::unexpected(entries.error());
  if (auto written = persist_sessions_index(*entries); !written) return std::unexpected(written.error());
  return entries;
}

std::expected<std::vector<SessionIndexEntry>, std::string> load_sessions_index_or_rebuild() {
  auto lock = lock_sessions_index();
  auto path = sessions_index_path();
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  if (!fs::exists(*path, ec)) return rebuild_sessions_index_from_disk();
  auto text = infra::read_file_to_string(*path);
  if (!text) return std::unexpected(text.error());
  auto entries = parse_sessions_index(*text);
  if (!entries) {
    infra::log_args("INFO", "[session] Failed to parse sessions index {}; rebuilding: {}", path->string(),
                    entries.error());
    return rebuild_sessions_index_from_disk();
  }
  sort_session_index_entries(*entries);
  return entries;
}

std::expected<void, std::string> persist_sessions_index(const std::vector<SessionIndexEntry>& entries) {
  auto lock = lock_sessions_index();
  auto path = sessions_index_path();
  if (!path) return std::unexpected(path.error());
  if (!path->has_parent_path()) return std::unexpected(std::string("Invalid sessions index directory"));
  if (auto made = infra::ensure_dir(path->parent_path()); !made) return std::unexpected(made.error());
  return infra::write_file_atomic(*path, infra::json_dump(session_index_entries_to_json(entries), 2));
}

std::expected<void, std::string> update_session_index_usage(std::string_view session_id,
                                                            const SessionUsageSummary& summary) {
  auto lock = lock_sessions_index();
  auto entries = load_sessions_index_or_rebuild();
  if (!entries) return std::unexpected(entries.error());
  auto it = std::find_if(entries->begin(), entries->end(), [&](const auto& e) { return e.id == session_id; });
  if (it == entries->end()) return {};
  it->usage = usage_worth_keeping(summary);
  sort_session_index_entries(*entries);
  return persist_sessions_index(*entries);
}

std::expected<std::vector<SessionIndexEntry>, std::string> remove_session_index_entry(std::string_view session_id) {
  auto lock = lock_sessions_index();
  auto entries = load_sessions_index_or_rebuild();
  if (!entries) return std::unexpected(entries.error());
  std::erase_if(*entries, [&](const SessionIndexEntry& e) { return e.id == session_id; });
  sort_session_index_entries(*entries);
  if (auto written = persist_sessions_index(*entries); !written) return std::unexpected(written.error());
  return entries;
}

}  // namespace ostrel::runtime
