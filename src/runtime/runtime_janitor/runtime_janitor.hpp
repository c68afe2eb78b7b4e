#pragma once
// The background janitor of the managed runtime: one task at a time (a
// trigger while one is pending or running is dropped), started after an
// optional delay on its own thread. An attempt is skipped while a runtime
// operation runs and within 12 hours of the start of the last completed one;
// otherwise it sweeps the shared-environment quarantine, the uv cache and the
// shared system runtime's leftovers (and, in the extended scope, the shared
// workspace environments), records its start in "janitor-state.json" and logs
// one summary. Runtime operations wait at their start while the sweeps run.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "infra/clock.hpp"
#include "infra/records/record.hpp"

namespace ostrel::runtime {

// True while a janitor task is scheduled or running.
inline std::atomic<bool> JANITOR_RUNNING{false};

inline constexpr std::uint64_t janitor_cooldown_secs = 43200;

enum class JanitorScope { startup_light, runtime_extended };

// Created on resolution, in this order.
struct JanitorPaths {
  std::filesystem::path quarantine_dir;      // runtime/shared-envs/quarantine
  std::filesystem::path uv_cache_dir;        // runtime/cache/uv
  std::filesystem::path shared_envs_dir;     // runtime/shared-envs/workspace
  std::filesystem::path locks_dir;           // runtime/shared-envs/locks
  std::filesystem::path system_python_root;  // runtime/system-python
  std::filesystem::path workspaces_dir;      // runtime/workspaces
  std::filesystem::path state_path;          // runtime/cache/janitor-state.json
};
std::expected<JanitorPaths, std::string> resolve_janitor_paths();

struct JanitorState {
  std::uint64_t last_completed_unix_secs = 0;  // the start of the last completed attempt

  static constexpr infra::RecordForm form{.name = "JanitorState"};
  static void describe(auto& f, auto& r) { f.required("last_completed_unix_secs", r.last_completed_unix_secs); }
};
// Two-space JSON without a final line feed.
std::string janitor_state_text(const JanitorState& state);

struct RuntimeCleanupReport {
  std::uint64_t quarantine_removed_entries = 0;
  std::uint64_t quarantine_reclaimed_bytes = 0;
  std::uint64_t uv_cache_entries_removed = 0;
  std::uint64_t uv_cache_reclaimed_bytes = 0;
  std::uint64_t shared_env_removed_entries = 0;
  std::uint64_t shared_env_reclaimed_bytes = 0;
  std::uint64_t system_runtime_removed_entries = 0;
  std::uint64_t system_runtime_reclaimed_bytes = 0;

  std::uint64_t reclaimed_bytes() const;  // the four byte counters, saturating
};

inline constexpr std::uint64_t quarantine_max_age_secs = 604800;
inline constexpr std::uint64_t uv_cache_trim_above_bytes = 2147483648ull;
inline constexpr std::uint64_t uv_cache_trim_to_bytes = 1610612736ull;
inline constexpr std::uint64_t system_candidate_max_age_secs = 86400;
inline constexpr std::uint64_t system_previous_kept_up_to_bytes = 1073741824ull;

struct SweepCount {
  std::uint64_t removed = 0;
  std::uint64_t reclaimed_bytes = 0;
};
std::expected<SweepCount, std::string> sweep_quarantine(const std::filesystem::path& folder, infra::SystemTime now);
std::expected<SweepCount, std::string> trim_uv_cache_to_limit(const std::filesystem::path& folder);
std::expected<SweepCount, std::string> sweep_system_runtime(const std::filesystem::path& root, infra::SystemTime now);

// The sweeps in order; the first error ends it (removals done stay done).
std::expected<RuntimeCleanupReport, std::string> run_cleanup(bool extended, infra::SystemTime now,
                                                             const JanitorPaths& paths);

// One attempt, in the caller's thread; skips are logged and succeed.
std::expected<void, std::string> maybe_run_cleanup(std::string_view reason, bool extended);

// Starts the janitor task unless one is scheduled or running (the request is
// then dropped): after `delay` it runs one attempt, logs a failure as
// "runtime.janitor" WARN with the error cut to 200 characters, and clears
// JANITOR_RUNNING whatever the outcome. Never waits for the task.
void schedule_cleanup(std::chrono::milliseconds delay, std::string reason, JanitorScope scope);
void schedule_cleanup_task(std::chrono::milliseconds delay, std::string reason, bool extended);

// No delay, the extended scope: for operations that finished.
void schedule_runtime_cleanup(std::string reason);

// Test seam: the attempt the task runs while it lives.
class ScopedJanitorCleanup {
 public:
  using Cleanup = std::expected<void, std::string> (*)(std::string_view reason, bool extended);
  explicit ScopedJanitorCleanup(Cleanup cleanup);
  ~ScopedJanitorCleanup();
  ScopedJanitorCleanup(const ScopedJanitorCleanup&) = delete;
  ScopedJanitorCleanup& operator=(const ScopedJanitorCleanup&) = delete;

 private:
  Cleanup previous_;
};

}  // namespace ostrel::runtime
