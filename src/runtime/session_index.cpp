/*
 * Keeps the list of stored sessions in memory, backed by an index file that can be rebuilt from
 * the session folders. Reads and changes take one lock, fetch the held index for the path, repair
 * it if it is marked so, and rebuild it if its file was missing or unparsable. Changes are made to
 * the held entries and announced with note_held_session_index_changed; flush_sessions_index waits
 * until the file has them. Loading tries a strict scanner first and the general JSON reader after
 * it. Callers get copies, so they can use the list after the lock is gone.
 */
#include "runtime/session_index.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <system_error>
#include <type_traits>

#include "infra/heap_memory.hpp"
#include "infra/concurrency/background_thread.hpp"
#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/log/log.hpp"
#include "infra/text/json_subset_scanner.hpp"
#include "infra/files/user_data_paths.hpp"
#include "runtime/crash_leftovers.hpp"
#include "runtime/held_session_index.hpp"
#include "runtime/session_folders.hpp"
#include "runtime/upward_slots.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;
using infra::OrderedJson;

OrderedJson session_index_entry_to_json(const SessionIndexEntry& entry) { return infra::write_json(entry); }

OrderedJson session_index_entries_to_json(const std::vector<SessionIndexEntry>& entries) {
  return infra::write_json(entries);
}

namespace {

// `key` is the whole literal text up to the value, with its comma, quotes and colon and, where
// needed, the brace that opens or closes an object. It is written unescaped, so it must already be
// valid JSON.
void append_member(std::string& out, std::string_view key, std::uint64_t number) {
  out.append(key);
  infra::append_json_integer(out, number);
}

void append_member(std::string& out, std::string_view key, bool value) {
  out.append(key);
  out.append(value ? "true" : "false");
}

}  // namespace

// Writes the entry straight into the text without building a JSON value. Its keys must stay the
// ones scan_entry knows: another key would make the scanner give up, and every load would take the
// slower full read.
void append_session_index_entry_json(std::string& out, const SessionIndexEntry& entry) {
  out.append(R"({"id":)");
  infra::append_json_string(out, entry.id);
  out.append(R"(,"title":)");
  infra::append_json_string(out, entry.title);
  append_member(out, R"(,"createdAt":)", entry.created_at);
  append_member(out, R"(,"updatedAt":)", entry.updated_at);
  append_member(out, R"(,"messageCount":)", entry.message_count);
  append_member(out, R"(,"starred":)", entry.starred);
  if (const auto& usage = entry.usage) {
    const ProviderTokenUsageSummary& tokens = usage->provider_tokens;
    // The explicit uint64_t is needed: a 32-bit number converts equally well to uint64_t and to
    // bool, so the call would be ambiguous between the two overloads.
    append_member(out, R"(,"usage":{"schema_version":)", std::uint64_t{usage->schema_version});
    append_member(out, R"(,"provider_tokens":{"observed":)", tokens.observed);
    append_member(out, R"(,"input":)", tokens.input);
    append_member(out, R"(,"output":)", tokens.output);
    append_member(out, R"(,"cache_read_input":)", tokens.cache_read_input);
    append_member(out, R"(,"cache_creation_input":)", tokens.cache_creation_input);
    // The brace at the start of this key closes "provider_tokens", so that "updated_at_ms" lands
    // in "usage" itself.
    append_member(out, R"(},"updated_at_ms":)", usage->updated_at_ms);
    if (const auto& events = usage->source_events) {
      append_member(out, R"(,"source_events":{"bytes":)", events->bytes);
      append_member(out, R"(,"modified_ms":)", events->modified_ms);
      out += '}';
    }
    out += '}';
  }
  out += '}';
}

std::expected<SessionIndexEntry, std::string> session_index_entry_from_json(const OrderedJson& value) {
  return infra::read_json<SessionIndexEntry>(value);
}

namespace {

// Marks `bit` in `seen`; false when it was marked already (a key given twice).
bool first_time(unsigned& seen, unsigned bit) {
  if (seen & bit) return false;
  seen |= bit;
  return true;
}

// Each key has its own bit, and a repeated or unknown key stops the scan. first_time stands before
// the read, so a second value never overwrites the first. A missing key is not noticed here, and
// its field keeps the value it had.
bool scan_provider_tokens(infra::JsonSubsetScanner& in, ProviderTokenUsageSummary& out) {
  unsigned seen = 0;
  return in.object([&](std::string_view key) {
    if (key == "observed") return first_time(seen, 1) && in.boolean(out.observed);
    if (key == "input") return first_time(seen, 2) && in.unsigned_integer(out.input);
    if (key == "output") return first_time(seen, 4) && in.unsigned_integer(out.output);
    if (key == "cache_read_input") return first_time(seen, 8) && in.unsigned_integer(out.cache_read_input);
    if (key == "cache_creation_input") return first_time(seen, 16) && in.unsigned_integer(out.cache_creation_input);
    return false;
  });
}

bool scan_usage(infra::JsonSubsetScanner& in, SessionUsageSummary& out) {
  unsigned seen = 0;
  return in.object([&](std::string_view key) {
    if (key == "schema_version") {
      std::uint64_t version = 0;
      // The scanner reads 64 bits but the field holds 32. Without this test 4294967296 would be
      // cut down to 0 by the cast below.
      if (!first_time(seen, 1) || !in.unsigned_integer(version) || version > UINT32_MAX) return false;
      out.schema_version = static_cast<std::uint32_t>(version);
      return true;
    }
    if (key == "provider_tokens") return first_time(seen, 2) && scan_provider_tokens(in, out.provider_tokens);
    if (key == "updated_at_ms") return first_time(seen, 4) && in.unsigned_integer(out.updated_at_ms);
    if (key == "source_events") {
      if (!first_time(seen, 8)) return false;
      // The fingerprint is created before its members are read. If they turn out bad, the
      // half-filled entry does no harm, because scan_sessions_index then drops its whole result.
      UsageEventsFingerprint& events = out.source_events.emplace();
      unsigned events_seen = 0;
      return in.object([&](std::string_view name) {
        if (name == "bytes") return first_time(events_seen, 1) && in.unsigned_integer(events.bytes);
        if (name == "modified_ms") return first_time(events_seen, 2) && in.unsigned_integer(events.modified_ms);
        return false;
      });
    }
    return false;
  });
}

bool scan_entry(infra::JsonSubsetScanner& in, SessionIndexEntry& entry) {
  // The sum of the six bits 1 to 32 below; "usage" has bit 64 and may be missing. An entry without
  // "starred" ends with 31, fails the test at the end and sends the whole text to the full read.
  constexpr unsigned every_required_key = 63;
  unsigned seen = 0;
  const bool read = in.object([&](std::string_view key) {
    if (key == "id") return first_time(seen, 1) && in.string(entry.id);
    if (key == "title") return first_time(seen, 2) && in.string(entry.title);
    if (key == "createdAt") return first_time(seen, 4) && in.unsigned_integer(entry.created_at);
    if (key == "updatedAt") return first_time(seen, 8) && in.unsigned_integer(entry.updated_at);
    if (key == "messageCount") return first_time(seen, 16) && in.unsigned_integer(entry.message_count);
    if (key == "starred") return first_time(seen, 32) && in.boolean(entry.starred);
    // The && keeps emplace from running for a second "usage", which would otherwise wipe the one
    // already read.
    if (key == "usage") return first_time(seen, 64) && scan_usage(in, entry.usage.emplace());
    return false;
  });
  return read && (seen & every_required_key) == every_required_key;
}

// The index in the form this program writes it (each entry with its keys
// once, no other key, no null), read in place without building the JSON
// value; none for anything else, which the full read below answers, or names
// its error, as it always did. Read at every start: a long-time user's index
// holds tens of thousands of entries.
std::optional<std::vector<SessionIndexEntry>> scan_sessions_index(std::string_view text) {
  // The count is just a hint for reserve, to avoid moving the entries again and again as the list
  // grows. A wrong count changes no result.
  std::size_t ids = 0;
  for (std::size_t at = text.find("\"id\":"); at != std::string_view::npos; at = text.find("\"id\":", at + 5)) ++ids;
  std::vector<SessionIndexEntry> entries;
  entries.reserve(ids);
  infra::JsonSubsetScanner in(text);
  if (!in.take('[')) return std::nullopt;
  // An empty list is taken here, since the loop below expects at least one entry. After a comma
  // another entry must follow, so "[{...},]" is not accepted by this scanner.
  if (!in.take(']')) {
    do {
      if (!scan_entry(in, entries.emplace_back())) return std::nullopt;
    } while (in.take(','));
    if (!in.take(']')) return std::nullopt;
  }
  // Text after the closing bracket also means that this is not the expected form.
  if (!in.at_end()) return std::nullopt;
  return entries;
}

}  // namespace

std::expected<std::vector<SessionIndexEntry>, std::string> parse_sessions_index(std::string_view text) {
  // A failed scan is no error yet, as it says nothing about whether the text is valid. The full
  // read decides that, and the error texts a caller sees come from there.
  if (auto scanned = scan_sessions_index(text)) return std::move(*scanned);
  auto parsed = infra::parse_json_text(text);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->is_array()) return std::unexpected(std::string("expected a JSON array of session entries"));
  std::vector<SessionIndexEntry> entries;
  entries.reserve(parsed->size());
  for (const auto& item : *parsed) {
    auto entry = session_index_entry_from_json(item);
    // One bad entry fails the whole list. held_entries_or_rebuild answers an unparsable index by
    // rebuilding it from the folders, so no partly read list is passed on.
    if (!entry) return std::unexpected(entry.error());
    entries.push_back(std::move(*entry));
  }
  return entries;
}

// Newest first: a larger updated_at wins, then a larger created_at, then the smaller id. Updated 9
// and created 1 thus comes before updated 8 and created 7. Two entries are equal in this order
// only if both times and the id agree, so sessions with different ids have a fixed order.
bool session_index_order(const SessionIndexEntry& a, const SessionIndexEntry& b) {
  if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
  if (a.created_at != b.created_at) return a.created_at > b.created_at;
  return a.id < b.id;
}

void sort_session_index_entries(std::vector<SessionIndexEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), session_index_order);
}

std::unique_lock<std::recursive_mutex> lock_sessions_index() {
  // Allocated once and left alive, so a background thread that still runs while the program's
  // statics are destroyed finds a valid mutex. Being recursive, it lets a thread that already
  // holds it call functions that take it again.
  static std::recursive_mutex* mutex = new std::recursive_mutex();  // never destroyed
  return std::unique_lock(*mutex);
}

std::expected<fs::path, std::string> sessions_index_path() {
  auto dir = infra::sessions_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / kSessionsIndexFileName;
}

// The values go in by position, so they must follow the order of SessionIndexEntry's members. A
// chat carries no usage summary; enrich_session_index_entries_with_usage adds it later from the
// session's folder.
SessionIndexEntry session_index_entry_from_chat(const StoredChatSession& chat) {
  return SessionIndexEntry{chat.id,      chat.title,  chat.created_at, chat.updated_at,
                           chat.messages.size(), chat.starred, std::nullopt};
}

namespace {

// One entry per id (a later one replaces only with a strictly greater updatedAt), in index order.
std::vector<SessionIndexEntry> keep_newest_per_id(std::vector<SessionIndexEntry> candidates) {
  std::vector<SessionIndexEntry> entries;
  std::unordered_map<std::string, std::size_t> position_by_id;
  for (auto& candidate : candidates) {
    // The map stores where in `entries` an id stands, not a pointer, because the vector moves its
    // elements as it grows. With (a, 5), (b, 7), (a, 5), (a, 9) the third is dropped as not newer,
    // the fourth takes slot 0, and sorting gives a with 9, then b with 7.
    auto [it, inserted] = position_by_id.try_emplace(candidate.id, entries.size());
    if (inserted) {
      entries.push_back(std::move(candidate));
    } else if (candidate.updated_at > entries[it->second].updated_at) {
      entries[it->second] = std::move(candidate);
    }
  }
  sort_session_index_entries(entries);
  return entries;
}

}  // namespace

std::vector<SessionIndexEntry> build_session_index_entries_from_sessions(const std::vector<StoredChatSession>& chats) {
  std::vector<SessionIndexEntry> candidates;
  candidates.reserve(chats.size());
  for (const auto& chat : chats) candidates.push_back(session_index_entry_from_chat(chat));
  return keep_newest_per_id(std::move(candidates));
}

std::vector<SessionIndexEntry> build_session_index_entries_from_survey(const SessionFolderSurvey& survey) {
  std::vector<SessionIndexEntry> candidates;
  candidates.reserve(survey.folders.size());
  for (const auto& folder : survey.folders) {
    // A folder whose chat could not be read gives no entry here. merge_session_index_with_survey
    // can still save the old entry of such a session.
    if (folder.chat) candidates.push_back(session_index_entry_from_chat(*folder.chat));
  }
  return keep_newest_per_id(std::move(candidates));
}

std::expected<std::vector<StoredChatSession>, std::string> scan_stored_sessions_from_disk() {
  auto dir = infra::sessions_dir();
  if (!dir) return std::unexpected(dir.error());
  std::error_code ec;
  // Before the first session is stored there may be no folder at all, which counts as an empty
  // history and not as an error.
  if (!fs::exists(*dir, ec)) return std::vector<StoredChatSession>{};
  fs::directory_iterator it(*dir, ec);
  if (ec) return std::unexpected(ec.message());
  std::vector<StoredChatSession> chats;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(ec.message());
    // Problems with a single entry go into their own error code. They skip that entry, while `ec`
    // stays reserved for the listing itself.
    std::error_code type_ec;
    if (!it->is_directory(type_ec) || is_session_trash_name(it->path().filename().native())) continue;
    fs::path file = it->path() / kChatSessionFileName;
    if (!fs::exists(file, type_ec)) continue;
    auto chat = read_stored_chat_session(file);
    // One damaged chat file is logged and left out, so it cannot hide all the other sessions.
    if (!chat) {
      infra::log_args("INFO", "[session] Skip invalid stored session {}: {}", file.string(), chat.error());
      continue;
    }
    chats.push_back(std::move(*chat));
  }
  // An increment that fails can leave the iterator at its end, and then the loop stops before its
  // own check runs. Without this second look a broken listing would pass for a complete one.
  if (ec) return std::unexpected(ec.message());
  return chats;
}

SessionIndexEntry hydrate_session_index_entry_usage_from_folder(SessionIndexEntry entry, const fs::path& session_dir) {
  auto summary = load_usage_summary(session_dir);
  // The result has two layers: no summary at all leaves the entry quietly as it is, and a summary
  // that failed to load leaves it so with a log line. In both cases usage the entry already had
  // survives.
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
    std::vector<SessionIndexEntry> entries, const SessionFolderSurvey& survey) {
  for (auto& entry : entries) {
    // An id that fails this check ends the whole call with an error, so
    // merge_session_index_with_survey leaves old entries with a NUL in their id out beforehand.
    if (auto ok = ensure_no_nul(entry.id, "session_id"); !ok) return std::unexpected(ok.error());
    // An entry without a folder in the survey stays in the list with the usage it came with.
    if (const auto* canonical = survey.canonical(entry.id)) {
      entry = hydrate_session_index_entry_usage_from_folder(std::move(entry), canonical->path);
    }
  }
  return entries;
}

std::expected<std::vector<SessionIndexEntry>, std::string> enrich_session_index_entries_with_usage(
    std::vector<SessionIndexEntry> entries) {
  auto dir = infra::sessions_dir();
  if (!dir) return std::unexpected(dir.error());
  // For callers without a survey at hand. Code that has one should pass it to the overload above,
  // since this lists the sessions folder again.
  auto survey = survey_session_folders(*dir, StoredChatRead::header);
  if (!survey) return std::unexpected(survey.error());
  return enrich_session_index_entries_with_usage(std::move(entries), *survey);
}

namespace {

SessionIndexVersionNow version_of(const HeldSessionIndex& held) {
  // A version is the held index's address together with its generation; the file time stays 0
  // unless the file matches that generation.
  SessionIndexVersionNow now{{&held, held.generation}, 0};
  // The file's time may be given out only if the file holds exactly these entries: the newest
  // generation is written and no repair is pending. A stamp of 1700000000123456789 ns then becomes
  // 1700000000123 ms.
  const bool written = held.generation == held.written_generation && !held.needs_repair;
  if (written && held.stamp && held.stamp->modified_ns > 0) {
    now.file_mtime_ms = static_cast<std::uint64_t>(held.stamp->modified_ns / 1'000'000);
  }
  return now;
}

// Sets the held entries of a whole rebuild; the sessions folder is made first,
// so the writer has somewhere to write.
std::expected<void, std::string> replace_held_entries(HeldSessionIndex& held, std::vector<SessionIndexEntry> entries) {
  // Done before anything is changed, so if the folder cannot be made, the held entries and their
  // generation stay as they were.
  if (auto made = infra::ensure_dir(held.path.parent_path()); !made) return std::unexpected(made.error());
  held.entries = std::move(entries);
  // nullopt in place of a session id: here the whole list was replaced, not one session's entry.
  note_held_session_index_changed(held, std::nullopt);
  return {};
}

std::expected<void, std::string> rebuild_held_entries(HeldSessionIndex& held) {
  auto survey = survey_session_folders(held.path.parent_path(), StoredChatRead::header);
  if (!survey) return std::unexpected(survey.error());
  // One survey serves both steps, so the entries and their usage come from the same listing and
  // the folder is walked once.
  auto entries = enrich_session_index_entries_with_usage(build_session_index_entries_from_survey(*survey), *survey);
  if (!entries) return std::unexpected(entries.error());
  return replace_held_entries(held, std::move(*entries));
}

// The held entries, rebuilt from the folders when the file is missing or unparsable.
std::expected<std::vector<SessionIndexEntry>*, std::string> held_entries_or_rebuild(HeldSessionIndex& held) {
  if (!held.entries) {
    const auto& fault = held.entries.error();
    // A file that exists but cannot be read is reported and not rebuilt, because its contents may
    // be fine and a rebuild would put a new list in their place.
    if (fault.kind == SessionIndexFileFault::Kind::unreadable) return std::unexpected(fault.message);
    if (fault.kind == SessionIndexFileFault::Kind::unparsable) {
      infra::log_args("INFO", "[session] Failed to parse sessions index {}; rebuilding: {}", held.path.string(),
                      fault.message);
    }
    // Reached for an unparsable file, after the log line, and for the remaining fault, which is
    // rebuilt without one.
    if (auto rebuilt = rebuild_held_entries(held); !rebuilt) return std::unexpected(rebuilt.error());
  }
  // The pointer leads into the held index, so it may be used only while the caller keeps the index
  // lock.
  return &*held.entries;
}

}  // namespace

void keep_session_index_order(std::vector<SessionIndexEntry>& entries) {
  // The check is a single pass that moves nothing, so a list already in order costs little.
  if (!std::is_sorted(entries.begin(), entries.end(), session_index_order)) sort_session_index_entries(entries);
}

// Expects all entries except the one at `index` to be in order. It moves that one entry instead of
// sorting the list again.
void place_session_index_entry(std::vector<SessionIndexEntry>& entries, std::size_t index) {
  auto moved = entries.begin() + static_cast<std::ptrdiff_t>(index);
  // The others are in order: the entry goes where a stable sort would put it,
  // after equal entries that were before it and before those that were after.
  SessionIndexEntry entry = std::move(*moved);
  entries.erase(moved);
  auto [low, high] = std::equal_range(entries.begin(), entries.end(), entry, session_index_order);
  // `low` to `high` are the places the order allows, and clamp picks the one nearest to the old
  // position. With updated times 50, 40 and a third entry changed to 60, both bounds are the
  // front, so index 2 becomes 0. An entry whose place is still right goes back where it was.
  auto at = std::clamp(entries.begin() + static_cast<std::ptrdiff_t>(index), low, high);
  entries.insert(at, std::move(entry));
}

std::expected<std::vector<SessionIndexEntry>, std::string> merge_session_index_with_survey(
    const std::vector<SessionIndexEntry>& existing, const SessionFolderSurvey& survey) {
  std::vector<SessionIndexEntry> merged = build_session_index_entries_from_survey(survey);
  std::unordered_map<std::string_view, const SessionIndexEntry*> old_by_id;
  // If an id stands twice in the old list, try_emplace keeps the first. The string_view keys
  // borrow from `existing`, which is not changed in this function.
  for (const auto& old : existing) old_by_id.try_emplace(old.id, &old);
  std::unordered_map<std::string_view, bool> built_ids;
  for (auto& entry : merged) {
    built_ids.emplace(entry.id, true);
    // Entries built from folders have no usage yet. The old usage is put in first, so it remains
    // if the enrichment at the end finds no summary in the session's folder.
    if (auto old = old_by_id.find(entry.id); old != old_by_id.end()) entry.usage = old->second->usage;
  }
  // An entry whose stored chat is unreadable survives while a folder of its id exists.
  std::vector<SessionIndexEntry> survivors;
  for (const auto& old : existing) {
    if (built_ids.contains(old.id) || old.id.find('\0') != std::string::npos) continue;
    // Without a folder the session is gone, and its old entry goes too.
    if (!survey.canonical(old.id)) continue;
    // Marks the id as taken, so a second old entry with the same id is not added as well.
    built_ids.emplace(old.id, true);
    survivors.push_back(old);
  }
  // Survivors are gathered apart and added only now. `built_ids` holds views of ids inside
  // `merged`, and growing that vector during the loop could move the strings and leave the views
  // dangling.
  merged.insert(merged.end(), std::make_move_iterator(survivors.begin()), std::make_move_iterator(survivors.end()));
  sort_session_index_entries(merged);
  return enrich_session_index_entries_with_usage(std::move(merged), survey);
}

// Call it with the index lock held. It gives back the held index even if the repair failed, so the
// caller goes on with the entries, or the fault, that are held.
HeldSessionIndex& ready_held_session_index(const fs::path& index_path) {
  HeldSessionIndex& held = held_session_index(index_path);
  if (!held.needs_repair) return held;
  infra::log_args("INFO", "[session] Sessions index {} may lack changes of an interrupted run; rebuilding it",
                  index_path.string());
  auto survey = survey_session_folders(index_path.parent_path(), StoredChatRead::header);
  std::expected<void, std::string> repaired = std::unexpected(std::string());
  if (survey) {
    // If the file could not be loaded there are no old entries to save, and the merge starts from
    // an empty list and the folders alone.
    auto merged = merge_session_index_with_survey(held.entries.value_or(std::vector<SessionIndexEntry>{}), *survey);
    repaired = merged ? replace_held_entries(held, std::move(*merged)) : std::unexpected(merged.error());
  } else {
    repaired = std::unexpected(survey.error());
  }
  // A failed repair is tried again by the next run, whose marker this stays.
  if (!repaired) infra::log_args("INFO", "[session] Failed to rebuild sessions index: {}", repaired.error());
  return held;
}

std::expected<std::vector<SessionIndexEntry>, std::string> rebuild_sessions_index_from_disk() {
  auto lock = lock_sessions_index();
  auto path = sessions_index_path();
  if (!path) return std::unexpected(path.error());
  // Takes the held index without the repair step, because the rebuild below replaces all its
  // entries anyway.
  HeldSessionIndex& held = held_session_index(*path);
  if (auto rebuilt = rebuild_held_entries(held); !rebuilt) return std::unexpected(rebuilt.error());
  return *held.entries;
}

std::expected<VersionedSessionIndex, std::string> load_versioned_sessions_index() {
  auto lock = lock_sessions_index();
  auto path = sessions_index_path();
  if (!path) return std::unexpected(path.error());
  HeldSessionIndex& held = ready_held_session_index(*path);
  auto entries = held_entries_or_rebuild(held);
  if (!entries) return std::unexpected(entries.error());
  // The version is read after a possible repair or rebuild and under the same lock as the copy, so
  // the two belong together. The sorting below touches the copy alone and leaves the held list and
  // its generation as they are.
  VersionedSessionIndex loaded{**entries, version_of(held)};
  keep_session_index_order(loaded.entries);
  return loaded;
}

std::expected<std::vector<SessionIndexEntry>, std::string> load_sessions_index_or_rebuild() {
  auto loaded = load_versioned_sessions_index();
  if (!loaded) return std::unexpected(loaded.error());
  return std::move(loaded->entries);
}

// Replaces the whole held list. Success means that the new list is held and marked as changed;
// flush_sessions_index is the call that waits for the file.
std::expected<void, std::string> persist_sessions_index(const std::vector<SessionIndexEntry>& entries) {
  auto lock = lock_sessions_index();
  auto path = sessions_index_path();
  if (!path) return std::unexpected(path.error());
  if (!path->has_parent_path()) return std::unexpected(std::string("Invalid sessions index directory"));
  return replace_held_entries(held_session_index(*path), entries);
}

std::expected<SessionIndexVersionNow, std::string> current_session_index_version() {
  auto lock = lock_sessions_index();
  auto path = sessions_index_path();
  if (!path) return std::unexpected(path.error());
  // Asks for the version without repairing or rebuilding, so a caller can compare versions without
  // setting off a walk through the folders.
  return version_of(held_session_index(*path));
}

void start_loading_sessions_index() {
  auto started = infra::BackgroundThread::start("session index loader", [](std::stop_token stop) {
    {
      // The inner block frees the lock as soon as the index is loaded. Held any longer, it would
      // keep every other reader waiting through the delay below.
      auto lock = lock_sessions_index();
      if (auto path = sessions_index_path()) ready_held_session_index(*path);
    }
    // A long history's index text was read whole and is free again.
    infra::trim_heap();
    // Listing a sessions folder of many thousand sessions while the program
    // starts delays its first answers: the trash waits until they are given.
    if (infra::sleep_for(infra::slow_constant(kTrashRemovalDelay), stop)) remove_session_trash_folders();
  });
  // Without the thread nothing is lost: the first reader loads the index itself, and the trash is
  // removed right here on the caller's thread.
  if (!started) {
    infra::log_args("INFO", "[session] Sessions index loads on first use: {}", started.error());
    remove_session_trash_folders();
  }
}

std::expected<void, std::string> flush_sessions_index(infra::Deadline deadline) {
  if (!flush_held_session_index(deadline)) return std::unexpected(std::string("the sessions index is still being written"));
  return {};
}

namespace {

// Runs `change` on the held entries under the index lock, repairing or
// rebuilding them first as a read would.
template <typename Change>
auto change_held_entries(Change change)
    -> std::expected<std::invoke_result_t<Change, HeldSessionIndex&, std::vector<SessionIndexEntry>&>, std::string> {
  // The lock lasts until `change` has returned, so its work on the list and its note of the change
  // are one step for other threads. `change` must not let a pointer into the list escape.
  auto lock = lock_sessions_index();
  auto path = sessions_index_path();
  if (!path) return std::unexpected(path.error());
  HeldSessionIndex& held = ready_held_session_index(*path);
  auto entries = held_entries_or_rebuild(held);
  if (!entries) return std::unexpected(entries.error());
  // A void result cannot be passed on as a value, so that case returns an empty success by itself.
  if constexpr (std::is_void_v<std::invoke_result_t<Change, HeldSessionIndex&, std::vector<SessionIndexEntry>&>>) {
    change(held, **entries);
    return {};
  } else {
    return change(held, **entries);
  }
}

}  // namespace

std::expected<SessionIndexEntry, std::string> put_session_index_entry(SessionIndexEntry entry) {
  return change_held_entries([&](HeldSessionIndex& held, std::vector<SessionIndexEntry>& list) {
    // place_session_index_entry relies on the other entries being in order, so this comes first.
    // It also has to come before the search, because sorting would make the found position wrong.
    keep_session_index_order(list);
    auto existing = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.id == entry.id; });
    // For an unknown id this is the list's size, which is exactly where push_back puts the new
    // entry.
    std::size_t index = static_cast<std::size_t>(existing - list.begin());
    if (existing != list.end()) {
      // Saved before the overwrite, so an entry that comes without usage, such as one made from a
      // chat, does not erase the usage already known.
      auto kept_usage = std::move(existing->usage);
      *existing = entry;
      if (!existing->usage) existing->usage = std::move(kept_usage);
    } else {
      list.push_back(entry);
    }
    place_session_index_entry(list, index);
    note_held_session_index_changed(held, entry.id);
    return entry;
  });
}

std::expected<void, std::string> update_session_index_usage(std::string_view session_id,
                                                            const SessionUsageSummary& summary) {
  return change_held_entries([&](HeldSessionIndex& held, std::vector<SessionIndexEntry>& list) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.id == session_id; });
    // A session that is not in the index is no error: nothing changes, and no change is noted.
    if (it == list.end()) return;
    // Set before the list is put in order, since sorting may put another entry at the place `it`
    // points to. Usage plays no part in the order itself.
    it->usage = usage_worth_keeping(summary);
    keep_session_index_order(list);
    note_held_session_index_changed(held, session_id);
  });
}

std::expected<std::vector<SessionIndexEntry>, std::string> remove_session_index_entry(std::string_view session_id) {
  return change_held_entries([&](HeldSessionIndex& held, std::vector<SessionIndexEntry>& list) {
    // Removes every entry with this id, in case the list holds more than one. An unknown id
    // removes nothing, and the caller still gets the current list.
    std::erase_if(list, [&](const SessionIndexEntry& e) { return e.id == session_id; });
    keep_session_index_order(list);
    note_held_session_index_changed(held, session_id);
    // Returned as a copy made under the lock, so later changes to the held list do not reach the
    // caller.
    return list;
  });
}

}  // namespace ostrel::runtime
