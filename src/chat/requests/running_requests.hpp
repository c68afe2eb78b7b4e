#pragma once
// Admission, lookups and release of running chat requests. A request is
// admitted only when its session runs nothing else and fewer requests than
// the concurrent-task limit run; it then owns a cancellation token until the
// chat worker releases it.
#include <chrono>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/chat_request.hpp"
#include "chat/chat_manager.hpp"

namespace ostrel::chat {

inline constexpr std::string_view session_busy_error = "E_SESSION_BUSY";
inline constexpr std::string_view global_limit_error = "E_GLOBAL_LIMIT";
inline constexpr std::size_t default_max_concurrent_tasks = 3;

// Stores the request and makes its token in one step, so a stop can never
// fall between them; a stop asked for this id before it was admitted cancels
// the new token at once. Refuses "E_SESSION_BUSY" (checked first), an id that
// is already running, "E_GLOBAL_LIMIT", and an id that is empty after trimming.
std::expected<std::stop_token, std::string> register_running_request(ChatManager& manager, std::string_view request_id,
                                                                     std::string_view session_id,
                                                                     std::optional<ScheduledRunIds> scheduled_run);

// Forgets the request everywhere: its registry entries (the session's only
// while it still names this request), its stop mark, its token (not
// cancelled) and its open questions and approvals, whose waiters wake.
void release_running_request(ChatManager& manager, std::string_view request_id, std::string_view session_id);

// Marks the session (its id trimmed) as being deleted, so that no request of
// it is admitted ("E_SESSION_BUSY") until end_session_deletion; answers the
// requests of the session running now.
std::vector<std::string> begin_session_deletion(ChatManager& manager, std::string_view session_id);
void end_session_deletion(ChatManager& manager, std::string_view session_id);

// Waits until none of the requests runs; false when one still does at the deadline.
bool wait_until_released(ChatManager& manager, const std::vector<std::string>& request_ids,
                         std::chrono::steady_clock::time_point deadline);

// Stores the facts start_chat learns after admission.
void remember_request_permission_mode(ChatManager& manager, std::string_view request_id, app::ChatPermissionMode mode);
void remember_request_user_context(ChatManager& manager, std::string_view request_id, std::string text);

// Keeps a progress item the running request sent; nothing for a request that
// is not running.
void remember_request_progress(ChatManager& manager, std::string_view request_id, app::IpcJson progress);

// The progress items the running request has sent so far, oldest first; none
// for a request that is not running.
std::vector<app::IpcJson> running_request_progress(ChatManager& manager, std::string_view request_id);

// Notes that the running request's first model step has ended.
void remember_first_model_step_ended(ChatManager& manager, std::string_view request_id);
// True while a request of the session runs and its first model step has not
// ended: a side call made now would stand before the answer on a server that
// answers one request at a time.
bool session_awaits_first_answer(const ChatManager& manager, std::string_view session_id);

// Lookups of a running request; an unknown request gives none (or the
// default mode).
std::optional<std::stop_token> request_cancel_token(ChatManager& manager, std::string_view request_id);
app::ChatPermissionMode permission_mode_for_request(ChatManager& manager, std::string_view request_id);
std::optional<std::string> user_context_for_request(ChatManager& manager, std::string_view request_id);
std::optional<std::string> active_session_id_for_request(ChatManager& manager, std::string_view request_id);
std::optional<ScheduledRunIds> scheduled_run_for_request(ChatManager& manager, std::string_view request_id);

// The latest user message's trimmed text, cut to 1600 characters; none when
// that message is blank (older ones are not consulted) or there is none.
std::optional<std::string> latest_user_context_from_messages(const std::vector<app::ChatMessageInput>& messages);

}  // namespace ostrel::chat
