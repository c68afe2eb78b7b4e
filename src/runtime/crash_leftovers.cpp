#include "runtime/crash_leftovers.hpp"

#include <filesystem>
#include <system_error>

#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/log/log.hpp"
#include "runtime/session_folders.hpp"
#include "runtime/session_index.hpp"
#include "runtime/session_runtime_state.hpp"
#include "runtime/stored_chat_session.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

void remove_session_trash_folders(const fs::path& sessions) {
  std::error_code ec;
  for (fs::directory_iterator it(sessions, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_session_trash_name(it->path().filename().native())) continue;
    std::error_code remove_ec;
    fs::remove_all(it->path(), remove_ec);
    if (remove_ec) {
      infra::log_args("INFO", "[session] Failed to remove trash folder {}: {}", it->path().string(),
                      remove_ec.message());
    }
  }
}

}  // namespace

void remove_crash_leftovers(const std::vector<StoreFileLeftovers>& more) {
  if (auto config = get_config_dir()) infra::remove_atomic_write_temps(*config, {kConfigFileName});
  for (const auto& store : more) infra::remove_atomic_write_temps(store.folder, {store.file_name});
  auto sessions = infra::sessions_dir();
  if (!sessions) return;
  remove_session_trash_folders(*sessions);
  infra::remove_atomic_write_temps(*sessions, {kSessionsIndexFileName});
  auto folders = list_subdirectories(*sessions);
  if (!folders) return;
  for (const auto& folder : *folders) {
    infra::remove_atomic_write_temps(folder, {kChatSessionFileName, kSessionRuntimeFileName});
  }
}

}  // namespace ostrel::runtime
