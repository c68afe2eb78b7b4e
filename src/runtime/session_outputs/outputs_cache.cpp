/*
 * Answers requests for the session outputs index from the cheapest copy that will do: memory, then
 * the index file, then a build. A build's result goes to the file first and to memory second, and
 * a failed write is only logged. The forced and list paths build on the caller's thread, while the
 * unforced summary path answers what it has and leaves the build to one background thread. The
 * memory copy and the rebuild flag have a mutex each, and neither is held during a build or file
 * access.
 */
#include "runtime/session_outputs/outputs_cache.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <mutex>

#include "infra/clock.hpp"
#include "infra/concurrency/background_thread.hpp"
#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/log/log.hpp"
#include "infra/records/record.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::runtime::session_outputs {
namespace {

namespace fs = std::filesystem;

// The mutex guards the pointer alone. The index behind it is const, so a reader that took the
// pointer keeps a whole index after another thread replaces it.
struct OutputsCache {
  std::mutex mutex;
  std::shared_ptr<const SessionOutputsIndex> index;
};

OutputsCache& cache() {
  static auto* instance = new OutputsCache;  // lives as long as the process
  return *instance;
}

// `running` is claimed by the scheduler and cleared when the rebuild ends. `started` grows with
// each claim, before the thread is asked for.
struct RebuildFlag {
  std::mutex mutex;
  bool running = false;
  std::uint64_t started = 0;
};

RebuildFlag& rebuild_flag() {
  static auto* instance = new RebuildFlag;
  return *instance;
}

void mark_outputs_rebuild_finished() {
  std::lock_guard lock(rebuild_flag().mutex);
  rebuild_flag().running = false;
}

std::expected<fs::path, std::string> outputs_index_path() {
  auto dir = infra::sessions_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / kOutputsIndexFileName;
}

std::shared_ptr<const SessionOutputsIndex> cached_copy() {
  std::lock_guard lock(cache().mutex);
  return cache().index;
}

// Restarts the age limit at loading time: an index built an hour ago and read from the file now is
// served from memory for up to another minute.
std::shared_ptr<const SessionOutputsIndex> taken_into_memory(SessionOutputsIndex index, SessionIndexVersion version) {
  index.built_at_ms = infra::now_unix_millis();
  index.sessions_index_version = version;
  return store_cached_outputs(std::move(index));
}

// The held sessions index's version now; an unknown one matches no copy.
SessionIndexVersionNow sessions_index_now() {
  return current_session_index_version().value_or(SessionIndexVersionNow{});
}

}  // namespace

std::shared_ptr<const SessionOutputsIndex> cached_outputs_if_fresh(const SessionIndexVersionNow& sessions_index) {
  std::shared_ptr<const SessionOutputsIndex> index = cached_copy();
  // An unknown version must be turned away before the comparison, since it would equal the empty
  // version that a stale copy is stored under.
  if (!index || !sessions_index.version.copy || index->sessions_index_version != sessions_index.version) return nullptr;
  std::uint64_t now = infra::now_unix_millis();
  // If the clock was set back, the age counts as 0. With built_at_ms 5000 and now 4000, the
  // unsigned subtraction would wrap to a huge age.
  std::uint64_t age = now > index->built_at_ms ? now - index->built_at_ms : 0;
  if (age > kCachedOutputsMaxAgeMs) return nullptr;
  return index;
}

std::shared_ptr<const SessionOutputsIndex> persisted_outputs_if_fresh(const SessionIndexVersionNow& sessions_index) {
  // Zero stands for no usable sessions index file. An outputs index may have recorded 0 too, and
  // two zeros matching would prove nothing.
  if (sessions_index.file_mtime_ms == 0) return nullptr;
  auto path = outputs_index_path();
  if (!path) return nullptr;
  auto index = read_outputs_index_from_path(*path);
  // A missing or unparsable file counts as not fresh, and its error is dropped here.
  if (!index || index->sessions_index_mtime != sessions_index.file_mtime_ms) return nullptr;
  return taken_into_memory(std::move(*index), sessions_index.version);
}

std::expected<SessionOutputsIndex, std::string> read_outputs_index_from_path(const fs::path& path) {
  std::string shown = infra::path_text(path);
  auto bytes = infra::read_file_bytes(path);
  if (!bytes) return std::unexpected(fmt::format("Failed to read {}: {}", shown, std::generic_category().message(bytes.error())));
  auto index = infra::read_json_text<SessionOutputsIndex>(*bytes);
  if (!index) return std::unexpected(fmt::format("Failed to parse {}: {}", shown, index.error()));
  return index;
}

std::string outputs_index_file_text(const SessionOutputsIndex& index) {
  return infra::json_dump(infra::write_record(index), 2);
}

std::expected<void, std::string> persist_outputs_index(const SessionOutputsIndex& index) {
  auto path = outputs_index_path();
  if (!path) return std::unexpected(path.error());
  if (!path->has_parent_path()) return std::unexpected("Invalid session outputs index directory");
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  return infra::write_file_atomic(*path, outputs_index_file_text(index), fs::perms::owner_read | fs::perms::owner_write);
}

std::shared_ptr<const SessionOutputsIndex> store_cached_outputs(SessionOutputsIndex index) {
  auto shared = std::make_shared<const SessionOutputsIndex>(std::move(index));
  std::lock_guard lock(cache().mutex);
  cache().index = shared;
  return shared;
}

std::uint64_t outputs_rebuilds_started() {
  std::lock_guard lock(rebuild_flag().mutex);
  return rebuild_flag().started;
}

bool outputs_rebuild_running() {
  std::lock_guard lock(rebuild_flag().mutex);
  return rebuild_flag().running;
}

void schedule_outputs_index_rebuild() {
  {
    std::lock_guard lock(rebuild_flag().mutex);
    // Test and claim share one lock, so two callers at once cannot both start a thread.
    if (rebuild_flag().running) return;
    rebuild_flag().running = true;
    ++rebuild_flag().started;
  }
  auto started = infra::BackgroundThread::start("session-outputs-rebuild", [](std::stop_token stop) {
    // A stop during the wait skips the build but still reaches the clearing of the flag below.
    if (infra::sleep_for(infra::slow_constant(kRebuildDelay), stop)) {
      auto index = build_outputs_index();
      if (index) {
        if (auto persisted = persist_outputs_index(*index); !persisted)
          infra::log_args("INFO", "[session_outputs] Failed to persist background session outputs index: {}",
                          persisted.error());
        store_cached_outputs(std::move(*index));
      } else {
        infra::log_args("INFO", "[session_outputs] Failed to rebuild session outputs index in background: {}",
                        index.error());
      }
    }
    // Cleared last, after the new copy is stored and also after a failed build, so a later request
    // can schedule again.
    mark_outputs_rebuild_finished();
  });
  // A thread that cannot be had must not leave the flag set for good.
  if (!started) {
    infra::log_args("INFO", "[session_outputs] Failed to rebuild session outputs index in background: {}",
                    started.error());
    mark_outputs_rebuild_finished();
  }
}

std::expected<LoadedOutputsIndex, std::string> load_outputs_index_with_cache_state(bool force) {
  if (!force) {
    // Read once, so both copies are judged against the same version.
    const SessionIndexVersionNow now = sessions_index_now();
    if (auto fresh = cached_outputs_if_fresh(now)) return LoadedOutputsIndex{std::move(fresh), true};
    if (auto fresh = persisted_outputs_if_fresh(now)) return LoadedOutputsIndex{std::move(fresh), true};
  }
  auto built = build_outputs_index();
  if (!built) return std::unexpected(built.error());
  // The write has to come before the store, which moves the index away.
  if (auto persisted = persist_outputs_index(*built); !persisted)
    infra::log_args("INFO", "[session_outputs] Failed to persist session outputs index: {}", persisted.error());
  return LoadedOutputsIndex{store_cached_outputs(std::move(*built)), false};
}

std::expected<LoadedOutputsIndex, std::string> load_outputs_summary_index_with_cache_state(bool force) {
  if (force) return load_outputs_index_with_cache_state(true);
  const SessionIndexVersionNow now = sessions_index_now();
  if (auto fresh = cached_outputs_if_fresh(now)) return LoadedOutputsIndex{std::move(fresh), true};
  if (auto fresh = persisted_outputs_if_fresh(now)) return LoadedOutputsIndex{std::move(fresh), true};
  // Any memory copy will do here, whatever its age or version.
  if (auto stale = cached_copy()) {
    schedule_outputs_index_rebuild();
    return LoadedOutputsIndex{std::move(stale), true};
  }
  if (auto path = outputs_index_path()) {
    if (auto stale = read_outputs_index_from_path(*path)) {
      // A stale copy stands for no version: the rebuild replaces it.
      auto index = taken_into_memory(std::move(*stale), SessionIndexVersion{});
      // Later calls find this copy in memory, where its empty version fails the freshness test, so
      // they too ask for a rebuild.
      schedule_outputs_index_rebuild();
      return LoadedOutputsIndex{std::move(index), true};
    }
  }
  // The empty answer is not stored, so it cannot pass for a real index on the next call.
  schedule_outputs_index_rebuild();
  return LoadedOutputsIndex{
      std::make_shared<const SessionOutputsIndex>(SessionOutputsIndex{{}, infra::now_unix_millis(), 0}), true};
}

SessionOutputsSummary summarize_outputs(const LoadedOutputsIndex& loaded) {
  // `updated_at` starts at 0 and stays there when there are no entries.
  SessionOutputsSummary summary{.count = loaded.index->entries.size(), .cached = loaded.cached};
  for (const auto& entry : loaded.index->entries) summary.updated_at = std::max(summary.updated_at, entry.updated_at);
  return summary;
}

// The index file and the rebuild flag are left alone, so a rebuild under way can still fill the
// memory copy again.
void reset_outputs_cache_for_tests() {
  std::lock_guard lock(cache().mutex);
  cache().index.reset();
}

}  // namespace ostrel::runtime::session_outputs
