/*
 * Drives an update from check through download to install. Checks and downloads run on the update
 * task runner, while the caller gets the view as it stood at the start and later changes go out as
 * events. Every change to the shared cache happens under its mutex, and emitting, dialogs, network
 * work and installing come after the lock is released. A check that finds a release goes on to the
 * download within the same task.
 */
#include "main/update/update_flow.hpp"

#include <fmt/format.h>

#include "infra/config/service_regions.hpp"
#include "infra/log/log.hpp"
#include "main/main_window.hpp"
#include "main/update/update_errors.hpp"

namespace ostrel::main {
namespace {

using infra::Json;
using shell::MessageDialogKind;

// Ready counts as busy because a new check would drop the downloaded package through
// `begin_check`.
bool is_busy(AppUpdatePhase phase) {
  return phase == AppUpdatePhase::checking || phase == AppUpdatePhase::downloading || phase == AppUpdatePhase::ready;
}

// Built anew for each check, download retry and install, so each one reads the current region and
// key rather than settings kept from an earlier run.
std::expected<shell::Updater, std::string> make_updater(shell::AppHandle& app) {
  auto state = update_state_of(app);
  // The host may leave this callback empty, and calling an empty std::function throws.
  if (!state->host.updater_config) return std::unexpected("updater is not configured");
  auto config = state->host.updater_config();
  if (!config) return std::unexpected(config.error());
  return shell::Updater::create(std::move(*config));
}

// Starts `task` on the update task runner; a refused start is a failure of
// `operation` (the process is shutting down).
void spawn_update_task(shell::AppHandle& app, std::string_view operation, bool clear_release,
                       std::function<void(std::stop_token)> task) {
  // The task keeps its own copy of `operation`, since a string_view could dangle by the time it
  // runs. `app` is held by reference and must outlive the task.
  auto spawned = update_state_of(app)->tasks.spawn(
      [&app, operation = std::string(operation), clear_release, task = std::move(task)](std::stop_token stop) {
        // A task that ended by an exception would leave the state busy for good.
        try {
          task(stop);
        } catch (const std::exception& e) {
          set_error_state(app, operation, e.what(), clear_release);
        }
      });
  // No task will run to end the busy phase here, so the error is set on the caller's thread.
  if (!spawned) set_error_state(app, operation, spawned.error(), clear_release);
}

}  // namespace

// Does nothing when there is no window host; the state change has been emitted by then in any
// case.
void show_update_dialog(shell::AppHandle& app, std::string title, std::string message, MessageDialogKind kind) {
  if (!app.window_host) return;
  app.window_host->show_message_dialog(main_window_label, std::move(title), std::move(message), kind);
}

// `clear_release` decides what a retry does. Failed checks pass true, so a retry checks again;
// failed downloads pass false, so the pending release stays and a retry fetches that same release.
AppUpdateStateView set_error_state(shell::AppHandle& app, std::string_view operation, std::string_view raw_message,
                                   bool clear_release) {
  std::string message = classify_updater_error(operation, raw_message);
  bool by_menu = false;
  // The lambda runs before `mutate_and_emit` returns, so `by_menu` is set by the time it is read.
  // The dialog waits until the lock is free.
  auto view = mutate_and_emit(app, [&](AppUpdateCache& cache) { by_menu = fail(cache, message, clear_release); });
  if (by_menu) show_update_dialog(app, "Update Error", message, MessageDialogKind::error);
  return view;
}

AppUpdateStateView start_update_check_internal(shell::AppHandle& app, bool initiated_by_menu) {
  auto current = snapshot(app);
  // A quick way out without changing or emitting anything; the deciding test is the one under the
  // lock.
  if (is_busy(current.phase)) return current;

  auto state = update_state_of(app);
  AppUpdateStateView view;
  {
    std::lock_guard lock(state->mutex);
    sync_cache(state->cache);
    // Another start may have won the race since the snapshot.
    if (is_busy(state->cache.view.phase)) return state->cache.view;
    begin_check(state->cache, initiated_by_menu);
    view = state->cache.view;
  }
  infra::log_event("INFO", "app.update.check_started",
                   Json{{"initiated_by_menu", initiated_by_menu}, {"current_version", view.currentVersion}});
  // Emitted before the task is spawned, so that the checking view cannot arrive after a result of
  // the task.
  emit_update_state(app, view);
  spawn_update_task(app, "check", true, [&app](std::stop_token stop) { run_silent_update_check(app, stop); });
  return view;
}

// Each way out moves the state on from checking: to error, to idle, or to downloading and then
// whatever `download_update` ends in.
void run_silent_update_check(shell::AppHandle& app, std::stop_token stop) {
  auto region = infra::get_current_env();
  infra::log_event("INFO", "app.update.check_requesting",
                   Json{{"platform_key", shell::current_platform_key()}, {"region", infra::auth_env_name(region)}});
  auto updater = make_updater(app);
  if (!updater) {
    infra::log_event("ERROR", "app.update.updater_build_failed", Json{{"error", updater.error()}});
    set_error_state(app, "check", updater.error(), true);
    return;
  }
  auto checked = updater->check(stop);
  if (!checked) {
    infra::log_event("ERROR", "app.update.check_failed", Json{{"error", checked.error()}});
    set_error_state(app, "check", checked.error(), true);
    return;
  }
  // Two layers are told apart: the outer one holds a failed request, while an empty inner one
  // means that the check worked and found nothing newer.
  if (!*checked) {
    infra::log_event("INFO", "app.update.already_up_to_date", Json{{"status", "no_update"}});
    bool by_menu = false;
    mutate_and_emit(app, [&](AppUpdateCache& cache) { by_menu = finish_check_no_update(cache); });
    if (by_menu) show_update_dialog(app, "Up to Date", "Ostrel Desktop is up to date.", MessageDialogKind::info);
    return;
  }
  // Refers into `checked`, which lives until this function returns; the download below runs within
  // that time.
  const auto& update = **checked;
  auto summary = CheckedReleaseSummary::from_update(update);
  infra::log_event("INFO", "app.update.new_version_found",
                   Json{{"available_version", summary.version},
                        {"has_notes", summary.notes.has_value()},
                        {"published_at", summary.pub_date.value_or("")}});
  bool by_menu = false;
  // Moves from checking to downloading in one locked step with `in_flight` still set, so no other
  // start fits in between.
  mutate_and_emit(app, [&](AppUpdateCache& cache) { by_menu = finish_check_release_found(cache, update); });
  if (by_menu) {
    show_update_dialog(app, "Update Found",
                       fmt::format("Version {} is available and is now downloading in the background.", summary.version),
                       MessageDialogKind::info);
  }
  download_update(app, *updater, update, stop);
}

// Expects the phase to be downloading and `in_flight` to be set already by the caller; it ends
// both through `set_error_state` or `finish_download`.
void download_update(shell::AppHandle& app, const shell::Updater& updater, const shell::UpdateHandle& update,
                     std::stop_token stop) {
  infra::log_event("INFO", "app.update.download_started", Json{{"version", update.version}});
  // Each chunk updates the counters and emits a view. The finish callback emits once more with the
  // phase still downloading; ready follows only after a package has been returned.
  auto package = updater.download(
      update,
      [&app](std::size_t chunk_length, std::optional<std::uint64_t> content_length) {
        mutate_and_emit(app, [&](AppUpdateCache& cache) { record_chunk(cache, chunk_length, content_length); });
      },
      [&app] { emit_download_finished(app); }, stop);
  if (!package) {
    infra::log_event("ERROR", "app.update.download_failed", Json{{"error", package.error()}});
    set_error_state(app, "download", package.error(), false);
    return;
  }
  // Logged before the next step, which moves the package bytes away and would leave the size
  // meaningless.
  infra::log_event("INFO", "app.update.download_completed",
                   Json{{"version", update.version}, {"size_bytes", package->size()}});
  mutate_and_emit(app, [&](AppUpdateCache& cache) { finish_download(cache, update, std::move(*package)); });
}

// Runs on the calling thread, not on the task runner, and blocks it while installing.
std::expected<void, std::string> apply_ready_update(shell::AppHandle& app) {
  auto state = update_state_of(app);
  AppUpdateStateView view;
  std::optional<shell::UpdateHandle> update;
  std::optional<std::string> package;
  {
    // Copies the release and the package under the lock, so the install works on its own data
    // without holding the mutex.
    std::lock_guard lock(state->mutex);
    sync_cache(state->cache);
    view = state->cache.view;
    update = state->cache.pending_update;
    package = state->cache.package_bytes;
  }
  if (view.phase != AppUpdatePhase::ready) return std::unexpected("No downloaded update is ready to install.");
  if (!update) return std::unexpected("Missing downloaded update metadata.");
  if (!package) return std::unexpected("Missing downloaded update archive bytes.");

  infra::log_event("INFO", "app.update.install_started",
                   Json{{"version", update->version}, {"archive_size_bytes", package->size()}});
  auto updater = make_updater(app);
  // A failure to build the updater takes the same path as a failed install.
  auto installed = updater ? updater->install(*update, *package) : std::unexpected(updater.error());
  if (!installed) {
    std::string classified = classify_updater_error("install", installed.error());
    infra::log_event("ERROR", "app.update.install_failed",
                     Json{{"version", update->version}, {"error", installed.error()}, {"classified", classified}});
    // The pending release stays in the cache, so a retry after a failed install downloads it
    // again.
    mutate_and_emit(app, [&](AppUpdateCache& cache) { fail_install(cache, classified); });
    return std::unexpected(classified);
  }
  infra::log_event("INFO", "app.update.install_succeeded", Json{{"version", update->version}, {"status", "restarting"}});
  // Without a restart callback the update is already installed, yet the result is still an error,
  // which carries the request to restart by hand.
  if (!state->host.restart) return std::unexpected("Update installed; restart the application to use it.");
  // Returns only when the new program could not be started; this one keeps running.
  std::string failure = state->host.restart();
  infra::log_args("ERROR", "[update] {}", failure);
  return std::unexpected("Update installed, but the application could not restart: " + failure);
}

// Decides under one lock whether to start and what to fetch, then emits and spawns outside it.
AppUpdateStateView retry_update_download(shell::AppHandle& app) {
  auto state = update_state_of(app);
  AppUpdateStateView view;
  std::optional<shell::UpdateHandle> update;
  bool start = false;
  {
    std::lock_guard lock(state->mutex);
    sync_cache(state->cache);
    auto& cache = state->cache;
    // Tests the task flag rather than the phase. Two quick retries start one task: the second
    // finds the flag set by the first.
    if (cache.in_flight) {
      view = cache.view;
    } else {
      start = true;
      cache.in_flight = true;
      // Cleared so that the outcome of a retry opens no dialog.
      cache.initiated_by_menu = false;
      cache.view.error.reset();
      cache.view.lastCheckedAt = update_timestamp_now();
      cache.view.downloadedBytes = 0;
      // The release's version and notes stay in the view for a new download. Without a pending
      // release they are cleared, as the check may find another one.
      if (cache.pending_update) {
        cache.view.phase = AppUpdatePhase::downloading;
        cache.package_bytes.reset();
        update = cache.pending_update;
      } else {
        cache.view.phase = AppUpdatePhase::checking;
        cache.view.availableVersion.reset();
        cache.view.notes.reset();
        cache.view.notes_en.reset();
        cache.view.publishedAt.reset();
        cache.view.downloadSizeBytes.reset();
      }
      view = cache.view;
    }
  }
  // Emitted even when nothing was started, which brings the menu item and the interface back in
  // step with the state.
  emit_update_state(app, view);
  if (!start) return view;
  if (update) {
    // The task owns its copy of the release, since the cached one may be replaced while it runs.
    spawn_update_task(app, "download", false, [&app, update = std::move(*update)](std::stop_token stop) {
      auto updater = make_updater(app);
      if (!updater) {
        infra::log_event("ERROR", "app.update.updater_build_failed", Json{{"error", updater.error()}});
        set_error_state(app, "download", updater.error(), false);
        return;
      }
      download_update(app, *updater, update, stop);
    });
  } else {
    spawn_update_task(app, "check", true, [&app](std::stop_token stop) { run_silent_update_check(app, stop); });
  }
  return view;
}

AppUpdateStateView cancel_failed_update(shell::AppHandle& app) {
  return mutate_and_emit(app, [](AppUpdateCache& cache) {
    // Other phases pass unchanged, so a late cancel cannot discard a running download or a ready
    // package.
    if (cache.view.phase == AppUpdatePhase::error) reset_to_idle(cache);
  });
}

}  // namespace ostrel::main
