/*
 * Switches the memory on or off and empties it, keeping four places in step: the user preference,
 * the "enabled" entry in the database, the state file and the write epoch. Each of the three
 * commands holds the store's write lock until it returns. Switching off and clearing also raise
 * the epoch, so index writes prepared earlier are dropped when they check it. Steps are not rolled
 * back: an error returns at once and leaves the earlier ones done, so their order matters.
 */
#include "memory/memory_backend_control.hpp"

#include <filesystem>
#include <system_error>

#include "infra/files/user_data_paths.hpp"
#include "memory/semantic_memory_store.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::memory {
namespace {

namespace fs = std::filesystem;

// Removes a leftover folder with everything in it, when it is there.
std::expected<void, std::string> remove_leftover_folder(const infra::PathResult& folder) {
  if (!folder) return std::unexpected(folder.error());
  std::error_code ec;
  // A missing folder is success, which lets the clean-up run again at any time; only a failed
  // lookup is an error.
  if (!fs::exists(*folder, ec)) {
    if (ec) return std::unexpected(ec.message());
    return {};
  }
  fs::remove_all(*folder, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::expected<void, std::string> set_enabled_meta(infra::SqliteDatabase& db, bool enabled) {
  return set_meta_value(db, "enabled", enabled ? "true" : "false");
}

}  // namespace

std::expected<void, std::string> save_semantic_memory_enabled(bool enabled) {
  // The change is made inside the update callback and touches this one field, leaving the other
  // preferences as they were.
  return runtime::update_user_preferences([enabled](runtime::UserPreferences& preferences) {
    preferences.semantic_memory_enabled = enabled;
    return std::expected<void, std::string>();
  });
}

// Removes the old database folder, then the worker file, then the runtime workspace. The first
// failure stops the rest, and a later call can pick up from there because parts already gone count
// as done.
std::expected<void, std::string> remove_legacy_backend_artifacts() {
  if (auto removed = remove_leftover_folder(infra::long_term_memory_db_dir()); !removed) return removed;
  auto folder = infra::long_term_memory_dir();
  if (!folder) return std::unexpected(folder.error());
  const fs::path worker = *folder / legacy_worker_file_name;
  std::error_code ec;
  // Looks at the entry itself without following a link, so a dangling link is found and removed
  // too, and never its target.
  const fs::file_status worker_status = fs::symlink_status(worker, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(ec.message());
  // If the file vanishes between the check and the removal, remove returns false with no error
  // code, and that counts as done.
  if (fs::exists(worker_status) && !fs::remove(worker, ec) && ec) return std::unexpected(ec.message());
  return remove_leftover_folder(infra::long_term_memory_runtime_workspace_dir());
}

// The preference is saved only after the database has opened, taken the "enabled" entry and been
// counted, and the leftovers are gone. A failure in any of these leaves the preference as it was.
std::expected<SidebarSemanticMemoryStatus, std::string> enable_semantic_memory_backend() {
  auto lock = acquire_memory_db_write_lock();
  auto db = open_connection();
  if (!db) return std::unexpected(db.error());
  if (auto meta = set_enabled_meta(*db, true); !meta) return std::unexpected(meta.error());
  auto fragments = count_fragment_entries(*db);
  if (!fragments) return std::unexpected(fragments.error());
  if (auto removed = remove_legacy_backend_artifacts(); !removed) return std::unexpected(removed.error());
  if (auto saved = save_semantic_memory_enabled(true); !saved) return std::unexpected(saved.error());
  auto sessions = count_session_entries(*db);
  if (!sessions) return std::unexpected(sessions.error());
  const std::string model = current_embedding_model_name();
  // With no sessions indexed, no stored vectors depend on a model, so the current one is simply
  // recorded. Otherwise the index must match it; on a mismatch the preference is already on and
  // the answer is "failed" with the reason.
  if (*sessions == 0) {
    if (auto meta = set_meta_value(*db, "embedding_model", model); !meta) return std::unexpected(meta.error());
    return write_state_snapshot("ready", *fragments, std::nullopt);
  }
  // An index made with another model is no failure of the command: the
  // answer is the "failed" status that asks for a rebuild.
  auto compatible = ensure_index_model_compatible(*db, model);
  if (!compatible) return write_state_snapshot("failed", *fragments, std::move(compatible.error()));
  return write_state_snapshot("ready", *fragments, std::nullopt);
}

std::expected<SidebarSemanticMemoryStatus, std::string> disable_semantic_memory_backend() {
  auto lock = acquire_memory_db_write_lock();
  // Raised before anything that can fail, so pending index writes are dropped even when a later
  // step returns an error.
  memory_write_epoch().fetch_add(1);
  if (auto saved = save_semantic_memory_enabled(false); !saved) return std::unexpected(saved.error());
  // A state that cannot be read does not block switching off; an empty one takes its place.
  auto old_state = read_state();
  if (!old_state) old_state = LongTermMemoryState::empty();
  if (!old_state) return std::unexpected(old_state.error());
  // The database is not opened and its rows stay, so the count and the last update time are
  // carried over: 40 entries still show as 40 while disabled.
  auto state = normalize_state(LongTermMemoryState{.setup_state = "disabled",
                                                   .model_name = current_embedding_model_name(),
                                                   .entry_count = old_state->entry_count,
                                                   .last_updated_at = old_state->last_updated_at});
  if (!state) return std::unexpected(state.error());
  if (auto written = write_state(*state); !written) return std::unexpected(written.error());
  return build_status_from_state(*state, false);
}

std::expected<SidebarSemanticMemoryStatus, std::string> clear_semantic_memory() {
  const bool enabled = memory_enabled_preference();
  // Both paths are resolved before the lock and the epoch change, so a failed lookup leaves the
  // memory and its pending writes untouched.
  if (auto folder = infra::long_term_memory_dir(); !folder) return std::unexpected(folder.error());
  auto store_path = infra::long_term_memory_sqlite_path();
  if (!store_path) return std::unexpected(store_path.error());

  auto lock = acquire_memory_db_write_lock();
  memory_write_epoch().fetch_add(1);
  auto db = open_connection();
  if (!db) return std::unexpected(db.error());
  // The freed pages leave the file right after (VACUUM, or the files are
  // removed), so overwriting each with zeros first, as the system SQLite
  // does by default, would only cost time: most of it on a large store.
  if (auto quick = db->exec("PRAGMA secure_delete = OFF"); !quick) return std::unexpected(quick.error());
  if (auto cleared = clear_index_rows(*db); !cleared) return std::unexpected(cleared.error());
  if (auto meta = set_enabled_meta(*db, enabled); !meta) return std::unexpected(meta.error());
  // While enabled, the database file stays and VACUUM shrinks it. While disabled, its files are
  // deleted instead; the connection is first moved into an inner block so that it is closed before
  // they go.
  if (enabled) {
    if (auto vacuumed = db->exec("VACUUM"); !vacuumed) return std::unexpected(vacuumed.error());
  } else {
    { infra::SqliteDatabase closing = std::move(*db); }
    if (auto removed = remove_sqlite_artifacts(*store_path); !removed) return std::unexpected(removed.error());
  }
  if (auto removed = remove_legacy_backend_artifacts(); !removed) return std::unexpected(removed.error());
  return write_state_snapshot(enabled ? "ready" : "disabled", 0, std::nullopt);
}

}  // namespace ostrel::memory
