/*
 * Passes the interface's update commands straight to the flow and state code, wrapping plain views
 * as successful results. A check started here carries false for the menu flag, so its outcome
 * reaches the interface through the view and events.
 */
#include "main/update/update_commands.hpp"

#include "main/update/update_flow.hpp"

namespace ostrel::main {

std::expected<AppUpdateStateView, std::string> start_update_check_impl(shell::AppHandle& app) {
  return start_update_check_internal(app, false);
}

std::expected<AppUpdateStateView, std::string> get_update_state_impl(shell::AppHandle& app) { return snapshot(app); }

std::expected<AppUpdateStateView, std::string> retry_update_download_impl(shell::AppHandle& app) {
  return retry_update_download(app);
}

std::expected<AppUpdateStateView, std::string> cancel_failed_update_impl(shell::AppHandle& app) {
  return cancel_failed_update(app);
}

std::expected<void, std::string> apply_ready_update_impl(shell::AppHandle& app) { return apply_ready_update(app); }

}  // namespace ostrel::main
