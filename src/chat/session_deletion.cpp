#include "chat/session_deletion.hpp"

#include "infra/text/utf8.hpp"
#include "runtime/held_session_index.hpp"
#include "runtime/session_commands.hpp"
#include "runtime/session_folders.hpp"
#include "runtime/session_index.hpp"
#include "runtime/upward_slots.hpp"

namespace ostrel::chat {

std::expected<std::vector<std::string>, std::string> delete_session_local_content_impl(const ChatManager& manager,
                                                                                       std::string_view session_id) {
  runtime::SessionIndexChangeComing index_change;
  auto removed = runtime::delete_session_folders_and_state(*manager.sessions, session_id);
  if (!removed) return removed;
  {
    // Remembered approvals are keyed by the trimmed id.
    std::lock_guard lock(manager.session_approvals->mutex);
    manager.session_approvals->value.erase(std::string(infra::trim_whitespace(session_id)));
  }
  if (auto index = runtime::remove_session_index_entry(session_id); !index) return std::unexpected(index.error());
  return removed;
}

std::expected<std::vector<std::string>, std::string> delete_session_local_content_command(
    const ChatManager& manager, std::string_view session_id) {
  if (auto ok = runtime::validate_session_id(session_id); !ok) return std::unexpected(ok.error());
  if (auto stopped = runtime::stop_exec_processes_for_session(std::string(session_id)); !stopped) {
    return std::unexpected(stopped.error());
  }
  return delete_session_local_content_impl(manager, session_id);
}

}  // namespace ostrel::chat
