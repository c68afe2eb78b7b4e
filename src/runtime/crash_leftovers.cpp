/*
 * Two independent clean-ups: one hands over to the registry of temporaries, the other scans the
 * sessions folder for trash names that other processes made. Neither reports a failure to its
 * caller.
 */
#include "runtime/crash_leftovers.hpp"

#include <filesystem>
#include <system_error>

#include "infra/files/beside_target_temps.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/log/log.hpp"
#include "runtime/session_folders.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

void remove_session_trash_folders() {
  auto sessions = infra::sessions_dir();
  if (!sessions) return;
  std::error_code ec;
  // A missing or unreadable folder sets ec, which ends the loop without an exception.
  for (fs::directory_iterator it(*sessions, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!is_session_trash_name(name) || is_own_session_trash_name(name)) continue;
    // Removed through descriptors: a link in the folder is removed, never followed.
    if (auto gone = infra::remove_tree(it->path()); !gone) {
      // One stubborn folder is logged and the scan goes on.
      infra::log_args("INFO", "[session] Failed to remove trash folder {}: {}", it->path().string(),
                      infra::file_error_text(gone.error()));
    }
  }
}

void remove_crash_leftovers() { infra::remove_beside_target_temps(); }

}  // namespace ostrel::runtime
