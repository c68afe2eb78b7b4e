#include "runtime/session_access.hpp"

#include <sys/stat.h>

#include "runtime/skill_session_state.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/files/kept_file_readings.hpp"
#include "infra/files/path_status.hpp"
#include "infra/text/json.hpp"
#include "infra/log/log.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/session_folders.hpp"
#include "runtime/session_images.hpp"
#include "runtime/session_runtime_journal.hpp"
#include "runtime/upward_slots.hpp"
#include "runtime/user_preferences.hpp"

namespace fs = std::filesystem;

namespace ostrel::runtime {
namespace {

// Put before the disk's own error, which alone ("Not a directory") says too little.
const std::string kFolderFailure = "Failed to create session folder: ";

// Keeps a stored mission's newer revision or progress in the incoming state.
void protect_stored_mission(const SessionMission& stored, SessionState& incoming) {
  if (!incoming.mission || incoming.mission->revision < stored.revision) {
    incoming.mission = stored;
    return;
  }
  SessionMission& mission = *incoming.mission;
  if (mission.revision == stored.revision &&
      mission.progress_update_seq < stored.progress_update_seq) {
    mission.progress = stored.progress;
    mission.progress_revision = stored.progress_revision;
    mission.progress_update_seq = stored.progress_update_seq;
    mission.updated_at_ms = std::max(mission.updated_at_ms, stored.updated_at_ms);
  }
}

std::expected<ResolvedSessionFolder, std::string> find_or_create_session_folder(
    const std::string& session_id) {
  if (auto ok = validate_session_id(session_id); !ok) return std::unexpected(ok.error());
  auto sessions = infra::sessions_dir();
  if (!sessions) return std::unexpected(kFolderFailure + sessions.error());
  auto folder = resolve_or_create_session_folder_in_dir(*sessions, session_id);
  if (!folder) return std::unexpected(kFolderFailure + folder.error());
  return folder;
}

// Takes over the durable part of a runtime record into a fresh state.
void restore_runtime_state(SessionState& state, SessionRuntimeState runtime) {
  state.skills.loaded_skills =
      std::set<std::string>(runtime.loaded_skills.begin(), runtime.loaded_skills.end());
  if (runtime.active_skill) {
    std::string active(infra::trim_whitespace(*runtime.active_skill));
    if (state.skills.loaded_skills.contains(active)) state.skills.active_skill = std::move(active);
  }
  state.mission = std::move(runtime.mission);
  state.context_policy = std::move(runtime.active_context_policy);
  for (auto& record : runtime.script_provenance) {
    std::string key = record.path;
    state.script_provenance.insert_or_assign(std::move(key), std::move(record));
  }
  for (auto& resource : sanitize_skill_resource_states(std::move(runtime.skill_resource_states))) {
    std::string key = skill_resource_state_key(resource.skill_name, resource.resource_id);
    state.skill_resource_states.insert_or_assign(std::move(key), std::move(resource));
  }
  std::vector<std::string> restored_handles;
  for (auto& record : runtime.persisted_path_handles) {
    std::string handle(infra::trim_whitespace(record.handle));
    if (handle.empty()) continue;
    state.path_handles.insert_or_assign(handle, std::move(record.entry));
    if (record.metadata && !record.metadata->empty()) {
      state.path_handle_metadata.insert_or_assign(handle, std::move(*record.metadata));
    }
    restored_handles.push_back(std::move(handle));
  }
  state.folder_mounts = std::move(runtime.folder_mounts);
  for (auto& asset : runtime.image_assets) {
    std::string key = asset.image_ref;
    state.image_assets.insert_or_assign(std::move(key), std::move(asset));
  }
  for (auto& continuation : runtime.image_analysis_continuations) {
    std::string key = continuation.continuation_state_id;
    state.image_analysis_continuations.insert_or_assign(std::move(key), std::move(continuation));
  }
  state.context_epoch_id = std::move(runtime.context_checkpoint);
  state.history_summary = std::move(runtime.history_summary);

  sync_session_path_handles(state);
  for (const auto& handle : restored_handles) ensure_durable_handle_registration_metadata(state, handle);
  prune_durable_path_handles_with_protected(state, {});
}

// Nothing is left where the state's session folder was. A state naming no
// session folder (as a caller storing states of its own makes them) is kept.
bool session_folder_gone(const SessionState& state) {
  return !state.session_dir.empty() && infra::is_session_folder(state.session_dir) &&
         !infra::entry_exists(state.session_dir);
}

// The stored state of the session, built first when it is not live (folder
// found or created, runtime file restored); its path handles re-synced. A
// session whose folder cannot be made stays out of the map, so a later call
// tries again; no session ever shares another's folder.
std::expected<SessionState*, std::string> live_session_state(std::map<std::string, SessionState>& map,
                                                             const std::string& session_id) {
  auto found = map.find(session_id);
  if (found != map.end() && session_folder_gone(found->second)) {
    map.erase(found);
    found = map.end();
  }
  if (found == map.end()) {
    auto folder = find_or_create_session_folder(session_id);
    if (!folder) {
      infra::log_args("INFO", "[session] {}", folder.error());
      return std::unexpected(folder.error());
    }
    SessionState state = build_session_state_with_runtime(session_id, std::move(folder->folder_name),
                                                          std::move(folder->path), std::nullopt);
    found = map.emplace(session_id, std::move(state)).first;
  }
  sync_session_path_handles(found->second);
  return &found->second;
}

}  // namespace

// The one way to the store's lock and map.
struct SessionStoreAccess {
  struct Held {
    std::unique_lock<std::mutex> lock;
    std::map<std::string, SessionState>& map;
  };
  static Held hold(SessionStore& store) { return Held{std::unique_lock(store.mutex_), store.sessions_}; }
};

std::expected<SessionState, std::string> get_session_state(SessionStore& store, const std::string& session_id) {
  auto held = SessionStoreAccess::hold(store);
  auto live = live_session_state(held.map, session_id);
  if (!live) return std::unexpected(live.error());
  return **live;
}

namespace {

// What a copy written back must not undo: a mission stored meanwhile with a
// higher revision or newer progress, a history summary covering more
// messages, and the folder mounts (they change only in place, under the lock).
void take_newer_stored_parts(const SessionState& stored, SessionState& incoming) {
  if (stored.mission) protect_stored_mission(*stored.mission, incoming);
  if (stored.history_summary.summarized_message_count > incoming.history_summary.summarized_message_count)
    incoming.history_summary = stored.history_summary;
  if (incoming.folder_mounts != stored.folder_mounts) {
    incoming.folder_mounts = stored.folder_mounts;
    sync_session_path_handles(incoming);
  }
}

}  // namespace

void update_session_state(SessionStore& store, const std::string& session_id, SessionState state) {
  auto held = SessionStoreAccess::hold(store);
  auto found = held.map.find(session_id);
  if (found == held.map.end()) {
    held.map.emplace(session_id, std::move(state));
    return;
  }
  take_newer_stored_parts(found->second, state);
  found->second = std::move(state);
}

void store_session_state_keeping_newer(SessionStore& store, const std::string& session_id, SessionState& state) {
  auto held = SessionStoreAccess::hold(store);
  auto found = held.map.find(session_id);
  if (found == held.map.end()) {
    held.map.emplace(session_id, state);
    return;
  }
  take_newer_stored_parts(found->second, state);
  assign_state_reusing_handles(found->second, state);
}

std::optional<SessionState> find_session_state(SessionStore& store, const std::string& session_id) {
  auto held = SessionStoreAccess::hold(store);
  auto found = held.map.find(session_id);
  if (found == held.map.end()) return std::nullopt;
  return found->second;
}

std::optional<HistorySummaryState> find_session_history_summary(SessionStore& store, const std::string& session_id) {
  auto held = SessionStoreAccess::hold(store);
  auto found = held.map.find(session_id);
  if (found == held.map.end()) return std::nullopt;
  return found->second.history_summary;
}

std::expected<SessionState, std::string> change_session_state(SessionStore& store, const std::string& session_id,
                                                              const SessionStateChange& change) {
  if (auto ok = validate_session_id(session_id); !ok) return std::unexpected(ok.error());
  auto held = SessionStoreAccess::hold(store);
  auto live = live_session_state(held.map, session_id);
  if (!live) return std::unexpected(live.error());
  SessionState& stored = **live;
  SessionState changed = stored;
  if (auto applied = change(changed); !applied) return std::unexpected(applied.error());
  stored = std::move(changed);
  return stored;
}

std::expected<SessionState, std::string> change_live_session_state(SessionStore& store, const std::string& session_id,
                                                                   const SessionStateChange& change) {
  auto held = SessionStoreAccess::hold(store);
  auto found = held.map.find(session_id);
  if (found == held.map.end()) return std::unexpected("SESSION_NOT_FOUND: '" + session_id + "'");
  SessionState changed = found->second;
  if (auto applied = change(changed); !applied) return std::unexpected(applied.error());
  found->second = std::move(changed);
  return found->second;
}

void adopt_saved_session_folder(SessionStore& store, const std::string& session_id, std::string folder_name,
                                fs::path session_dir, std::string title) {
  auto held = SessionStoreAccess::hold(store);
  if (auto found = held.map.find(session_id); found != held.map.end()) {
    found->second.session_dir = std::move(session_dir);
    found->second.folder_name = std::move(folder_name);
    found->second.title = std::move(title);
    return;
  }
  held.map.emplace(session_id, build_session_state_with_runtime(session_id, std::move(folder_name),
                                                                std::move(session_dir), std::move(title)));
}

void forget_session_state(SessionStore& store, const std::string& session_id) {
  auto held = SessionStoreAccess::hold(store);
  held.map.erase(session_id);
}

std::expected<void, std::string> forget_session_state_after(SessionStore& store, const std::string& session_id,
                                                            const SessionFolderRemoval& remove_folders) {
  auto held = SessionStoreAccess::hold(store);
  if (auto removed = remove_folders(); !removed) return removed;
  held.map.erase(session_id);
  return {};
}

SessionState build_session_state_with_runtime(std::string session_id, std::string folder_name,
                                              fs::path session_dir, std::optional<std::string> title) {
  SessionState state;
  state.id = std::move(session_id);
  state.folder_name = std::move(folder_name);
  state.session_dir = std::move(session_dir);
  state.title = std::move(title);
  if (auto runtime = load_session_runtime_state_for_folder(state.session_dir)) {
    restore_runtime_state(state, std::move(*runtime));
  }
  return state;
}

std::optional<SessionRuntimeState> load_session_runtime_state_for_folder(const fs::path& session_dir) {
  fs::path path = session_dir / std::string(kSessionRuntimeFileName);
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  auto state = read_session_runtime_state(path);
  if (!state) {
    infra::log_args("INFO", "[session] Failed to parse session runtime {}; ignoring: {}", path.string(),
                    state.error());
    return std::nullopt;
  }
  return std::move(*state);
}

std::expected<SessionRuntimeState, std::string> read_session_runtime_state(const fs::path& path) {
  auto text = infra::read_file_to_string(path);
  if (!text) return std::unexpected(text.error());
  auto state = parse_session_runtime_state(*text);
  if (!state) {
    return std::unexpected(fmt::format("Failed to parse {}: {}", path.string(), state.error()));
  }
  apply_session_runtime_journal(path.parent_path() / std::string(kSessionRuntimeJournalFileName), *text, *state);
  return sanitize_session_runtime_state(std::move(*state));
}

namespace {

// The durable part of the state; `check_targets` keeps only the handles whose
// targets exist (a stat each).
SessionRuntimeState durable_part_of(const SessionState& state, bool check_targets);
// The same without any path handle.
SessionRuntimeState durable_part_but_handles(const SessionState& state);

}  // namespace

SessionRuntimeState session_runtime_state_from_state(const SessionState& state) {
  return durable_part_of(state, true);
}

namespace {

bool is_durable_entry(const PathHandleEntry& entry) {
  return !entry.expires_with_turn && is_durable_path_handle_kind(entry.kind);
}

// The metadata a durable handle is written with: none when it holds nothing,
// as the cleaning leaves it.
const PathHandleMetadata* written_metadata_of(const SessionState& state, const std::string& handle) {
  auto found = state.path_handle_metadata.find(handle);
  if (found == state.path_handle_metadata.end() || found->second.empty()) return nullptr;
  return &found->second;
}

PersistedPathHandleRecord durable_record_of(const SessionState& state, const std::string& handle,
                                            const PathHandleEntry& entry) {
  PersistedPathHandleRecord record{handle, entry, std::nullopt};
  if (const PathHandleMetadata* metadata = written_metadata_of(state, handle)) record.metadata = *metadata;
  return record;
}

SessionRuntimeState durable_part_but_handles(const SessionState& state) {
  SessionRuntimeState runtime;
  runtime.schema_version = kSessionRuntimeSchemaVersion;
  runtime.loaded_skills = state.skills.to_vec();
  runtime.active_skill = state.skills.active_skill;
  runtime.mission = state.mission;
  runtime.active_context_policy = state.context_policy;
  for (const auto& [path, record] : state.script_provenance) runtime.script_provenance.push_back(record);
  std::sort(runtime.script_provenance.begin(), runtime.script_provenance.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });
  for (const auto& [key, resource] : state.skill_resource_states) {
    runtime.skill_resource_states.push_back(resource);
  }
  runtime.folder_mounts = state.folder_mounts;
  runtime.image_assets = image_assets_to_vec(state.image_assets);
  for (const auto& [id, continuation] : state.image_analysis_continuations) {
    runtime.image_analysis_continuations.push_back(continuation);
  }
  runtime.context_checkpoint = state.context_epoch_id;
  runtime.history_summary = state.history_summary;
  return runtime;
}

// Adds the durable handles (the map is sorted by handle, so are they).
void add_durable_handles(SessionRuntimeState& runtime, const SessionState& state, bool check_targets) {
  for (const auto& [handle, entry] : state.path_handles) {
    if (!is_durable_entry(entry)) continue;
    PersistedPathHandleRecord record = durable_record_of(state, handle, entry);
    if (!check_targets) {
      runtime.persisted_path_handles.push_back(std::move(record));
    } else if (auto kept = sanitize_persistable_path_handle_record(std::move(record))) {
      runtime.persisted_path_handles.push_back(std::move(*kept));
    }
  }
}

SessionRuntimeState durable_part_of(const SessionState& state, bool check_targets) {
  SessionRuntimeState runtime = durable_part_but_handles(state);
  add_durable_handles(runtime, state, check_targets);
  return runtime;
}

// What this process last wrote to a session's runtime file and journal, so
// that a change of the durable handles alone is appended to the journal and
// an unchanged state writes nothing. Trusted only while both files are the
// versions it wrote.
struct WrittenRuntime {
  std::mutex mutex;
  bool known = false;
  SessionRuntimeState state;  // what the file and the journal hold, cleaned
  std::string base_sha256_line;  // the journal's first line for this file
  std::optional<infra::FileVersion> base;
  std::optional<infra::FileVersion> journal;
  std::size_t journal_lines = 0;
  // The versions of the handle maps `state`'s handles were last made to
  // match (see HandleMap), and the durable handles of that state whose
  // written record is not what it holds (refused by the target check, or
  // written otherwise): a later state on the same line of versions is
  // compared at the keys changed since and these, not at every handle.
  struct HandleVersions {
    std::uint64_t handles = 0;
    std::uint64_t metadata = 0;
  };
  std::optional<HandleVersions> handle_versions;
  std::set<std::string> unsettled_handles;
};

// How many sessions' last writes are remembered. Each holds a copy of the
// session's durable state, handles and all; a process works on a few
// sessions at a time, and a session forgotten writes its file whole once.
constexpr std::size_t kWrittenRuntimesKept = 4;

std::shared_ptr<WrittenRuntime> written_runtime_for(const fs::path& session_dir) {
  struct Remembered {
    fs::path session_dir;
    std::shared_ptr<WrittenRuntime> written;
  };
  static std::mutex mutex;
  static auto* remembered = new std::vector<Remembered>();  // the latest used last
  std::lock_guard lock(mutex);
  auto found = std::find_if(remembered->begin(), remembered->end(),
                            [&](const Remembered& item) { return item.session_dir == session_dir; });
  if (found != remembered->end()) {
    std::rotate(found, found + 1, remembered->end());
    return remembered->back().written;
  }
  if (remembered->size() >= kWrittenRuntimesKept) {
    // The least lately used that no writer holds.
    auto unused = std::find_if(remembered->begin(), remembered->end(),
                               [](const Remembered& item) { return item.written.use_count() == 1; });
    if (unused != remembered->end()) remembered->erase(unused);
  }
  remembered->push_back({session_dir, std::make_shared<WrittenRuntime>()});
  return remembered->back().written;
}

// The metadata of the handles in the order of the walk over them, without a
// lookup each (both maps are sorted by handle).
class MetadataInHandleOrder {
 public:
  explicit MetadataInHandleOrder(const SessionState& state)
      : next_(state.path_handle_metadata.begin()), end_(state.path_handle_metadata.end()) {}

  // What `written_metadata_of` gives; handles are asked in ascending order.
  const PathHandleMetadata* at(const std::string& handle) {
    while (next_ != end_ && next_->first < handle) ++next_;
    if (next_ == end_ || next_->first != handle || next_->second.empty()) return nullptr;
    return &next_->second;
  }

 private:
  std::map<std::string, PathHandleMetadata>::const_iterator next_;
  std::map<std::string, PathHandleMetadata>::const_iterator end_;
};

// The written record is what the state's handle holds now, compared without
// building the state's record (identical texts first, the slower compare only
// where they differ, so what counts as a change stays what `==` says).
bool written_record_matches(const PersistedPathHandleRecord& written, const std::string& handle,
                            const PathHandleEntry& entry, const PathHandleMetadata* metadata) {
  if (written.handle != handle) return false;
  if (!identical(written.entry, entry) && !(written.entry == entry)) return false;
  if (!metadata) return !written.metadata;
  return written.metadata && (identical(*written.metadata, *metadata) || *written.metadata == *metadata);
}

// What one handle's journal line is, if any: `old` is its written record or
// null; the state's entry is null when it has no durable handle there. Sets
// `kept` to the record written now, `settled` to whether it is what the
// state holds.
struct HandleLine {
  std::string text;
  std::optional<PersistedPathHandleRecord> kept;  // none: the handle is not (or no longer) written
  bool keep_old = false;
  bool settled = true;
};

HandleLine handle_line(const PersistedPathHandleRecord* old, const SessionState& state, const std::string& handle,
                       const PathHandleEntry* entry, const PathHandleMetadata* metadata) {
  HandleLine line;
  if (!entry) {
    if (old) line.text = session_runtime_journal_remove_line(old->handle);
    return line;
  }
  if (old && written_record_matches(*old, handle, *entry, metadata)) {
    line.keep_old = true;
    return line;
  }
  if (auto kept = sanitize_persistable_path_handle_record(durable_record_of(state, handle, *entry))) {
    line.text = session_runtime_journal_set_line(*kept);
    line.settled = written_record_matches(*kept, handle, *entry, metadata);
    line.kept = std::move(*kept);
  } else {
    line.settled = false;
    if (old) line.text = session_runtime_journal_remove_line(old->handle);
  }
  return line;
}

struct HandleChanges {
  std::string text;
  std::size_t lines = 0;
  SessionRuntimeState set_records;
  std::set<std::string> unsettled;

  void add(HandleLine& line, const std::string& handle) {
    if (!line.settled) unsettled.insert(handle);
    if (line.text.empty()) return;
    text += line.text;
    ++lines;
    if (line.kept) set_records.persisted_path_handles.push_back(*line.kept);
  }
};

// The journal lines that take `written`'s handles to the state's durable
// ones (both sorted by handle), comparing every handle: a record is built
// and checked on disk only for a new or changed handle. Applies them to
// `written`.
HandleChanges handle_changes(std::vector<PersistedPathHandleRecord>& written, const SessionState& state) {
  HandleChanges changes;
  std::vector<PersistedPathHandleRecord> result;
  result.reserve(written.size() + 1);
  MetadataInHandleOrder metadata_of(state);
  auto old = written.begin();
  for (const auto& [handle, entry] : state.path_handles) {
    if (!is_durable_entry(entry)) continue;
    for (; old != written.end() && old->handle < handle; ++old) {
      HandleLine gone = handle_line(&*old, state, old->handle, nullptr, nullptr);
      changes.add(gone, old->handle);
    }
    const bool same_handle = old != written.end() && old->handle == handle;
    HandleLine line = handle_line(same_handle ? &*old : nullptr, state, handle, &entry, metadata_of.at(handle));
    changes.add(line, handle);
    if (line.keep_old) result.push_back(std::move(*old));
    else if (line.kept) result.push_back(std::move(*line.kept));
    if (same_handle) ++old;
  }
  for (; old != written.end(); ++old) {
    HandleLine gone = handle_line(&*old, state, old->handle, nullptr, nullptr);
    changes.add(gone, old->handle);
  }
  written = std::move(result);
  return changes;
}

// The same lines found at `keys` alone (sorted): the handles changed since
// `written` matched the state's line of versions, and those left unsettled.
HandleChanges handle_changes_at(std::vector<PersistedPathHandleRecord>& written, const SessionState& state,
                                const std::vector<std::string>& keys) {
  HandleChanges changes;
  for (const auto& handle : keys) {
    auto old = std::lower_bound(written.begin(), written.end(), handle,
                                [](const PersistedPathHandleRecord& record, const std::string& key) {
                                  return record.handle < key;
                                });
    const bool same_handle = old != written.end() && old->handle == handle;
    auto found = state.path_handles.find(handle);
    const PathHandleEntry* entry =
        found != state.path_handles.end() && is_durable_entry(found->second) ? &found->second : nullptr;
    HandleLine line = handle_line(same_handle ? &*old : nullptr, state, handle, entry,
                                  entry ? written_metadata_of(state, handle) : nullptr);
    changes.add(line, handle);
    if (line.keep_old) continue;
    if (line.kept) {
      if (same_handle) *old = std::move(*line.kept);
      else written.insert(old, std::move(*line.kept));
    } else if (same_handle) {
      written.erase(old);
    }
  }
  return changes;
}

// The keys where the state's durable handles may differ from what `written`
// holds, when its record of versions reaches back to it.
std::optional<std::vector<std::string>> keys_to_compare(const WrittenRuntime& written, const SessionState& state) {
  if (!written.handle_versions) return std::nullopt;
  auto handles = state.path_handles.keys_changed_since(written.handle_versions->handles);
  if (!handles) return std::nullopt;
  auto metadata = state.path_handle_metadata.keys_changed_since(written.handle_versions->metadata);
  if (!metadata) return std::nullopt;
  std::vector<std::string> keys;
  std::set_union(handles->begin(), handles->end(), metadata->begin(), metadata->end(), std::back_inserter(keys));
  std::vector<std::string> all;
  std::set_union(keys.begin(), keys.end(), written.unsettled_handles.begin(), written.unsettled_handles.end(),
                 std::back_inserter(all));
  return all;
}

// Notes what the written handles now match.
void note_handle_versions(WrittenRuntime& written, const SessionState& state, std::set<std::string> unsettled) {
  written.handle_versions = WrittenRuntime::HandleVersions{state.path_handles.version(),
                                                           state.path_handle_metadata.version()};
  written.unsettled_handles = std::move(unsettled);
}

// Everything but the handles is equal.
bool same_but_handles(SessionRuntimeState& a, SessionRuntimeState& b) {
  std::vector<PersistedPathHandleRecord> a_handles = std::exchange(a.persisted_path_handles, {});
  std::vector<PersistedPathHandleRecord> b_handles = std::exchange(b.persisted_path_handles, {});
  const bool same = a == b;
  a.persisted_path_handles = std::move(a_handles);
  b.persisted_path_handles = std::move(b_handles);
  return same;
}

// Appends the change of the handles to the journal when nothing else
// changed (`rest` is the durable part without its handles) and both files
// are as this process left them; false to write the file whole instead.
// Whenever it answers false or fails, `written` is replaced or no longer
// trusted, so the walk may change its handles in place.
std::expected<bool, std::string> append_handle_changes(WrittenRuntime& written, const fs::path& path,
                                                       const fs::path& journal_path, const SessionState& state,
                                                       const SessionRuntimeState& rest) {
  if (!written.known) return false;
  SessionRuntimeState clean_rest = sanitize_session_runtime_state(rest);
  if (!same_but_handles(clean_rest, written.state)) return false;
  if (infra::file_version_at(path) != written.base || infra::file_version_at(journal_path) != written.journal) return false;
  auto keys = keys_to_compare(written, state);
  HandleChanges changes = keys ? handle_changes_at(written.state.persisted_path_handles, state, *keys)
                               : handle_changes(written.state.persisted_path_handles, state);
  if (changes.lines == 0) {
    note_handle_versions(written, state, std::move(changes.unsettled));
    return true;
  }
  written.known = false;
  written.handle_versions.reset();
  if (written.journal_lines + changes.lines > kSessionRuntimeJournalMaxLines) return false;
  // A path the file cannot hold: the whole write says so.
  if (!session_runtime_state_to_json(changes.set_records)) return false;
  std::string text = std::move(changes.text);
  if (!written.journal) text.insert(0, written.base_sha256_line);
  if (auto appended = infra::append_file_synced(journal_path, text); !appended) return std::unexpected(appended.error());
  written.known = true;
  written.journal = infra::file_version_at(journal_path);
  written.journal_lines += changes.lines;
  note_handle_versions(written, state, std::move(changes.unsettled));
  return true;
}

std::expected<void, std::string> write_session_runtime_state(const SessionState& state) {
  SessionRuntimeState runtime = durable_part_but_handles(state);
  if (auto dir = infra::ensure_dir(state.session_dir); !dir) return std::unexpected(dir.error());
  const fs::path path = state.session_dir / std::string(kSessionRuntimeFileName);
  const fs::path journal_path = state.session_dir / std::string(kSessionRuntimeJournalFileName);
  const auto written = written_runtime_for(state.session_dir);
  std::lock_guard lock(written->mutex);
  if (auto appended = append_handle_changes(*written, path, journal_path, state, runtime); !appended) {
    return std::unexpected(appended.error());
  } else if (*appended) {
    return {};
  }
  add_durable_handles(runtime, state, false);

  // The file written whole: every handle's target checked, the journal folded in.
  for (auto& record : runtime.persisted_path_handles) {
    if (auto kept = sanitize_persistable_path_handle_record(std::move(record))) record = std::move(*kept);
    else record.handle.clear();
  }
  std::erase_if(runtime.persisted_path_handles, [](const auto& record) { return record.handle.empty(); });
  SessionRuntimeState clean = sanitize_session_runtime_state(std::move(runtime));
  auto json = session_runtime_state_to_json(clean);
  if (!json) return std::unexpected(json.error());
  std::string text = infra::json_dump(*json, 2);
  written->known = false;
  std::error_code ec;
  const bool journal_found = fs::exists(journal_path, ec);
  // Most tool calls change nothing durable; the file already holds these
  // bytes, synced when they were written, so the synced replace is skipped.
  auto stored = infra::read_file_bytes(path);
  if (!stored || *stored != text || journal_found) {
    if (auto replaced = infra::write_file_atomic(path, text, infra::kPrivateFileMode); !replaced) return replaced;
    // The journal names the file before, so it is ignored even if this
    // removal does not reach the disk before a crash.
    if (journal_found) (void)infra::remove_tree(journal_path);
  }
  written->state = std::move(clean);
  // Cleaning may have changed the handles: the next append compares them all.
  written->handle_versions.reset();
  written->base_sha256_line = session_runtime_journal_header(text);
  written->base = infra::file_version_at(path);
  written->journal = infra::file_version_at(journal_path);
  written->journal_lines = 0;
  written->known = written->base.has_value() && !written->journal;
  return {};
}

}  // namespace

std::expected<void, std::string> persist_session_runtime_state(const SessionState& state) {
  auto written = write_session_runtime_state(state);
  // The caller carries the error on (or logs it); the windows are told in any case.
  if (!written) report_write_failure({state.id, "session_state", written.error()});
  return written;
}

MissionProgressUpdateOutcome update_session_mission_progress_if_current(
    SessionStore& store, const std::string& session_id, const MissionProgress& progress,
    std::uint64_t updated_at_ms, std::uint64_t update_seq) {
  auto held = SessionStoreAccess::hold(store);
  auto& map = held.map;
  auto found = map.find(session_id);
  if (found == map.end() || !found->second.mission) return MissionProgressNoCurrentMission{};
  SessionMission& mission = *found->second.mission;
  if (progress.mission_revision != mission.revision || update_seq < mission.progress_update_seq) {
    return MissionProgressStaleRevision{mission.revision, mission.progress_update_seq};
  }
  mission.progress = progress;
  if (mission.progress_revision < std::numeric_limits<std::uint32_t>::max()) ++mission.progress_revision;
  mission.progress_update_seq = update_seq;
  mission.updated_at_ms = updated_at_ms;
  MissionProgressUpdated outcome{mission.progress_revision, std::nullopt};
  if (auto written = persist_session_runtime_state(found->second); !written) {
    outcome.persist_error = written.error();
  }
  return outcome;
}

bool update_session_append_evicted_summary_if_current(SessionStore& store,
                                                      const std::string& session_id,
                                                      std::string_view summary,
                                                      std::uint64_t summarized_message_count) {
  auto held = SessionStoreAccess::hold(store);
  auto& map = held.map;
  auto found = map.find(session_id);
  if (found == map.end()) return false;
  if (!found->second.history_summary.push_evicted_span_summary(summary, summarized_message_count)) {
    return false;
  }
  if (auto written = persist_session_runtime_state(found->second); !written) {
    infra::log_args("INFO", "[evicted-span-summary] Failed to persist for {}: {}", session_id,
                    written.error());
  }
  return true;
}

void for_each_live_session_state(SessionStore& store, const LiveSessionVisitor& visit) {
  auto held = SessionStoreAccess::hold(store);
  for (auto& [id, state] : held.map) visit(id, state);
}

std::uint32_t unload_skill_across_sessions(SessionStore& store, std::string_view current_session_id,
                                           SessionState& current, std::string_view skill_name) {
  std::uint32_t unloaded = unload_skill_owned_state(current, skill_name) ? 1 : 0;
  for_each_live_session_state(store, [&](const std::string& id, SessionState& state) {
    if (id == current_session_id) {
      state = current;
      return;
    }
    if (unload_skill_owned_state(state, skill_name)) ++unloaded;
  });
  return unloaded;
}

void invalidate_mcp_runtime_caches(SessionStore& store,
                                   std::optional<std::string_view> server_name) {
  std::string prefix;
  if (server_name) {
    prefix = infra::ascii_lowercase(infra::trim_whitespace(*server_name));
  }
  for_each_live_session_state(store, [&](const std::string&, SessionState& state) {
    if (prefix.empty()) {
      state.mcp_capability_issues.clear();
      state.mcp_broker_contracts.clear();
      return;
    }
    std::string key_prefix = prefix + "::";
    auto matches = [&](const auto& item) { return item.first.starts_with(key_prefix); };
    std::erase_if(state.mcp_capability_issues, matches);
    std::erase_if(state.mcp_broker_contracts, matches);
  });
}

std::expected<fs::path, std::string> resolve_workspace_dir(SessionStore& store,
                                                           const std::optional<std::string>& session_id) {
  fs::path dir;
  if (session_id) {
    // Refused before the session map sees it: the id names a folder.
    if (auto ok = validate_session_id(*session_id); !ok) return std::unexpected(ok.error());
    auto state = get_session_state(store, *session_id);
    if (!state) return std::unexpected(state.error());
    dir = std::move(state->session_dir);
  } else {
    auto root = infra::user_data_root_dir();
    if (!root) return std::unexpected(root.error());
    dir = std::move(*root);
  }
  if (auto created = infra::ensure_dir(dir); !created) return std::unexpected(created.error());
  return dir;
}

fs::path resolve_session_working_root(const SessionState& state) { return state.session_dir; }

std::expected<std::string, std::string> get_session_workspace_path_impl(
    SessionStore& store, const std::optional<std::string>& session_id) {
  auto dir = resolve_workspace_dir(store, session_id);
  if (!dir) return std::unexpected(dir.error());
  return infra::utf8_sanitize(dir->native());
}

}  // namespace ostrel::runtime
