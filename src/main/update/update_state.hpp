#pragma once
// The self-update state: the phase machine behind one mutex, the view the
// interface sees, and what follows every transition (the event
// "app:update-state" and the relabelling of the menu item
// "app.check_for_updates"). The operations that drive it are in update_flow.hpp.
//
// The lock is held only while the cache is synchronised, changed and copied;
// events, menu changes and updater calls always happen after it is released.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "infra/concurrency/shutdown.hpp"
#include "infra/concurrency/task_runner.hpp"
#include "infra/ipc/ipc_json.hpp"
#include "infra/records/record.hpp"
#include "shell/app_handle.hpp"
#include "shell/updater.hpp"

namespace ostrel::main {

enum class AppUpdatePhase { idle, checking, downloading, ready, error };

}  // namespace ostrel::main

template <>
struct ostrel::infra::EnumSpelling<ostrel::main::AppUpdatePhase> {
  static constexpr std::string_view type_name = "AppUpdatePhase";
  static constexpr std::array<std::string_view, 5> names{"idle", "checking", "downloading", "ready", "error"};
};

namespace ostrel::main {

struct AppUpdateStateView {
  bool enabled = true;
  AppUpdatePhase phase = AppUpdatePhase::idle;
  std::string currentVersion;
  std::optional<std::string> availableVersion;
  std::optional<std::string> notes;
  std::optional<std::string> notes_en;
  std::optional<std::string> publishedAt;
  std::optional<std::uint64_t> downloadSizeBytes;
  std::uint64_t downloadedBytes = 0;
  std::optional<std::string> error;
  std::optional<std::string> lastCheckedAt;

  bool operator==(const AppUpdateStateView&) const = default;

  // Absent values are left out.
  static constexpr infra::RecordForm form{.name = "AppUpdateStateView"};
  static void describe(auto& f, auto& r) {
    f.required("enabled", r.enabled);
    f.required("phase", r.phase);
    f.required("currentVersion", r.currentVersion);
    f.optional("availableVersion", r.availableVersion);
    f.optional("notes", r.notes);
    f.optional("notes_en", r.notes_en);
    f.optional("publishedAt", r.publishedAt);
    f.optional("downloadSizeBytes", r.downloadSizeBytes);
    f.required("downloadedBytes", r.downloadedBytes);
    f.optional("error", r.error);
    f.optional("lastCheckedAt", r.lastCheckedAt);
  }
};

// The payload of "app:update-state" and the answer of the update commands.
inline infra::IpcJson update_view_json(const AppUpdateStateView& view) { return infra::write_json(view); }

// What the interface is shown of a found release.
struct CheckedReleaseSummary {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> notes_en;
  std::optional<std::string> pub_date;

  static CheckedReleaseSummary from_update(const shell::UpdateHandle& update);
};

struct AppUpdateCache {
  AppUpdateStateView view;
  std::optional<shell::UpdateHandle> pending_update;
  std::optional<std::string> package_bytes;  // the verified package
  bool in_flight = false;
  bool initiated_by_menu = false;
};

// What the update operations need from the running application: the updater
// to create, the task runner of the check and download tasks, and the restart.
struct UpdateHost {
  std::function<std::expected<shell::UpdaterConfig, std::string>()> updater_config;
  // Releases the single instance, then re-executes the program; returns only
  // when the restart failed, with the reason.
  std::function<std::string()> restart;
};

struct AppUpdateRuntimeState {
  std::mutex mutex;
  AppUpdateCache cache;
  UpdateHost host;
  // The check and download tasks; declared last so it is destroyed (and its
  // tasks joined) first, right after its registration for the exit.
  infra::TaskRunner tasks{"update tasks", 4};
  infra::WorkerRegistry::Registration tasks_registration = infra::background_workers().add("update tasks", tasks);
};

// The application's version text, as the view shows it.
std::string_view current_app_version();

// UTC now, RFC 3339 with whole seconds and "Z".
std::string update_timestamp_now();

// Brings the view up to date with the running application; called right
// after the lock is taken, before anything is read or changed.
void sync_cache(AppUpdateCache& cache);

// The transitions on the cache alone (the caller holds the lock and emits).
void begin_check(AppUpdateCache& cache, bool initiated_by_menu);
// Both answer `initiated_by_menu` as it was before.
bool finish_check_no_update(AppUpdateCache& cache);
bool finish_check_release_found(AppUpdateCache& cache, const shell::UpdateHandle& update);
void record_chunk(AppUpdateCache& cache, std::size_t chunk_length, std::optional<std::uint64_t> content_length);
void finish_download(AppUpdateCache& cache, const shell::UpdateHandle& update, std::string package);
// Answers `initiated_by_menu` as it was before.
bool fail(AppUpdateCache& cache, std::string message, bool clear_release);
void fail_install(AppUpdateCache& cache, std::string message);
// Back to idle, the release forgotten; `lastCheckedAt` kept.
void reset_to_idle(AppUpdateCache& cache);

std::shared_ptr<AppUpdateRuntimeState> update_state_of(shell::AppHandle& app);

AppUpdateStateView snapshot(shell::AppHandle& app);

// The one way a transition is carried out: lock, sync, `mutate`, copy, unlock,
// emit; answers the copy.
AppUpdateStateView mutate_and_emit(shell::AppHandle& app, const std::function<void(AppUpdateCache&)>& mutate);

// Relabels the menu item, then emits "app:update-state" to every window.
void emit_update_state(shell::AppHandle& app, const AppUpdateStateView& view);
// The whole body arrived (before its signature check): the unchanged view.
void emit_download_finished(shell::AppHandle& app);
void sync_update_menu_item(shell::AppHandle& app, const AppUpdateStateView& view);

}  // namespace ostrel::main
