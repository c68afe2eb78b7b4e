/*
 * Frees disk space held by quarantined environments, the uv cache, leftovers of the system Python
 * and, in extended runs, shared workspace environments. A schedule call claims JANITOR_RUNNING and
 * starts a background thread, which waits out the delay and calls the installed cleanup, by
 * default maybe_run_cleanup. That function reads the last completion time, takes the janitor gate,
 * and gives up while runtime activity is counted or the cooldown lasts. Otherwise it runs the
 * sweeps in order, releases the gate and writes the new completion time. An error ends the run at
 * that point, and entries already removed stay removed.
 */
#include "runtime/runtime_janitor/runtime_janitor.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <tuple>
#include <vector>

#include "infra/concurrency/background_thread.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/log/log.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/runtime_janitor/janitor_files.hpp"
#include "runtime/runtime_janitor/shared_env_sweep.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;
using infra::Json;

namespace {

// Atomic because the janitor thread loads it while ScopedJanitorCleanup may swap it on another
// thread.
std::atomic<ScopedJanitorCleanup::Cleanup> installed_cleanup{&maybe_run_cleanup};

// The entry's own modification time, a link's without following it.
std::expected<infra::SystemTime, std::string> own_modified_at(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(std::string(std::strerror(errno)));
  return infra::SystemTime(std::chrono::duration_cast<infra::SystemTime::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// Whole seconds from `then` to `now`; none when `then` lies after `now`.
std::optional<std::uint64_t> age_secs(infra::SystemTime then, infra::SystemTime now) {
  // Without this test a negative difference would become a huge unsigned age and make a new entry
  // look old. The sweeps keep an entry that has no age.
  if (then > now) return std::nullopt;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - then).count());
}

bool folder_exists(const fs::path& folder) {
  std::error_code ec;
  return fs::exists(folder, ec);
}

// Measures first, since the size is gone with the entry, and counts only after the removal
// succeeded.
std::expected<void, std::string> remove_counted(const fs::path& entry, SweepCount& count) {
  auto size = path_disk_usage(entry);
  if (!size) return std::unexpected(size.error());
  if (auto removed = remove_path(entry); !removed) return std::unexpected(removed.error());
  count.removed += 1;
  count.reclaimed_bytes = saturating_add_bytes(count.reclaimed_bytes, *size);
  return {};
}

// Accepts "candidate" itself and names such as "candidate-requirements-ab.txt" or
// "candidate-requirements-ab.in"; "candidate-old" stays.
bool is_candidate_leftover(const std::string& name) {
  if (name == "candidate") return true;
  // 23 is the length of "candidate-requirements-".
  return name.size() >= 23 && name.starts_with("candidate-requirements-") &&
         (name.ends_with(".txt") || name.ends_with(".in"));
}

void run_janitor(std::stop_token stop, std::chrono::milliseconds delay, const std::string& reason, bool extended) {
  // A sleep that answers false ends the run without a cleanup; a zero delay skips the sleep.
  if (delay.count() > 0 && !infra::sleep_for(delay, stop)) return;
  // The cleanup is loaded after the delay, so the one installed at that moment runs, not the one
  // at scheduling time. Its error goes to the log, cut to 200 characters, because no caller waits
  // for the result.
  auto cleaned = installed_cleanup.load()(reason, extended);
  if (!cleaned)
    infra::log_event("WARN", "runtime.janitor",
                     Json{{"status", "failed"},
                          {"reason", reason},
                          {"error_code", infra::truncate_chars(cleaned.error(), 200)}});
}

}  // namespace

std::expected<JanitorPaths, std::string> resolve_janitor_paths() {
  JanitorPaths paths;
  // Pairs each path member with the function that resolves it, so a further folder needs one more
  // row. The first folder that cannot be resolved ends the whole call, and no partly filled result
  // gets out.
  for (auto [field, resolve] : std::initializer_list<std::pair<fs::path JanitorPaths::*, infra::PathResult (*)()>>{
           {&JanitorPaths::quarantine_dir, infra::runtime_shared_envs_quarantine_dir},
           {&JanitorPaths::uv_cache_dir, infra::runtime_uv_cache_dir},
           {&JanitorPaths::shared_envs_dir, infra::runtime_shared_workspace_envs_dir},
           {&JanitorPaths::locks_dir, infra::runtime_shared_envs_locks_dir},
           {&JanitorPaths::system_python_root, infra::runtime_system_python_root_dir},
           {&JanitorPaths::workspaces_dir, infra::runtime_workspaces_dir}}) {
    auto folder = resolve();
    if (!folder) return std::unexpected(folder.error());
    paths.*field = std::move(*folder);
  }
  auto cache = infra::runtime_cache_dir();
  if (!cache) return std::unexpected(cache.error());
  paths.state_path = *cache / "janitor-state.json";
  return paths;
}

std::string janitor_state_text(const JanitorState& state) {
  return infra::json_dump(infra::write_json(state), 2);
}

std::uint64_t RuntimeCleanupReport::reclaimed_bytes() const {
  // Saturates at every step, so the total of the four sweeps stays at the maximum instead of
  // wrapping.
  return saturating_add_bytes(saturating_add_bytes(quarantine_reclaimed_bytes, uv_cache_reclaimed_bytes),
                        saturating_add_bytes(shared_env_reclaimed_bytes, system_runtime_reclaimed_bytes));
}

std::expected<SweepCount, std::string> sweep_quarantine(const fs::path& folder, infra::SystemTime now) {
  SweepCount count;
  if (!folder_exists(folder)) return count;
  auto entries = list_folder_entries(folder);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    auto modified = own_modified_at(entry);
    if (!modified) return std::unexpected(modified.error());
    const auto age = age_secs(*modified, now);
    // An entry exactly as old as the limit goes; one dated in the future has no age and stays.
    if (!age || *age < quarantine_max_age_secs) continue;
    if (auto removed = remove_counted(entry, count); !removed) return std::unexpected(removed.error());
  }
  return count;
}

// Starts only when the folder is above one limit and then removes entries until the rest is at or
// below another. With 100 bytes in all and a target of 60, sorted entries of 30, 20 and 10 leave
// 70, then 50, and the third stays.
std::expected<SweepCount, std::string> trim_uv_cache_to_limit(const fs::path& folder) {
  SweepCount count;
  if (!folder_exists(folder)) return count;
  auto total = path_disk_usage(folder);
  if (!total) return std::unexpected(total.error());
  if (*total <= uv_cache_trim_above_bytes) return count;
  auto entries = list_folder_entries(folder);
  if (!entries) return std::unexpected(entries.error());
  struct Entry {
    int rank;
    infra::SystemTime modified;
    fs::path path;
    std::uint64_t size;
  };
  std::vector<Entry> candidates;
  for (const auto& path : *entries) {
    const std::string name = path.filename().native();
    // These names are never candidates, but their bytes are part of `total`, so the target may
    // stay out of reach even after every candidate is gone.
    if (!infra::is_valid_utf8(name) || name == "CACHEDIR.TAG" || name == ".gitignore" || name == ".lock") continue;
    auto modified = own_modified_at(path);
    if (!modified) return std::unexpected(modified.error());
    auto size = path_disk_usage(path);
    if (!size) return std::unexpected(size.error());
    // Rank 0 puts "archive-v0" ahead of all other entries, whatever its age.
    candidates.push_back({name == "archive-v0" ? 0 : 1, *modified, path, *size});
  }
  // Within a rank the oldest modification time goes first; the path settles ties, so the order
  // does not depend on how the system lists the folder.
  std::ranges::sort(candidates, [](const Entry& a, const Entry& b) {
    return std::tie(a.rank, a.modified, a.path) < std::tie(b.rank, b.modified, b.path);
  });
  std::uint64_t remaining = *total;
  for (const auto& entry : candidates) {
    if (remaining <= uv_cache_trim_to_bytes) break;
    if (auto removed = remove_path(entry.path); !removed) return std::unexpected(removed.error());
    // The folder may have changed between measuring the total and measuring the entry, so a larger
    // entry gives 0 instead of wrapping, which would keep the loop deleting.
    remaining = remaining > entry.size ? remaining - entry.size : 0;
    count.reclaimed_bytes = saturating_add_bytes(count.reclaimed_bytes, entry.size);
    count.removed += 1;
  }
  return count;
}

std::expected<SweepCount, std::string> sweep_system_runtime(const fs::path& root, infra::SystemTime now) {
  SweepCount count;
  if (!folder_exists(root)) return count;
  auto entries = list_folder_entries(root);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    const std::string name = entry.filename().native();
    if (!infra::is_valid_utf8(name) || !is_candidate_leftover(name)) continue;
    auto modified = own_modified_at(entry);
    if (!modified) return std::unexpected(modified.error());
    const auto age = age_secs(*modified, now);
    if (!age || *age < system_candidate_max_age_secs) continue;
    if (auto removed = remove_counted(entry, count); !removed) return std::unexpected(removed.error());
  }
  // Measured after the leftovers are gone, so their bytes do not count against "previous". The
  // size of "previous" itself is included.
  auto total = path_disk_usage(root);
  if (!total) return std::unexpected(total.error());
  const fs::path previous = root / "previous";
  // Size alone decides here: "previous" goes whatever its age once the root exceeds the limit.
  if (*total > system_previous_kept_up_to_bytes && folder_exists(previous))
    if (auto removed = remove_counted(previous, count); !removed) return std::unexpected(removed.error());
  return count;
}

// Runs the sweeps one after the other with the same `now`. The first failure skips the later ones
// and drops the report, including the counts of sweeps that had finished. It takes no gate and
// checks no activity itself; maybe_run_cleanup does both before calling it.
std::expected<RuntimeCleanupReport, std::string> run_cleanup(bool extended, infra::SystemTime now,
                                                             const JanitorPaths& paths) {
  RuntimeCleanupReport report;
  auto quarantine = sweep_quarantine(paths.quarantine_dir, now);
  if (!quarantine) return std::unexpected(quarantine.error());
  report.quarantine_removed_entries = quarantine->removed;
  report.quarantine_reclaimed_bytes = quarantine->reclaimed_bytes;
  auto cache = trim_uv_cache_to_limit(paths.uv_cache_dir);
  if (!cache) return std::unexpected(cache.error());
  report.uv_cache_entries_removed = cache->removed;
  report.uv_cache_reclaimed_bytes = cache->reclaimed_bytes;
  auto system = sweep_system_runtime(paths.system_python_root, now);
  if (!system) return std::unexpected(system.error());
  report.system_runtime_removed_entries = system->removed;
  report.system_runtime_reclaimed_bytes = system->reclaimed_bytes;
  // A light run leaves these report fields as they were initialised and does not touch the shared
  // environments.
  if (extended) {
    auto shared = sweep_shared_workspace_envs(now, paths);
    if (!shared) return std::unexpected(shared.error());
    report.shared_env_removed_entries = shared->removed;
    report.shared_env_reclaimed_bytes = shared->reclaimed_bytes;
  }
  return report;
}

std::expected<void, std::string> maybe_run_cleanup(std::string_view reason, bool extended) {
  // Read once, before any waiting for the gate: the same moment serves the cooldown, the ages in
  // the sweeps and the stored time. The cooldown therefore counts from the start of a run, not
  // from its end.
  const auto now = infra::now();
  auto paths = resolve_janitor_paths();
  if (!paths) return std::unexpected(paths.error());
  std::optional<infra::SystemTime> last_completed;
  std::error_code ec;
  // With no state file there is no last time and so no cooldown. A file that is found but cannot
  // be read or parsed returns an error before any sweep.
  if (fs::exists(fs::status(paths->state_path, ec))) {
    auto text = infra::read_own_record_to_string(paths->state_path);
    if (!text) return std::unexpected(text.error());
    auto state = infra::read_json_text<JanitorState>(*text);
    if (!state) return std::unexpected(state.error());
    last_completed = infra::SystemTime(std::chrono::seconds(state->last_completed_unix_secs));
  }

  // No runtime operation starts from here to the last sweep.
  std::unique_lock gate(RUNTIME_JANITOR_GATE());
  // Read under the gate: checked earlier, an operation could begin between this test and the first
  // sweep.
  if (ACTIVE_RUNTIME_ACTIVITY_COUNT.load() > 0) {
    infra::log_event("INFO", "runtime.janitor",
                     Json{{"status", "skipped"}, {"reason", reason}, {"skip_reason", "runtime_activity_in_progress"}});
    return {};
  }
  if (last_completed) {
    // A stored time in the future counts as 0 seconds elapsed, so the run is skipped with the full
    // cooldown remaining. This test also keeps the subtraction below from wrapping.
    const std::uint64_t elapsed = age_secs(*last_completed, now).value_or(0);
    if (elapsed < janitor_cooldown_secs) {
      infra::log_event("INFO", "runtime.janitor",
                       Json{{"status", "skipped"},
                            {"reason", reason},
                            {"skip_reason", "cooldown"},
                            {"cooldown_remaining_secs", janitor_cooldown_secs - elapsed}});
      return {};
    }
  }
  auto report = run_cleanup(extended, now, *paths);
  // Released before the state is written and logged, so runtime operations wait for the sweeps
  // only.
  gate.unlock();
  // A failed cleanup returns before the state is written, so it starts no cooldown and the next
  // request may try again.
  if (!report) return std::unexpected(report.error());

  fs::create_directories(paths->state_path.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  const auto since_epoch = now.time_since_epoch();
  // The field is unsigned, so a clock before the epoch is stored as 0.
  const JanitorState state{.last_completed_unix_secs =
                               since_epoch.count() < 0
                                   ? 0
                                   : static_cast<std::uint64_t>(
                                         std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count())};
  if (auto written = atomic_write_text(paths->state_path, janitor_state_text(state)); !written)
    return std::unexpected(written.error());
  infra::log_event("INFO", "runtime.janitor",
                   Json{{"status", "completed"},
                        {"reason", reason},
                        {"scope", extended ? "runtime_extended" : "startup_light"},
                        {"quarantine_removed_entries", report->quarantine_removed_entries},
                        {"quarantine_reclaimed_bytes", report->quarantine_reclaimed_bytes},
                        {"uv_cache_entries_removed", report->uv_cache_entries_removed},
                        {"uv_cache_reclaimed_bytes", report->uv_cache_reclaimed_bytes},
                        {"shared_env_removed_entries", report->shared_env_removed_entries},
                        {"shared_env_reclaimed_bytes", report->shared_env_reclaimed_bytes},
                        {"system_runtime_removed_entries", report->system_runtime_removed_entries},
                        {"system_runtime_reclaimed_bytes", report->system_runtime_reclaimed_bytes},
                        {"reclaimed_bytes", report->reclaimed_bytes()}});
  return {};
}

void schedule_cleanup(std::chrono::milliseconds delay, std::string reason, JanitorScope scope) {
  bool expected = false;
  // The flag stays set through the delay and the run. A request that arrives meanwhile is dropped,
  // not queued, even if it asks for the extended scope and the pending one is light.
  if (!JANITOR_RUNNING.compare_exchange_strong(expected, true)) return;
  const bool extended = scope == JanitorScope::runtime_extended;
  auto started = infra::BackgroundThread::start(
      "runtime janitor", [delay, reason = std::move(reason), extended](std::stop_token stop) {
        run_janitor(stop, delay, reason, extended);
        // Cleared by the thread as its last step, after a skipped or failed run as well.
        JANITOR_RUNNING.store(false);
      });
  if (!started) {
    infra::log_args("WARN", "[runtime] The janitor could not start: {}", started.error());
    // The thread's function never ran, so the flag is cleared here; left set, it would block every
    // later request.
    JANITOR_RUNNING.store(false);
  }
}

void schedule_cleanup_task(std::chrono::milliseconds delay, std::string reason, bool extended) {
  schedule_cleanup(delay, std::move(reason), extended ? JanitorScope::runtime_extended : JanitorScope::startup_light);
}

void schedule_runtime_cleanup(std::string reason) {
  schedule_cleanup(std::chrono::milliseconds(0), std::move(reason), JanitorScope::runtime_extended);
}

// Swaps in one atomic step and remembers what was there. Nested scopes must end in reverse order:
// if the outer one ended first, the inner one would put the outer cleanup back.
ScopedJanitorCleanup::ScopedJanitorCleanup(Cleanup cleanup) : previous_(installed_cleanup.exchange(cleanup)) {}

ScopedJanitorCleanup::~ScopedJanitorCleanup() { installed_cleanup.store(previous_); }

}  // namespace ostrel::runtime
