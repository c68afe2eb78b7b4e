/*
 * Holds the transitions of the update cache and publishes each resulting view to the menu item and
 * the interface. The transition functions take no lock themselves: callers run them under the
 * state's mutex, mostly through `mutate_and_emit`, which copies the view and emits it after
 * unlocking. `in_flight` marks a running task, while the pending release and the package bytes are
 * kept beside the view for retry and install.
 */
#include "main/update/update_state.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "infra/clock.hpp"
#include "infra/product.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "main/app_menu.hpp"

namespace ostrel::main {
namespace {

// The menu item's label and enabled flag for a view; labels end in U+2026.
std::pair<std::string_view, bool> menu_item_for(const AppUpdateStateView& view) {
  // Checking and downloading disable the item, so it cannot be clicked while a task runs.
  switch (view.phase) {
    case AppUpdatePhase::idle: return {check_for_updates_item_text, true};
    case AppUpdatePhase::checking: return {"Checking for Updates\u2026", false};
    case AppUpdatePhase::downloading: return {"Downloading Update\u2026", false};
    case AppUpdatePhase::ready: return {"Install Update and Restart\u2026", true};
    case AppUpdatePhase::error:
      // A version still in the view means that the release was found before the failure, so the
      // item offers the download instead of a new check.
      if (view.availableVersion) return {"Retry Update Download\u2026", true};
      return {check_for_updates_item_text, true};
  }
  return {check_for_updates_item_text, true};
}

// A fresh view that keeps what survives a return to idle.
AppUpdateStateView idle_view_from(const AppUpdateStateView& view) {
  // Starts from the type's defaults, so a field added to the view is dropped on the return to idle
  // unless it is copied here.
  AppUpdateStateView fresh;
  fresh.enabled = view.enabled;
  fresh.currentVersion = view.currentVersion;
  fresh.lastCheckedAt = view.lastCheckedAt;
  return fresh;
}

void clear_release_fields(AppUpdateStateView& view) {
  view.availableVersion.reset();
  view.notes.reset();
  view.notes_en.reset();
  view.publishedAt.reset();
}

}  // namespace

CheckedReleaseSummary CheckedReleaseSummary::from_update(const shell::UpdateHandle& update) {
  CheckedReleaseSummary summary{update.version, std::nullopt, std::nullopt, std::nullopt};
  // Notes made only of whitespace count as absent; others are kept untrimmed.
  if (update.notes && !infra::trim_whitespace(*update.notes).empty()) summary.notes = update.notes;
  summary.notes_en = infra::nonempty_text_member(update.raw_manifest, "notes_en");
  summary.pub_date = infra::nonempty_text_member(update.raw_manifest, "pub_date");
  return summary;
}

std::string_view current_app_version() { return infra::kProductVersion; }

std::string update_timestamp_now() {
  return infra::rfc3339_utc_seconds(infra::now());
}

// Run before each use of the cache, so no view leaves with an empty version or disabled.
void sync_cache(AppUpdateCache& cache) {
  std::string version(current_app_version());
  // An empty version marks a view that was never filled in; a filled one keeps its phase and
  // progress.
  if (cache.view.currentVersion.empty()) {
    cache.view = AppUpdateStateView{};
  }
  cache.view.currentVersion = std::move(version);
  cache.view.enabled = true;
}

// Sets the flag and the phase together and forgets the previous release and package, so a failed
// check leaves nothing old to install.
void begin_check(AppUpdateCache& cache, bool initiated_by_menu) {
  cache.in_flight = true;
  cache.initiated_by_menu = initiated_by_menu;
  cache.pending_update.reset();
  cache.package_bytes.reset();
  auto& view = cache.view;
  view.phase = AppUpdatePhase::checking;
  view.error.reset();
  clear_release_fields(view);
  view.downloadSizeBytes.reset();
  view.downloadedBytes = 0;
  view.lastCheckedAt = update_timestamp_now();
}

bool finish_check_no_update(AppUpdateCache& cache) {
  // Reads and clears the flag in one step, so one menu start yields at most one outcome dialog.
  bool by_menu = std::exchange(cache.initiated_by_menu, false);
  cache.in_flight = false;
  cache.pending_update.reset();
  cache.package_bytes.reset();
  cache.view = idle_view_from(cache.view);
  if (!cache.view.lastCheckedAt) cache.view.lastCheckedAt = update_timestamp_now();
  return by_menu;
}

// Leaves `in_flight` set because the same task goes on to download. Clearing the menu flag here
// means that a later download failure opens no dialog.
bool finish_check_release_found(AppUpdateCache& cache, const shell::UpdateHandle& update) {
  bool by_menu = std::exchange(cache.initiated_by_menu, false);
  cache.pending_update = update;
  cache.package_bytes.reset();
  auto summary = CheckedReleaseSummary::from_update(update);
  auto& view = cache.view;
  view.phase = AppUpdatePhase::downloading;
  view.availableVersion = summary.version;
  view.notes = summary.notes;
  view.notes_en = summary.notes_en;
  view.publishedAt = summary.pub_date;
  // The size is unknown until the first chunk that reports a content length.
  view.downloadSizeBytes.reset();
  view.downloadedBytes = 0;
  view.error.reset();
  if (!view.lastCheckedAt) view.lastCheckedAt = update_timestamp_now();
  return by_menu;
}

void record_chunk(AppUpdateCache& cache, std::size_t chunk_length, std::optional<std::uint64_t> content_length) {
  auto& view = cache.view;
  view.phase = AppUpdatePhase::downloading;
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t length = chunk_length;
  // Saturates instead of wrapping: with the count at max - 10 and a chunk of 20, max - 20 is
  // smaller than the count, so the result is max. From 100, the same chunk gives 120.
  view.downloadedBytes = view.downloadedBytes > max - length ? max : view.downloadedBytes + length;
  // A chunk without a length keeps the size learned earlier.
  if (content_length) view.downloadSizeBytes = content_length;
}

void finish_download(AppUpdateCache& cache, const shell::UpdateHandle& update, std::string package) {
  cache.in_flight = false;
  cache.pending_update = update;
  // Taken before the move below empties `package`. Both counters then get this size, so progress
  // ends at exactly 100 percent whatever the chunks added up to.
  auto size = static_cast<std::uint64_t>(package.size());
  cache.package_bytes = std::move(package);
  cache.view.phase = AppUpdatePhase::ready;
  cache.view.downloadedBytes = size;
  cache.view.downloadSizeBytes = size;
  cache.view.error.reset();
}

// Leaves the release fields of the view alone even with `clear_release`; the check paths have
// already cleared them at their start.
bool fail(AppUpdateCache& cache, std::string message, bool clear_release) {
  bool by_menu = std::exchange(cache.initiated_by_menu, false);
  cache.in_flight = false;
  if (clear_release) {
    cache.pending_update.reset();
    cache.package_bytes.reset();
  }
  cache.view.phase = AppUpdatePhase::error;
  cache.view.error = std::move(message);
  return by_menu;
}

// Unlike `fail`, it keeps the menu flag and the package and answers nothing, as no dialog follows
// a failed install.
void fail_install(AppUpdateCache& cache, std::string message) {
  cache.in_flight = false;
  cache.view.phase = AppUpdatePhase::error;
  cache.view.error = std::move(message);
}

// Forgets the release and the package, so a following retry has to check again.
void reset_to_idle(AppUpdateCache& cache) {
  cache.in_flight = false;
  cache.initiated_by_menu = false;
  cache.pending_update.reset();
  cache.package_bytes.reset();
  cache.view = idle_view_from(cache.view);
}

std::shared_ptr<AppUpdateRuntimeState> update_state_of(shell::AppHandle& app) {
  // Registered while the application is assembled, before anything can call here.
  return app.states.find<AppUpdateRuntimeState>();
}

// Answers a copy, which later transitions do not change.
AppUpdateStateView snapshot(shell::AppHandle& app) {
  auto state = update_state_of(app);
  std::lock_guard lock(state->mutex);
  sync_cache(state->cache);
  return state->cache.view;
}

// `mutate` runs with the mutex held, so it must stay short and must not call `snapshot` or
// `mutate_and_emit`, which lock it again.
AppUpdateStateView mutate_and_emit(shell::AppHandle& app, const std::function<void(AppUpdateCache&)>& mutate) {
  auto state = update_state_of(app);
  AppUpdateStateView view;
  {
    std::lock_guard lock(state->mutex);
    sync_cache(state->cache);
    mutate(state->cache);
    view = state->cache.view;
  }
  // Outside the lock, so a listener that asks for the state does not wait on this thread.
  emit_update_state(app, view);
  return view;
}

// Takes a view already copied from the cache and needs no lock. The menu item is updated first,
// then the event goes out.
void emit_update_state(shell::AppHandle& app, const AppUpdateStateView& view) {
  sync_update_menu_item(app, view);
  app.events.emit("app:update-state", update_view_json(view));
}

void emit_download_finished(shell::AppHandle& app) {
  emit_update_state(app, snapshot(app));
}

void sync_update_menu_item(shell::AppHandle& app, const AppUpdateStateView& view) {
  auto item = app.menu.find_item(check_for_updates_item_id);
  // A missing entry or one of another kind is left alone; the event is still emitted.
  if (!item || item->kind != shell::MenuItem::Kind::item) return;
  auto [label, enabled] = menu_item_for(view);
  app.menu.set_item_text(check_for_updates_item_id, std::string(label));
  app.menu.set_item_enabled(check_for_updates_item_id, enabled);
}

}  // namespace ostrel::main
