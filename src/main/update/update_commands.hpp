#pragma once
// The bodies of the five update commands of the interface. None takes an
// argument; the four that answer a view answer it as `update_view_json` writes it.
#include <expected>
#include <string>

#include "main/update/update_state.hpp"
#include "shell/app_handle.hpp"

namespace ostrel::main {

// A silent check (no dialogs).
std::expected<AppUpdateStateView, std::string> start_update_check_impl(shell::AppHandle& app);
// Emits nothing.
std::expected<AppUpdateStateView, std::string> get_update_state_impl(shell::AppHandle& app);
std::expected<AppUpdateStateView, std::string> retry_update_download_impl(shell::AppHandle& app);
std::expected<AppUpdateStateView, std::string> cancel_failed_update_impl(shell::AppHandle& app);
// Returns only when the install or the restart failed.
std::expected<void, std::string> apply_ready_update_impl(shell::AppHandle& app);

}  // namespace ostrel::main
