/*
 * Admits a chat request, runs it on its own thread, and lets other threads stop or list it through
 * state shared in the manager. Starting registers the request first, which yields the stop token,
 * and then moves everything the turn needs into a worker job. Stopping records the id and fires
 * the stop source stored under it, as does application shutdown. Listing joins the registry with
 * the open questions and approvals by request id.
 */
#include "chat/requests/chat_requests.hpp"

#include <optional>

#include <utility>

#include "chat/requests/running_requests.hpp"
#include "infra/clock.hpp"
#include "infra/concurrency/background_thread.hpp"
#include "infra/hashing.hpp"
#include "infra/heap_memory.hpp"
#include "infra/log/log.hpp"
#include "runtime/session_folders.hpp"

namespace ostrel::chat {

std::expected<std::string, std::string> start_chat_impl(ChatApp app, ChatManager& manager, app::ChatRequest request,
                                                        ChatTurnRunner turn) {
  const std::string request_id = request.request_id.value_or(infra::uuid_v4());
  // With neither id given, both become the same fresh UUID; with only session "s1" given, the
  // request gets a UUID and still runs in "s1".
  const std::string session_id = request.session_id.value_or(request_id);
  // The id names the session's folder; one that cannot is refused before anything runs.
  if (auto named = runtime::validate_session_id(session_id); !named) return std::unexpected(named.error());
  std::optional<ScheduledRunIds> scheduled_run;
  if (request.execution_context) {
    const auto& run = std::get<app::ScheduledRunExecutionContext>(request.execution_context->context);
    scheduled_run = ScheduledRunIds{run.task_id, run.run_id};
  }
  // Read here because the request is moved into the job below.
  auto user_context = latest_user_context_from_messages(request.messages);

  auto token = register_running_request(manager, request_id, session_id, std::move(scheduled_run));
  if (!token) return std::unexpected(token.error());
  // Stored only after registration succeeded, so a refused request leaves no mode or user context
  // behind.
  remember_request_permission_mode(manager, request_id, request.permission_mode);
  if (user_context) remember_request_user_context(manager, request_id, std::move(*user_context));
  infra::log_event("INFO", "chat.start",
                   infra::Json{{"request_id", request_id},
                               {"session_id_hash", infra::hash_identifier(session_id)},
                               {"step", 0},
                               {"tool_calls", 0},
                               {"status", "registered"}});

  // From here on `request` is moved from; the ids are copied into the job, so the locals stay
  // usable for the failure path and the return value.
  ChatWorkerJob job{app,
                    manager,
                    std::move(request),
                    request_id,
                    session_id,
                    *token,
                    std::chrono::steady_clock::now(),
                    std::move(turn),
                    std::make_shared<StreamedAnswerKeeper>(request_id, session_id)};
  auto started = infra::BackgroundThread::start(
      "chat worker " + request_id, [job = std::move(job)](std::stop_token shutdown) mutable {
        // Leaving the application stops the request like a stop_chat would,
        // and what it streamed stays kept for the next start.
        std::stop_callback stop_on_shutdown(
            shutdown, [manager = job.manager, id = job.request_id, answer = job.streamed_answer]() mutable {
              // Marked before the stop goes out, because the stop may end the turn at once. The
              // callback holds its own copies, as `job` is moved into the worker while the
              // callback is still registered.
              answer->keep_through_exit();
              stop_chat_impl(manager, id);
            });
        run_chat_worker(std::move(job));
        // The turn's memory is free by now; without this it stays resident in
        // this thread's malloc arena.
        infra::trim_heap();
      });
  // No worker exists to release the request, so the registration is undone here.
  if (!started) {
    release_running_request(manager, request_id, session_id);
    return std::unexpected("Cannot start the chat worker: " + started.error());
  }
  return request_id;
}

void stop_chat_impl(ChatManager& manager, std::string_view request_id) {
  const std::string id(request_id);
  {
    // Recorded before the token lookup, so an id without a token still counts as stopped.
    std::lock_guard lock(manager.cancelled_requests->mutex);
    manager.cancelled_requests->value.insert(id);
  }
  // The stop runs its callbacks (waking transfers and tool workers) outside the lock.
  std::optional<std::stop_source> source;
  {
    std::lock_guard lock(manager.cancel_tokens->mutex);
    // The copied source shares its stop state with the stored one, so it still works if the entry
    // is erased once the lock is gone.
    if (auto it = manager.cancel_tokens->value.find(id); it != manager.cancel_tokens->value.end()) source = it->second;
  }
  if (source) source->request_stop();
}

std::vector<app::RunningRequestSnapshot> get_running_requests_impl(ChatManager& manager) {
  // All three locks are held to the end, so the ids and their open prompts belong to one moment.
  // Code that nests these locks must keep this order to avoid a deadlock.
  std::lock_guard registry_lock(manager.running_registry->mutex);
  std::lock_guard asks_lock(manager.pending_ask_payloads->mutex);
  std::lock_guard approvals_lock(manager.pending_approval_payloads->mutex);
  const auto& registry = manager.running_registry->value;
  std::vector<app::RunningRequestSnapshot> snapshots;
  for (const auto& [request_id, session_id] : registry.session_by_request) {
    // The current time stands in when the registry has no start time for the request.
    app::RunningRequestSnapshot snapshot{request_id, session_id, infra::now_unix_millis(), {}, {}};
    if (auto it = registry.started_at_by_request.find(request_id); it != registry.started_at_by_request.end())
      snapshot.started_at = it->second;
    // Matched by the payload's request id, not the map key; the first match wins, so a snapshot
    // carries at most one question.
    for (const auto& [key, payload] : manager.pending_ask_payloads->value)
      if (payload.request_id == request_id) {
        snapshot.pending_ask = payload;
        break;
      }
    for (const auto& [key, payload] : manager.pending_approval_payloads->value)
      if (payload.request_id == request_id) {
        snapshot.pending_approval = payload;
        break;
      }
    snapshots.push_back(std::move(snapshot));
  }
  return snapshots;
}

}  // namespace ostrel::chat
