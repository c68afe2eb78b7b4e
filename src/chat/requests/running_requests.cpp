/*
 * Admits chat requests, answers lookups about them while they run and clears their traces at the
 * end. Registration fills the registry and the token map; the remember functions add facts under
 * the registry lock, and the lookups hand out copies, so callers get no references into shared
 * state. Locks nest in one order here, registry, then tokens, then stop marks; release takes them
 * one after another instead. Release also removes open questions and approvals by request id and
 * wakes their waiters by destroying the senders. For a deletion, begin marks the session and lists
 * its requests, wait_until_released can wait for them, and end lifts the mark.
 */
#include "chat/requests/running_requests.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "infra/clock.hpp"
#include "infra/config/settings.hpp"
#include "infra/log/log.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {

namespace {

// Takes out every entry whose key begins with "<request id>::", or whose
// payload names the request; answers how many went. The removed values are
// handed back so they are destroyed (senders closed) after the lock is gone.
template <class Map>
std::size_t take_entries_with_key_prefix(Locked<Map>& part, const std::string& prefix, Map& removed) {
  // The map is ordered, so the matching keys stand together from lower_bound on and the first key
  // without the prefix ends the scan. The separator keeps ids apart: for prefix "r1::" the key
  // "r1::t7" matches, while "r10::t1" sorts before it and is skipped.
  std::lock_guard lock(part.mutex);
  std::size_t count = 0;
  for (auto it = part.value.lower_bound(prefix); it != part.value.end() && it->first.starts_with(prefix);) {
    auto node = part.value.extract(it++);
    removed.insert(std::move(node));
    ++count;
  }
  return count;
}

template <class Map>
std::size_t erase_payloads_of_request(Locked<Map>& part, const std::string& request_id) {
  std::lock_guard lock(part.mutex);
  return std::erase_if(part.value, [&](const auto& entry) { return entry.second.request_id == request_id; });
}

}  // namespace

std::expected<std::stop_token, std::string> register_running_request(ChatManager& manager, std::string_view request_id,
                                                                     std::string_view session_id,
                                                                     std::optional<ScheduledRunIds> scheduled_run) {
  // Trimming serves only this test; the id is stored as given, so later lookups must use the same
  // spelling, blanks included.
  if (infra::trim_whitespace(request_id).empty()) return std::unexpected(std::string("request_id must not be empty"));
  const std::string request(request_id);
  const std::string session(session_id);

  // Held to the return, so the checks and the inserts are one step: two callers racing for the
  // last slot or the same session cannot both get in.
  std::lock_guard registry_lock(manager.running_registry->mutex);
  auto& registry = manager.running_registry->value;
  if (registry.request_by_session.contains(session) ||
      registry.sessions_being_deleted.contains(std::string(infra::trim_whitespace(session))))
    return std::unexpected(std::string(session_busy_error));
  if (registry.session_by_request.contains(request))
    return std::unexpected(fmt::format("E_REQUEST_ID_IN_USE: request '{}' is already running", request));
  // With a limit of 3, a request arriving while 2 run is admitted (2 < 3) and one arriving while 3
  // run is refused.
  const std::size_t limit = infra::max_concurrent_tasks(default_max_concurrent_tasks);
  if (registry.session_by_request.size() >= limit) return std::unexpected(std::string(global_limit_error));

  registry.session_by_request[request] = session;
  registry.request_by_session[session] = request;
  registry.started_at_by_request[request] = infra::now_unix_millis();
  if (scheduled_run) registry.scheduled_run_by_request[request] = std::move(*scheduled_run);

  // The token is stored while the registry is still held, and under the token
  // lock the stop marks are read: a stop either finds the token or left its
  // mark before we looked.
  std::stop_source source;
  {
    std::lock_guard tokens_lock(manager.cancel_tokens->mutex);
    bool stopped_early = false;
    {
      std::lock_guard cancelled_lock(manager.cancelled_requests->mutex);
      stopped_early = manager.cancelled_requests->value.contains(request);
    }
    // An early stop does not refuse the request: registration succeeds and the caller receives a
    // token that is already stopped.
    if (stopped_early) source.request_stop();
    // The stored copy shares its stop state with `source`, so a stop requested through the map
    // reaches the token returned below.
    manager.cancel_tokens->value.insert_or_assign(request, source);
  }
  return source.get_token();
}

void release_running_request(ChatManager& manager, std::string_view request_id, std::string_view session_id) {
  const std::string request(request_id);
  {
    std::lock_guard lock(manager.running_registry->mutex);
    auto& registry = manager.running_registry->value;
    registry.session_by_request.erase(request);
    registry.scheduled_run_by_request.erase(request);
    registry.started_at_by_request.erase(request);
    registry.permission_mode_by_request.erase(request);
    registry.user_context_by_request.erase(request);
    registry.progress_by_request.erase(request);
    registry.first_step_ended.erase(request);
    // Another request may own the session's entry, and erasing that one would let a second request
    // into a busy session.
    if (auto it = registry.request_by_session.find(std::string(session_id));
        it != registry.request_by_session.end() && it->second == request)
      registry.request_by_session.erase(it);
  }
  // Waiters look only at the running map, so wait_until_released may return before the stop mark,
  // token and open questions below are cleared.
  manager.running_registry->released.notify_all();
  {
    // A mark left behind would cancel a later request with the same id as soon as it registered.
    std::lock_guard lock(manager.cancelled_requests->mutex);
    manager.cancelled_requests->value.erase(request);
  }
  {
    std::lock_guard lock(manager.cancel_tokens->mutex);
    manager.cancel_tokens->value.erase(request);
  }
  if (infra::trim_whitespace(request).empty()) return;

  const std::string prefix = request + "::";
  // Declared out here so they outlive the helpers' locks. Their senders close when the function
  // returns, and a waiting question then ends with "Ask cancelled".
  PendingAsks closed_asks;
  PendingApprovals closed_approvals;
  // Sender and payload are counted separately: one open question with both entries gives 1 + 1 =
  // 2.
  const std::size_t cleared_asks = take_entries_with_key_prefix(*manager.pending_asks, prefix, closed_asks) +
                                   erase_payloads_of_request(*manager.pending_ask_payloads, request);
  const std::size_t cleared_approvals =
      take_entries_with_key_prefix(*manager.pending_approvals, prefix, closed_approvals) +
      erase_payloads_of_request(*manager.pending_approval_payloads, request);
  if (cleared_asks > 0 || cleared_approvals > 0)
    infra::log_event("INFO", "chat.pending_interactions.cleanup",
                     infra::Json{{"request_id", request},
                                 {"cleared_asks", cleared_asks},
                                 {"cleared_approvals", cleared_approvals}});
}

// Marking and listing share one lock, so a request of this session is either in the returned list
// or refused at registration; none slips between. Stored session ids are untrimmed, so each is
// trimmed for the comparison.
std::vector<std::string> begin_session_deletion(ChatManager& manager, std::string_view session_id) {
  const std::string session(infra::trim_whitespace(session_id));
  std::lock_guard lock(manager.running_registry->mutex);
  auto& registry = manager.running_registry->value;
  registry.sessions_being_deleted.insert(session);
  std::vector<std::string> requests;
  for (const auto& [request, its_session] : registry.session_by_request)
    if (infra::trim_whitespace(its_session) == session) requests.push_back(request);
  return requests;
}

void end_session_deletion(ChatManager& manager, std::string_view session_id) {
  std::lock_guard lock(manager.running_registry->mutex);
  manager.running_registry->value.sessions_being_deleted.erase(std::string(infra::trim_whitespace(session_id)));
}

// The wait gives up the registry lock while it sleeps, which lets release_running_request get in.
// The condition is tested before sleeping, so an empty list returns true at once, and it goes by
// id alone.
bool wait_until_released(ChatManager& manager, const std::vector<std::string>& request_ids,
                         std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(manager.running_registry->mutex);
  const auto& running = manager.running_registry->value.session_by_request;
  return manager.running_registry->released.wait_until(lock, deadline, [&] {
    return std::ranges::none_of(request_ids, [&](const std::string& id) { return running.contains(id); });
  });
}

void remember_request_permission_mode(ChatManager& manager, std::string_view request_id, app::ChatPermissionMode mode) {
  if (mode == app::ChatPermissionMode::default_permissions) return;
  std::lock_guard lock(manager.running_registry->mutex);
  manager.running_registry->value.permission_mode_by_request[std::string(request_id)] = mode;
}

void remember_request_user_context(ChatManager& manager, std::string_view request_id, std::string text) {
  std::lock_guard lock(manager.running_registry->mutex);
  manager.running_registry->value.user_context_by_request[std::string(request_id)] = std::move(text);
}

void remember_request_progress(ChatManager& manager, std::string_view request_id, app::IpcJson progress) {
  std::lock_guard lock(manager.running_registry->mutex);
  auto& registry = manager.running_registry->value;
  const std::string request(request_id);
  // A late item arriving after release would otherwise create a fresh entry, and a later request
  // with the same id would show it as its own.
  if (!registry.session_by_request.contains(request)) return;
  registry.progress_by_request[request].push_back(std::move(progress));
}

std::vector<app::IpcJson> running_request_progress(ChatManager& manager, std::string_view request_id) {
  std::lock_guard lock(manager.running_registry->mutex);
  const auto& progress = manager.running_registry->value.progress_by_request;
  auto it = progress.find(std::string(request_id));
  return it == progress.end() ? std::vector<app::IpcJson>{} : it->second;
}

void remember_first_model_step_ended(ChatManager& manager, std::string_view request_id) {
  std::lock_guard lock(manager.running_registry->mutex);
  auto& registry = manager.running_registry->value;
  const std::string request(request_id);
  if (registry.session_by_request.contains(request)) registry.first_step_ended.insert(request);
}

bool session_awaits_first_answer(const ChatManager& manager, std::string_view session_id) {
  std::lock_guard lock(manager.running_registry->mutex);
  const auto& registry = manager.running_registry->value;
  // Only the session id exactly as registered is found; nothing is trimmed here. An idle session
  // gives false.
  auto it = registry.request_by_session.find(std::string(session_id));
  return it != registry.request_by_session.end() && !registry.first_step_ended.contains(it->second);
}

std::optional<std::stop_token> request_cancel_token(ChatManager& manager, std::string_view request_id) {
  std::lock_guard lock(manager.cancel_tokens->mutex);
  auto it = manager.cancel_tokens->value.find(std::string(request_id));
  if (it == manager.cancel_tokens->value.end()) return std::nullopt;
  return it->second.get_token();
}

namespace {

// The member pointer picks which registry map to search, so one function serves the lookups below.
// The value is copied while the lock is held and stays usable after release.
template <class Value>
std::optional<Value> registry_lookup(ChatManager& manager, std::map<std::string, Value> RunningRegistry::*map,
                                     std::string_view request_id) {
  std::lock_guard lock(manager.running_registry->mutex);
  const auto& values = manager.running_registry->value.*map;
  auto it = values.find(std::string(request_id));
  if (it == values.end()) return std::nullopt;
  return it->second;
}

}  // namespace

app::ChatPermissionMode permission_mode_for_request(ChatManager& manager, std::string_view request_id) {
  return registry_lookup(manager, &RunningRegistry::permission_mode_by_request, request_id)
      .value_or(app::ChatPermissionMode::default_permissions);
}

std::optional<std::string> user_context_for_request(ChatManager& manager, std::string_view request_id) {
  return registry_lookup(manager, &RunningRegistry::user_context_by_request, request_id);
}

std::optional<std::string> active_session_id_for_request(ChatManager& manager, std::string_view request_id) {
  return registry_lookup(manager, &RunningRegistry::session_by_request, request_id);
}

std::optional<ScheduledRunIds> scheduled_run_for_request(ChatManager& manager, std::string_view request_id) {
  return registry_lookup(manager, &RunningRegistry::scheduled_run_by_request, request_id);
}

std::optional<std::string> latest_user_context_from_messages(const std::vector<app::ChatMessageInput>& messages) {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    // Roles match after trimming and without regard to case, so " User " counts.
    if (!infra::equals_ignore_ascii_case(infra::trim_whitespace(it->role), "user")) continue;
    const auto content = infra::trim_whitespace(it->content);
    if (content.empty()) return std::nullopt;
    return infra::truncate_chars(content, 1600);
  }
  return std::nullopt;
}

}  // namespace ostrel::chat
