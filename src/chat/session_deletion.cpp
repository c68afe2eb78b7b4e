/*
 * Deletes a session's content once everything the session started has been stopped. Both commands
 * run the same sequence and differ only in the removal step they pass in: validate the id, block
 * new requests, stop running work, remove. A failure at any step ends the sequence there, and the
 * block on new requests is lifted on every way out. Removal of local content takes the folders and
 * live state first, then the remembered approvals, then the index entry.
 */
#include "chat/session_deletion.hpp"

#include <fmt/core.h>

#include "chat/requests/chat_requests.hpp"
#include "chat/requests/running_requests.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/connections/mcp_session_connections.hpp"
#include "runtime/held_session_index.hpp"
#include "runtime/session_commands.hpp"
#include "runtime/session_folders.hpp"
#include "runtime/session_index.hpp"
#include "runtime/upward_slots.hpp"

namespace ostrel::chat {

namespace {

using namespace std::chrono_literals;

// While it lives, no request of the session is admitted.
class SessionDeletionHold {
 public:
  // The list of running requests comes from the same call that begins the hold, and it is not
  // refreshed afterwards.
  SessionDeletionHold(ChatManager& manager, std::string_view session_id)
      : manager_(manager), session_id_(session_id), running_(begin_session_deletion(manager, session_id)) {}
  // Runs on failures too, so a session whose delete timed out admits requests again.
  ~SessionDeletionHold() { end_session_deletion(manager_, session_id_); }
  SessionDeletionHold(const SessionDeletionHold&) = delete;
  SessionDeletionHold& operator=(const SessionDeletionHold&) = delete;

  // The session's requests that ran when the hold began.
  const std::vector<std::string>& running() const { return running_; }

 private:
  ChatManager& manager_;
  // An own copy, so that the destructor does not depend on the caller's view still being valid.
  std::string session_id_;
  std::vector<std::string> running_;
};

// Stops what the session started: its running request (awaited), then its
// background commands, then its MCP connections.
std::expected<void, std::string> stop_session_work(ChatManager& manager, const SessionDeletionHold& hold,
                                                   std::string_view session_id) {
  if (!hold.running().empty()) {
    // All requests are told to stop before any is awaited, so they wind down together and share
    // one deadline.
    for (const auto& request_id : hold.running()) stop_chat_impl(manager, request_id);
    // Read once, so the deadline and the seconds named in the error agree.
    const auto wait = session_turn_stop_wait();
    if (!wait_until_released(manager, hold.running(), std::chrono::steady_clock::now() + wait)) {
      return std::unexpected(fmt::format(
          "SESSION_STOP_TIMEOUT: the session's running request did not end within {:g} s of its stop; nothing was "
          "deleted",
          std::chrono::duration<double>(wait).count()));
    }
  }
  // Comes after the wait because a turn that is still running could start further commands.
  if (auto stopped = runtime::stop_exec_processes_for_session(std::string(session_id)); !stopped) {
    return std::unexpected(stopped.error());
  }
  mcp::close_mcp_session_connections(session_id);
  return {};
}

// Calls remove only when the id is valid and the work has stopped; otherwise the error is passed
// on and remove is never called. The hold is a local object, so it is released only after remove
// has returned.
template <typename Delete>
std::expected<std::vector<std::string>, std::string> delete_after_stopping(ChatManager& manager,
                                                                           std::string_view session_id,
                                                                           Delete remove) {
  if (auto ok = runtime::validate_session_id(session_id); !ok) return std::unexpected(ok.error());
  SessionDeletionHold hold(manager, session_id);
  if (auto stopped = stop_session_work(manager, hold, session_id); !stopped) return std::unexpected(stopped.error());
  return remove();
}

}  // namespace

std::chrono::milliseconds session_turn_stop_wait() { return infra::slow_constant(30s); }

std::expected<std::vector<std::string>, std::string> delete_session_local_content_impl(const ChatManager& manager,
                                                                                       std::string_view session_id) {
  // Declared first and therefore destroyed last, so it spans the folder removal as well as the
  // index change.
  runtime::SessionIndexChangeComing index_change;
  auto removed = runtime::delete_session_folders_and_state(*manager.sessions, session_id);
  // A failure here leaves the approvals and the index entry untouched.
  if (!removed) return removed;
  {
    // Remembered approvals are keyed by the trimmed id.
    std::lock_guard lock(manager.session_approvals->mutex);
    manager.session_approvals->value.erase(std::string(infra::trim_whitespace(session_id)));
  }
  // The last step, outside the approvals lock. An error from it is reported when the folders and
  // approvals are already gone, so a failed answer does not mean that nothing was removed.
  if (auto index = runtime::remove_session_index_entry(session_id); !index) return std::unexpected(index.error());
  return removed;
}

std::expected<std::vector<std::string>, std::string> delete_chat_session_command(ChatManager& manager,
                                                                                 std::string_view session_id) {
  // The lambda may capture by reference because it is called before this function returns.
  return delete_after_stopping(manager, session_id,
                               [&] { return runtime::delete_chat_session_impl(*manager.sessions, session_id); });
}

std::expected<std::vector<std::string>, std::string> delete_session_local_content_command(
    ChatManager& manager, std::string_view session_id) {
  return delete_after_stopping(manager, session_id,
                               [&] { return delete_session_local_content_impl(manager, session_id); });
}

}  // namespace ostrel::chat
