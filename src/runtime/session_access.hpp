#pragma once
// The only way into the live session states of a `SessionStore`: copies out
// of the session map, changed copies back in, changes made in place, the first
// build of a session's state (restoring its runtime file), the writing and
// reading of that file, and two late updates applied in place only while they
// still fit the session.
//
// Every operation that uses the map holds its one lock for its whole run,
// file work included. std::mutex does not poison: a holder that throws
// releases the lock, so there is no "poisoned" failure path here.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/session_store.hpp"
#include "runtime/session_runtime_state.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::runtime {

// A copy of the session's state, built on first use (folder found or created,
// runtime file restored); its path handles are re-synced on every call. A live
// session whose folder was removed behind the map's back is built anew, as a
// later use of a deleted session's id is (the writes of a state that names the
// folder no more make it again: confined_folders.hpp). The folder's error (an
// invalid id, a full or read-only disk) when it cannot be made: nothing falls
// back to another folder.
std::expected<SessionState, std::string> get_session_state(SessionStore& store, const std::string& session_id);

// Stores a whole state under the id. A mission stored meanwhile with a higher
// revision or newer progress is kept rather than overwritten, so are history
// summaries that cover more messages than the copy's, and so are the
// stored folder mounts (they change only in place, through the mount
// commands). Writes nothing.
void update_session_state(SessionStore& store, const std::string& session_id, SessionState state);

// update_session_state that also takes what it kept back into `state`, so a
// caller persisting its copy afterwards writes what the store holds (a
// summary or mission progress stored in the background meanwhile included).
void store_session_state_keeping_newer(SessionStore& store, const std::string& session_id, SessionState& state);

// A copy of the live state; none when the session is not live. Builds and
// re-syncs nothing.
std::optional<SessionState> find_session_state(SessionStore& store, const std::string& session_id);

// Only the live session's history summary, for a reader that needs no more
// of the state; none when the session is not live.
std::optional<HistorySummaryState> find_session_history_summary(SessionStore& store, const std::string& session_id);

// Changes the stored state in place under one hold of the lock, building it
// first when the session is not live (as `get_session_state` does). `change`
// works on a copy, which replaces the stored state only when it succeeds;
// answers the state as stored then.
using SessionStateChange = std::function<std::expected<void, std::string>(SessionState&)>;
std::expected<SessionState, std::string> change_session_state(SessionStore& store, const std::string& session_id,
                                                              const SessionStateChange& change);

// change_session_state for a live session only: none is built, and a session
// not in the map fails with "SESSION_NOT_FOUND: '{id}'".
std::expected<SessionState, std::string> change_live_session_state(SessionStore& store, const std::string& session_id,
                                                                   const SessionStateChange& change);

// After a stored chat was saved into `session_dir`: points the live state at
// that folder and title, or builds the state from the folder when the session
// is not live.
void adopt_saved_session_folder(SessionStore& store, const std::string& session_id, std::string folder_name,
                                std::filesystem::path session_dir, std::string title);

// Drops the session's live state (nothing when it is not live).
void forget_session_state(SessionStore& store, const std::string& session_id);

// Drops it once `remove_folders` (which must not reach the store) has
// succeeded, both under one hold of the lock: no call finds the state while
// its folders are gone, nor builds it again from folders about to go.
using SessionFolderRemoval = std::function<std::expected<void, std::string>()>;
std::expected<void, std::string> forget_session_state_after(SessionStore& store, const std::string& session_id,
                                                            const SessionFolderRemoval& remove_folders);

// A fresh state for the session with the given folder; restores the durable
// part from the folder's `session.runtime.json` when there is a readable one.
SessionState build_session_state_with_runtime(std::string session_id, std::string folder_name,
                                              std::filesystem::path session_dir,
                                              std::optional<std::string> title);

// None when the folder has no runtime file or it cannot be read (logged).
std::optional<SessionRuntimeState> load_session_runtime_state_for_folder(
    const std::filesystem::path& session_dir);

// Reads, parses and cleans one runtime state file.
std::expected<SessionRuntimeState, std::string> read_session_runtime_state(
    const std::filesystem::path& path);

// The durable part of the state as its runtime record.
SessionRuntimeState session_runtime_state_from_state(const SessionState& state);

// Writes `session.runtime.json` in the session folder (created when missing),
// atomically: a crash leaves the old or the new file. A file that already
// holds the same bytes is left as it is. When only the durable handles
// changed since this process wrote the file, the change is appended to the
// journal beside it (session_runtime_journal.hpp) and synced instead; every
// 256 journal lines, and whenever anything else changed, the file is written
// whole again. Only new or changed handles have their targets checked then.
std::expected<void, std::string> persist_session_runtime_state(const SessionState& state);

struct MissionProgressUpdated {
  std::uint32_t progress_revision = 0;
  std::optional<std::string> persist_error;  // applied in memory, but the write failed
  bool operator==(const MissionProgressUpdated&) const = default;
};
struct MissionProgressNoCurrentMission {
  bool operator==(const MissionProgressNoCurrentMission&) const = default;
};
struct MissionProgressStaleRevision {
  std::uint32_t revision = 0;
  std::uint64_t progress_update_seq = 0;
  bool operator==(const MissionProgressStaleRevision&) const = default;
};
using MissionProgressUpdateOutcome =
    std::variant<MissionProgressUpdated, MissionProgressNoCurrentMission, MissionProgressStaleRevision>;

MissionProgressUpdateOutcome update_session_mission_progress_if_current(
    SessionStore& store, const std::string& session_id, const MissionProgress& progress,
    std::uint64_t updated_at_ms, std::uint64_t update_seq);

// True when the summary was appended (even if writing the file then failed).
bool update_session_append_evicted_summary_if_current(SessionStore& store,
                                                      const std::string& session_id,
                                                      std::string_view summary,
                                                      std::uint64_t summarized_message_count);

// Visits every live session's stored state, in id order, under one hold of
// the lock; `visit` changes the states in place and must not reach the store.
using LiveSessionVisitor = std::function<void(const std::string& session_id, SessionState& state)>;
void for_each_live_session_state(SessionStore& store, const LiveSessionVisitor& visit);

// Unloads the skill (its name, cached content and handles) from the caller's
// state and from every other live session under one hold of the lock; the
// live entry of the calling session becomes the caller's state. Gives how
// many sessions had anything of the skill.
std::uint32_t unload_skill_across_sessions(SessionStore& store, std::string_view current_session_id,
                                           SessionState& current, std::string_view skill_name);

// Drops cached MCP data of one server (keys "<server lower-cased>::...") from
// every live session, or all of it without a (non-blank) name.
void invalidate_mcp_runtime_caches(SessionStore& store,
                                   std::optional<std::string_view> server_name);

// The session's folder, or the user-data root without an id; created.
std::expected<std::filesystem::path, std::string> resolve_workspace_dir(
    SessionStore& store, const std::optional<std::string>& session_id);

std::filesystem::path resolve_session_working_root(const SessionState& state);

// Body of the IPC command get_session_workspace_path: the folder as text.
std::expected<std::string, std::string> get_session_workspace_path_impl(
    SessionStore& store, const std::optional<std::string>& session_id);

}  // namespace ostrel::runtime
