/*
 * Rebuilds the index in a fixed order: mark the state, get the embedding service and the list of
 * transcripts, empty the index, index and store one session at a time, then write the final state.
 * The helpers at the top each take the write lock and open a connection for their own short step
 * and release both on return. The command wraps this in the process-wide rebuild flag and turns an
 * error into a recorded "failed" state, unless a stop was requested.
 */
#include "memory/memory_rebuild.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "llm/llm_service.hpp"
#include "memory/chat_ingest.hpp"
#include "memory/memory_backend_control.hpp"
#include "memory/semantic_memory_store.hpp"
#include "runtime/local_file_io.hpp"
#include "runtime/session_commands.hpp"

namespace ostrel::memory {
namespace {

namespace fs = std::filesystem;

// Clears the rebuild flag however the rebuild ends.
struct RebuildFlagGuard {
  ~RebuildFlagGuard() { memory_rebuild_active().exchange(false, std::memory_order_acq_rel); }
};

// Raising the epoch under the lock makes ingest tasks started earlier drop their writes, so they
// add nothing to the index while it is refilled. The count stored here is that of the old rows,
// which are still in place.
std::expected<void, std::string> mark_rebuild_started() {
  auto lock = acquire_memory_db_write_lock();
  memory_write_epoch().fetch_add(1);
  auto db = open_connection();
  if (!db) return std::unexpected(db.error());
  auto fragments = count_fragment_entries(*db);
  if (!fragments) return std::unexpected(fragments.error());
  auto state = normalize_state(LongTermMemoryState{.setup_state = "rebuilding",
                                                   .model_name = current_embedding_model_name(),
                                                   .entry_count = *fragments,
                                                   .last_updated_at = now_rfc3339()});
  if (!state) return std::unexpected(state.error());
  return write_state(*state);
}

std::expected<void, std::string> empty_index() {
  auto lock = acquire_memory_db_write_lock();
  auto db = open_connection();
  if (!db) return std::unexpected(db.error());
  if (auto cleared = clear_index_rows(*db); !cleared) return cleared;
  return set_meta_value(*db, "enabled", "true");
}

// The lock is taken anew for each session, so other writers can get in between two sessions and no
// embedding work runs under it.
std::expected<void, std::string> store_snapshot(const SessionSnapshotRecord& record) {
  auto lock = acquire_memory_db_write_lock();
  auto db = open_connection();
  if (!db) return std::unexpected(db.error());
  return upsert_session_snapshot(*db, record);
}

}  // namespace

std::expected<std::vector<RebuildTarget>, std::string> collect_rebuild_targets() {
  auto sessions = infra::sessions_dir();
  if (!sessions) return std::unexpected(sessions.error());
  std::error_code ec;
  if (!fs::exists(*sessions, ec)) return std::vector<RebuildTarget>{};
  std::vector<RebuildTarget> targets;
  fs::directory_iterator entries(*sessions, ec);
  if (ec) return std::unexpected(ec.message());
  for (const fs::directory_iterator end; entries != end; entries.increment(ec)) {
    if (ec) return std::unexpected(ec.message());
    const fs::path folder = entries->path();
    // A separate error code, so that an entry that cannot be examined is skipped and does not end
    // the walk.
    std::error_code look;
    if (!fs::is_directory(folder, look)) continue;
    const fs::path chat_path = folder / "chat.md";
    if (!fs::exists(chat_path, look)) continue;
    const std::string name = folder.filename().string();
    if (!infra::is_valid_utf8(name)) continue;
    const std::string_view session_id = infra::trim_whitespace(name);
    if (session_id.empty()) continue;
    targets.push_back(RebuildTarget{.session_id = std::string(session_id),
                                    .chat_path = chat_path,
                                    .skill_context = runtime::load_session_runtime_loaded_skill_context(folder)});
  }
  // A failed increment makes the iterator equal to the end, so the loop stops as if finished; this
  // check tells a broken walk from a complete one.
  if (ec) return std::unexpected(ec.message());
  std::ranges::sort(targets, {}, &RebuildTarget::session_id);
  return targets;
}

// Does not take the rebuild flag itself; the caller must hold it to keep a second rebuild out.
std::expected<SidebarSemanticMemoryStatus, std::string> rebuild_semantic_memory_inner(const std::stop_token& stop) {
  if (auto marked = mark_rebuild_started(); !marked) return std::unexpected(marked.error());

  auto service = llm::from_env();
  if (!service) return std::unexpected(service.error());
  auto targets = collect_rebuild_targets();
  if (!targets) return std::unexpected(targets.error());

  // The service and the targets are obtained before this step, so a failure there leaves the old
  // rows in place. An error after it leaves the sessions stored so far.
  if (auto emptied = empty_index(); !emptied) return std::unexpected(emptied.error());

  std::size_t sessions = 0;
  std::size_t fragments = 0;
  for (const RebuildTarget& target : *targets) {
    auto text = infra::read_file_bytes(target.chat_path);
    // An unreadable transcript, or one that yields no draft, costs only its own session, while a
    // failed embedding or write ends the whole rebuild.
    if (!text) {
      infra::log_args("INFO", "[memory] Skipping rebuild target {} because chat.md could not be read: {}",
                      infra::hash_identifier(target.session_id), runtime::system_error_text(text.error()));
      continue;
    }
    auto draft =
        build_session_snapshot_from_chat(target.session_id, target.chat_path, *text, std::nullopt, target.skill_context);
    if (!draft) continue;
    auto record = build_indexed_session_snapshot(*service, *draft, stop);
    if (!record) return std::unexpected(record.error());
    if (auto stored = store_snapshot(*record); !stored) return std::unexpected(stored.error());
    ++sessions;
    fragments += record->fragments.size();
  }

  if (auto removed = remove_legacy_backend_artifacts(); !removed) return std::unexpected(removed.error());
  infra::log_args("INFO", "[memory] Rebuilt SQLite session memory index (sessions={}, fragments={})", sessions,
                  fragments);
  return write_state_snapshot("ready", fragments, std::nullopt);
}

// The count falls back to 0 when the store cannot be opened or counted, so the original error is
// still the one recorded.
std::expected<SidebarSemanticMemoryStatus, std::string> record_semantic_memory_rebuild_failure(
    const std::string& error) {
  auto lock = acquire_memory_db_write_lock();
  std::uint64_t fragments = 0;
  if (auto db = open_connection())
    if (auto counted = count_fragment_entries(*db)) fragments = *counted;
  return write_state_snapshot("failed", fragments, error);
}

std::expected<SidebarSemanticMemoryStatus, std::string> sidebar_rebuild_semantic_memory(const std::stop_token& stop) {
  if (!memory_enabled_preference()) return get_semantic_memory_status();
  bool idle = false;
  if (!memory_rebuild_active().compare_exchange_strong(idle, true, std::memory_order_acq_rel))
    return get_semantic_memory_status();
  // Made only after the exchange succeeded: a guard in a refused call would clear the flag of the
  // rebuild still running. It lives until the return, so a failure is recorded with the flag still
  // set.
  RebuildFlagGuard guard;

  auto rebuilt = rebuild_semantic_memory_inner(stop);
  if (rebuilt) return rebuilt;
  // Cut off by the program's end: the "rebuilding" left behind is reported
  // as unfinished by the next status read.
  if (stop.stop_requested()) return rebuilt;
  const std::string& error = rebuilt.error();
  infra::log_args("INFO", "[memory] Failed to rebuild SQLite session memory index: {}", error);
  infra::log_event("WARN", "memory.maintenance",
                   infra::Json{{"status", "rebuild_failed"}, {"error_code", infra::truncate_value(error, 120)}});
  return record_semantic_memory_rebuild_failure(error);
}

}  // namespace ostrel::memory
