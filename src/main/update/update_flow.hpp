#pragma once
// The operations that drive the update state: starting a check, the check and
// download tasks, install and restart, retry, cancel, the outcome dialogs.
// The core never starts a check on its own: the menu item and the command
// start_update_check do. At most one check or download task runs at a time.
#include <expected>
#include <string>
#include <string_view>

#include "main/update/update_state.hpp"
#include "shell/app_handle.hpp"
#include "shell/updater.hpp"

namespace ostrel::main {

// Starts a check from idle or error; in checking, downloading and ready it
// answers the current view and does nothing else. The phase is tested again
// under the lock, so of two starts at the same moment only one runs.
AppUpdateStateView start_update_check_internal(shell::AppHandle& app, bool initiated_by_menu);

// The check task: manifest, then (for a newer release) the download.
// The exit's stop ends its requests early (as a failure).
void run_silent_update_check(shell::AppHandle& app, std::stop_token stop = {});

// The download task for `update`, ending in phase ready or error.
void download_update(shell::AppHandle& app, const shell::Updater& updater, const shell::UpdateHandle& update,
                     std::stop_token stop = {});

// Installs the ready package and restarts; returns only with an error.
std::expected<void, std::string> apply_ready_update(shell::AppHandle& app);

// Downloads the pending release again, or checks again when none is pending;
// while a task runs it answers the current view and starts nothing.
AppUpdateStateView retry_update_download(shell::AppHandle& app);

// In phase error: back to idle with the release forgotten. In every phase the
// view is emitted and answered.
AppUpdateStateView cancel_failed_update(shell::AppHandle& app);

// The failure transition with the classified message; the "Update Error"
// dialog when the failed check was started from the menu.
AppUpdateStateView set_error_state(shell::AppHandle& app, std::string_view operation, std::string_view raw_message,
                                   bool clear_release);

void show_update_dialog(shell::AppHandle& app, std::string title, std::string message,
                        shell::MessageDialogKind kind);

}  // namespace ostrel::main
