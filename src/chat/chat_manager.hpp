#pragma once
// The one handle the chat code names: the session store plus the chat state,
// each part reference-counted behind its own lock. Copying a manager copies
// the references, so every copy sees the same data.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "app/ask_result.hpp"
#include "app/chat_events.hpp"
#include "app/chat_request.hpp"
#include "chat/evidence/after_turn_tasks.hpp"
#include "chat/requests/response_channel.hpp"
#include "chat/session_title_service.hpp"
#include "runtime/session_store.hpp"

namespace ostrel::chat {

template <typename T>
struct Locked {
  std::mutex mutex;
  T value;
};

// Session id (trimmed) -> approval keys the user chose to remember.
using SessionApprovals = std::map<std::string, std::set<std::string>>;

// Exchange key ("<request id>::<tool call id>") -> the open question's or
// approval's sending end, and the payload that was emitted for it.
using PendingAsks = std::map<std::string, ResponseSender<app::AskResult>>;
using PendingAskPayloads = std::map<std::string, app::AskEventPayload>;
using PendingApprovals = std::map<std::string, ResponseSender<bool>>;
using PendingApprovalPayloads = std::map<std::string, app::ApprovalEventPayload>;

struct ScheduledRunIds {
  std::string task_id;
  std::string run_id;
};

// The facts of every running request. A request runs exactly while
// `session_by_request` holds it; the other maps hold running requests only.
struct RunningRegistry {
  std::map<std::string, std::string> session_by_request;
  std::map<std::string, std::string> request_by_session;
  std::map<std::string, ScheduledRunIds> scheduled_run_by_request;
  std::map<std::string, std::uint64_t> started_at_by_request;  // epoch milliseconds
  // Only modes other than default_permissions are kept.
  std::map<std::string, app::ChatPermissionMode> permission_mode_by_request;
  std::map<std::string, std::string> user_context_by_request;
  // The progress items the request has sent so far, in order, for a window
  // that attaches again mid-answer.
  std::map<std::string, std::vector<app::IpcJson>> progress_by_request;
  // Requests whose first model step has ended (answered, called tools or failed).
  std::set<std::string> first_step_ended;
  // Sessions (trimmed ids) being deleted: none of their requests is admitted meanwhile.
  std::set<std::string> sessions_being_deleted;
};

// The registry, and the signal of each request leaving it.
struct LockedRunningRegistry : Locked<RunningRegistry> {
  std::condition_variable released;
};

struct ChatManager {
  std::shared_ptr<runtime::SessionStore> sessions = std::make_shared<runtime::SessionStore>();
  std::shared_ptr<Locked<PendingAsks>> pending_asks = std::make_shared<Locked<PendingAsks>>();
  std::shared_ptr<Locked<PendingAskPayloads>> pending_ask_payloads = std::make_shared<Locked<PendingAskPayloads>>();
  std::shared_ptr<Locked<PendingApprovals>> pending_approvals = std::make_shared<Locked<PendingApprovals>>();
  std::shared_ptr<Locked<PendingApprovalPayloads>> pending_approval_payloads =
      std::make_shared<Locked<PendingApprovalPayloads>>();
  // The remembered approvals.
  std::shared_ptr<Locked<SessionApprovals>> session_approvals = std::make_shared<Locked<SessionApprovals>>();
  // Request ids a stop was asked for, running or not; cleared by the release.
  std::shared_ptr<Locked<std::set<std::string>>> cancelled_requests = std::make_shared<Locked<std::set<std::string>>>();
  // Request id -> the source of the request's cancellation token.
  std::shared_ptr<Locked<std::map<std::string, std::stop_source>>> cancel_tokens =
      std::make_shared<Locked<std::map<std::string, std::stop_source>>>();
  std::shared_ptr<LockedRunningRegistry> running_registry = std::make_shared<LockedRunningRegistry>();
  std::shared_ptr<SessionTitleServiceSlot> session_title_service = std::make_shared<SessionTitleServiceSlot>();
  // The after-turn updates still running; the last copy of the manager stops and joins them.
  std::shared_ptr<AfterTurnTasks> after_turn_tasks = std::make_shared<AfterTurnTasks>();

  // Drops the cached session-title service, so the next title is made with a
  // service built from the settings as they are then.
  void clear_session_title_llm_service() const {
    std::lock_guard lock(session_title_service->mutex);
    session_title_service->cached.reset();
  }
};

}  // namespace ostrel::chat
