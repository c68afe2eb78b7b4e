#pragma once
// The chat side's shared state: a fixed set of parts, each a reference-counted
// object behind its own lock (the HTTP client has none). Copying a manager
// copies the references, so every copy sees the same data.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "runtime/session_state.hpp"

namespace ostrel::runtime {

template <typename T>
struct Locked {
  std::mutex mutex;
  T value;
};

using SessionMap = std::map<std::string, SessionState>;

// Holders for parts whose contents the chat request lifecycle, the approval
// gate and the LLM service define; they stay empty until those are built.
struct PendingAsks {};
struct PendingAskPayloads {};
struct PendingApprovals {};
struct PendingApprovalPayloads {};
struct CancellationTokens {};
struct RunningRegistry {};
struct HttpClientSlot {};
struct SessionTitleServiceSlot {};

struct ChatManager {
  // Session id (exactly as given) -> live state.
  std::shared_ptr<Locked<SessionMap>> sessions = std::make_shared<Locked<SessionMap>>();
  std::shared_ptr<Locked<PendingAsks>> pending_asks = std::make_shared<Locked<PendingAsks>>();
  std::shared_ptr<Locked<PendingAskPayloads>> pending_ask_payloads =
      std::make_shared<Locked<PendingAskPayloads>>();
  std::shared_ptr<Locked<PendingApprovals>> pending_approvals =
      std::make_shared<Locked<PendingApprovals>>();
  std::shared_ptr<Locked<PendingApprovalPayloads>> pending_approval_payloads =
      std::make_shared<Locked<PendingApprovalPayloads>>();
  // Session id (trimmed) -> approval keys the user chose to remember.
  std::shared_ptr<Locked<std::map<std::string, std::set<std::string>>>> session_approvals =
      std::make_shared<Locked<std::map<std::string, std::set<std::string>>>>();
  // Ids of the requests the user stopped.
  std::shared_ptr<Locked<std::set<std::string>>> cancelled_requests =
      std::make_shared<Locked<std::set<std::string>>>();
  std::shared_ptr<Locked<CancellationTokens>> cancellation_tokens =
      std::make_shared<Locked<CancellationTokens>>();
  std::shared_ptr<Locked<RunningRegistry>> running = std::make_shared<Locked<RunningRegistry>>();
  std::shared_ptr<HttpClientSlot> http_client = std::make_shared<HttpClientSlot>();
  std::shared_ptr<Locked<SessionTitleServiceSlot>> session_title_service =
      std::make_shared<Locked<SessionTitleServiceSlot>>();

  // Drops the cached session-title service, so the next title is made with a
  // service built from the settings as they are then.
  void clear_session_title_llm_service() const {
    std::lock_guard lock(session_title_service->mutex);
    session_title_service->value = SessionTitleServiceSlot{};
  }
};

}  // namespace ostrel::runtime
