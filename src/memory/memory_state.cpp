/*
 * Keeps the recorded state of long-term memory in step with the store and turns it into the status
 * the sidebar shows. Reads and writes both pass through normalize_state, and a successful write
 * sends a notification. get_semantic_memory_status first looks at the state without a lock, then
 * takes the write lock and reads it again when a repair or recount may be due. The failure
 * recorders read, check and write under that same lock. read_state, write_state and
 * write_state_snapshot take no lock; the mutex is not recursive, so the functions that do take it
 * must not be called while it is held.
 */
#include "memory/memory_state.hpp"

#include <sys/stat.h>

#include <chrono>

#include <fmt/core.h>

#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/json.hpp"
#include "infra/text/user_secrets.hpp"
#include "infra/text/utf8.hpp"
#include "memory/semantic_memory_store.hpp"
#include "runtime/local_file_io.hpp"
#include "runtime/upward_slots.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::memory {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view state_file_name = "state.json";

std::expected<fs::path, std::string> state_path() {
  auto folder = infra::long_term_memory_dir();
  if (!folder) return std::unexpected(folder.error());
  return *folder / state_file_name;
}

std::expected<std::string, std::string> storage_path_text() {
  auto path = infra::long_term_memory_sqlite_path();
  if (!path) return std::unexpected(path.error());
  return infra::path_text(*path);
}

// An error kept in the state may quote the embedding service's words: bounded,
// without the user's keys.
std::optional<std::string> kept_error(std::optional<std::string> error) {
  // An error comes through here when it is stamped, again when it is written and again when it is
  // read back, so the same text is cleaned more than once.
  if (error) error = infra::clean_outside_text(*error);
  return error;
}

// A state stamped now with the current backend, model and store path.
std::expected<LongTermMemoryState, std::string> stamped_state(std::string_view setup_state, std::uint64_t entry_count,
                                                              std::optional<std::string> last_error) {
  auto storage = storage_path_text();
  if (!storage) return std::unexpected(storage.error());
  // `backend` is not set here and keeps its default, memory_backend_name.
  return LongTermMemoryState{.setup_state = std::string(setup_state),
                             .model_name = current_embedding_model_name(),
                             .storage_path = std::move(*storage),
                             .entry_count = entry_count,
                             .last_updated_at = now_rfc3339(),
                             .last_error = kept_error(std::move(last_error))};
}

// Brings the stored count in line with the store's fragments, unstamped.
std::expected<void, std::string> follow_fragment_count(LongTermMemoryState& state, std::uint64_t fragments) {
  // Equal counts end here without a write, so a status read that finds nothing new neither
  // rewrites the file nor notifies. With 12 stored and 15 counted, 15 is written and
  // `last_updated_at` keeps its earlier time.
  if (state.entry_count == fragments) return {};
  state.entry_count = fragments;
  return write_state(state);
}

}  // namespace

bool memory_enabled_preference() {
  auto preferences = runtime::load_user_preferences();
  // Preferences that cannot be loaded count as memory switched off.
  return preferences && preferences->semantic_memory_enabled;
}

std::string now_rfc3339() { return infra::format_rfc3339(infra::now()); }

std::expected<LongTermMemoryState, std::string> LongTermMemoryState::empty() {
  auto storage = storage_path_text();
  if (!storage) return std::unexpected(storage.error());
  return LongTermMemoryState{.model_name = current_embedding_model_name(), .storage_path = std::move(*storage)};
}

std::string state_file_text(const LongTermMemoryState& state) { return infra::json_dump(infra::write_json(state), 2); }

// Works on its own copy and writes nothing: a value corrected here reaches the file with the next
// write_state.
std::expected<LongTermMemoryState, std::string> normalize_state(LongTermMemoryState state) {
  auto storage = storage_path_text();
  if (!storage) return std::unexpected(storage.error());
  if (state.backend != memory_backend_name) state.backend = std::string(memory_backend_name);
  // Only a blank name is filled in. A name that differs from the current model is kept, because a
  // change of model is judged by the store's own metadata in get_semantic_memory_status.
  if (infra::trim_whitespace(state.model_name).empty()) state.model_name = current_embedding_model_name();
  // The path follows the folder in use now, whatever the file recorded.
  if (state.storage_path != *storage || infra::trim_whitespace(state.storage_path).empty())
    state.storage_path = std::move(*storage);
  state.last_error = kept_error(std::move(state.last_error));
  return state;
}

std::expected<LongTermMemoryState, std::string> read_state() {
  auto path = state_path();
  if (!path) return std::unexpected(path.error());
  struct stat info {};
  // A path that stat cannot look up reads as memory that was never set up, so a first run needs no
  // file. A file that is there but cannot be read or parsed is an error instead, and is not
  // replaced by the empty state.
  if (::stat(path->c_str(), &info) != 0) return LongTermMemoryState::empty();
  auto bytes = infra::read_own_record_bytes(*path);
  if (!bytes) return std::unexpected(runtime::system_error_text(bytes.error()));
  auto state = infra::read_json_text<LongTermMemoryState>(*bytes);
  if (!state) return std::unexpected(state.error());
  return normalize_state(std::move(*state));
}

std::expected<void, std::string> write_state(const LongTermMemoryState& state) {
  auto path = state_path();
  if (!path) return std::unexpected(path.error());
  if (auto made = infra::ensure_dir(path->parent_path()); !made) return std::unexpected(made.error());
  // The normalised copy is what gets written; the caller's `state` stays as it was given.
  auto normalized = normalize_state(state);
  if (!normalized) return std::unexpected(normalized.error());
  auto written = infra::write_file_atomic(*path, state_file_text(*normalized));
  // Sent only after the file is replaced, so a listener that reads it finds the new state. The
  // status read and the failure recorders get here holding the write lock, so a listener called
  // directly from here must not take it.
  if (written) runtime::notify_memory_state_changed();
  return written;
}

std::expected<SidebarSemanticMemoryStatus, std::string> build_status_from_state(const LongTermMemoryState& state,
                                                                                bool enabled) {
  auto store = infra::long_term_memory_sqlite_path();
  if (!store) return std::unexpected(store.error());
  struct stat info {};
  // Existence and size come from the disk at this moment and the rest from the recorded state, so
  // a "disabled" state can still show a store file and its size.
  const bool found = ::stat(store->c_str(), &info) == 0;
  return SidebarSemanticMemoryStatus{.enabled = enabled,
                                     .initialized = found,
                                     .setup_state = state.setup_state,
                                     .backend = state.backend,
                                     .model_name = state.model_name,
                                     .entry_count = state.entry_count,
                                     .last_updated_at = state.last_updated_at,
                                     .storage_path = state.storage_path,
                                     .disk_usage_bytes = found ? static_cast<std::uint64_t>(info.st_size) : 0,
                                     .last_error = state.last_error};
}

// Takes no lock: the failure recorders call it with the write lock already held.
std::expected<SidebarSemanticMemoryStatus, std::string> write_state_snapshot(std::string_view setup_state,
                                                                             std::uint64_t entry_count,
                                                                             std::optional<std::string> last_error) {
  auto state = stamped_state(setup_state, entry_count, std::move(last_error));
  if (!state) return std::unexpected(state.error());
  if (auto written = write_state(*state); !written) return std::unexpected(written.error());
  return build_status_from_state(*state, memory_enabled_preference());
}

std::expected<SidebarSemanticMemoryStatus, std::string> get_semantic_memory_status() {
  const bool enabled = memory_enabled_preference();
  auto state = read_state();
  if (!state) return std::unexpected(state.error());
  // "rebuilding" in the file while this process has no rebuild running means that one ended
  // without recording its result. The lambda refers to `state`, so the second call below judges
  // the state read again under the lock.
  const auto unfinished_rebuild = [&] {
    return enabled && state->setup_state == "rebuilding" && !memory_rebuild_active().load(std::memory_order_acquire);
  };
  // Memory that is off, "disabled" or "failed", or a rebuild still running, is answered here
  // without waiting for the lock or opening the store.
  if (!unfinished_rebuild() && !(enabled && state->setup_state == "ready")) return build_status_from_state(*state, enabled);

  // What is written back is decided on the state as it stands under the write
  // lock: read before it, an index write finishing meanwhile would be undone
  // (its cleared error put back beside its new count).
  auto lock = acquire_memory_db_write_lock();
  state = read_state();
  if (!state) return std::unexpected(state.error());
  if (unfinished_rebuild()) {
    // The recorded count stands in when the store cannot be opened or counted, so that trouble
    // does not keep the unfinished rebuild from being recorded as "failed".
    std::uint64_t fragments = state->entry_count;
    if (auto db = open_connection())
      if (auto counted = count_fragment_entries(*db)) fragments = *counted;
    auto failed = stamped_state("failed", fragments, std::string(unfinished_rebuild_error));
    if (!failed) return std::unexpected(failed.error());
    if (auto written = write_state(*failed); !written) return std::unexpected(written.error());
    *state = std::move(*failed);
  } else if (enabled && state->setup_state == "ready") {
    auto db = open_connection();
    if (!db) return std::unexpected(db.error());
    auto fragments = count_fragment_entries(*db);
    if (!fragments) return std::unexpected(fragments.error());
    auto sessions = count_session_entries(*db);
    if (!sessions) return std::unexpected(sessions.error());
    // An index without sessions fits whatever model is current, since it holds no vectors to
    // compare with.
    auto compatible = *sessions == 0 ? std::expected<void, std::string>()
                                     : ensure_index_model_compatible(*db, current_embedding_model_name());
    if (compatible) {
      if (auto followed = follow_fragment_count(*state, *fragments); !followed)
        return std::unexpected(followed.error());
    } else {
      // An error met while reading the index's metadata ends here too, not just a different model;
      // its message becomes the last error.
      auto failed = stamped_state("failed", *fragments, std::move(compatible.error()));
      if (!failed) return std::unexpected(failed.error());
      if (auto written = write_state(*failed); !written) return std::unexpected(written.error());
      *state = std::move(*failed);
    }
  }
  // Also reached when the state changed during the wait for the lock and neither case applies any
  // more; then nothing has been written.
  return build_status_from_state(*state, enabled);
}

void record_transient_memory_failure(const std::string& error, std::optional<std::uint64_t> epoch) {
  auto lock = acquire_memory_db_write_lock();
  // Compared once the lock is held, so a change made by its previous holder is seen. A failure
  // from work begun at epoch 4 is dropped when the epoch is now 5.
  if (epoch && *epoch != memory_write_epoch().load()) return;
  if (!memory_enabled_preference()) return;
  auto state = read_state();
  if (!state || state->setup_state != "ready") return;
  (void)write_state_snapshot("ready", state->entry_count, error);
}

void record_lasting_memory_failure(const std::string& error) {
  auto lock = acquire_memory_db_write_lock();
  // Unlike the transient recorder, this one looks at neither the preference nor an epoch.
  auto state = read_state();
  if (!state || state->setup_state != "ready") return;
  (void)write_state_snapshot("failed", state->entry_count, error);
}

void clear_transient_memory_failure() {
  auto lock = acquire_memory_db_write_lock();
  auto state = read_state();
  // Without a last error there is nothing to clear, and stopping here spares a file write and a
  // notification after each success.
  if (!state || state->setup_state != "ready" || !state->last_error) return;
  (void)write_state_snapshot("ready", state->entry_count, std::nullopt);
}

std::expected<SidebarMemoryListResponse, std::string> sidebar_memory_overview(std::optional<std::string_view> language) {
  auto rules = ensure_global_rules_with_language(language);
  if (!rules) return std::unexpected(rules.error());
  auto status = get_semantic_memory_status();
  if (!status) return std::unexpected(status.error());
  // Built before `status` is moved into the response below, because it copies from it.
  SidebarMemorySummary summary{.rules_ready = rules->exists,
                               .memory_enabled = status->enabled,
                               .setup_state = status->setup_state,
                               .entry_count = status->entry_count};
  return SidebarMemoryListResponse{.summary = std::move(summary),
                                   .global_rules = std::move(*rules),
                                   .semantic_memory = std::move(*status)};
}

}  // namespace ostrel::memory
