#pragma once
// The one routine that lays out, shows, raises and focuses the main window,
// and its callers: the ready event ("run_ready"), the start-up hook
// ("setup_deferred") and the command `force_unminimize_window`
// ("global_shortcut").
#include <expected>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/main_executor.hpp"

namespace ostrel::main {

inline constexpr std::string_view main_window_label = "main";

// The answer to closing the main window of a headless run, which has none.
inline constexpr std::string_view kHeadlessCloseRefusal =
    "The core runs headless and has no window to close; end it where it runs (Ctrl+C or SIGTERM)";

// Shows, raises and focuses the window "main"; logs "window.main_window_ready"
// with the window's state before and after. Fails with "main window not
// found" or the window layer's error text.
std::expected<void, std::string> ensure_main_window_ready(shell::AppHandle& app, std::string_view reason);

// Hands a call of ensure_main_window_ready to the main thread (run at once
// when the caller is the main thread); a failure is logged, not returned.
void schedule_main_window_ready(shell::AppHandle& app, shell::MainExecutor& main, std::string_view reason);

// IPC command body: the window made ready for the global shortcut.
std::expected<void, std::string> force_unminimize_window_impl(shell::AppHandle& app);

}  // namespace ostrel::main
