#pragma once
// The approval gate of tools that change the user's machine or the
// application. It settles each request for approval in a fixed order: the
// full_access mode approves; in auto_review the local-action review may
// approve, deny or pass the question on; a choice remembered for the session
// approves; else the user is asked ("chat:approval_required") and the gate
// waits for `submit_approval_response`. A verified scheduled run follows the
// same order, but what would need a person is refused at once. Every settled
// approval is reported as a "chat:progress" item.
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/chat_events.hpp"
#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "infra/text/json.hpp"

namespace ostrel::chat {

inline constexpr std::string_view unattended_approval_error =
    "needs approval; nobody can give it during an unattended scheduled run";

struct ApprovalRequest {
  std::string_view request_id;
  std::string_view tool_call_id;
  std::string_view tool_name;
  std::string_view question;
  infra::Json proposal;
  std::optional<app::ApprovalRememberOption> remember_option;
};

// True when approved, false when denied, or the error text.
std::expected<bool, std::string> request_approval_response(ChatApp& app, ChatManager& manager,
                                                           ApprovalRequest request);
// Asked of the person in every mode: neither the full-access mode, the
// review nor a remembered approval stands in for them.
std::expected<bool, std::string> request_person_approval_response(ChatApp& app, ChatManager& manager,
                                                                  ApprovalRequest request);
// With `allow_auto_review` false the auto_review mode behaves like
// default_permissions (the tools' manual-approval variant).
std::expected<bool, std::string> request_approval_response_internal(ChatApp& app, ChatManager& manager,
                                                                    ApprovalRequest request, bool allow_auto_review);

struct ApprovalResolution {
  bool approved = false;
  bool auto_approved = false;
  std::optional<std::string> source;
  std::string status;  // "completed", "failed" or "stopped"
  std::optional<std::string> error;
};

// One "approval_resolved" progress item; tools that settle an approval
// themselves report through it.
void emit_approval_resolution_progress(ChatApp& app, std::string_view request_id, std::string_view tool_call_id,
                                       std::string_view tool_name, const infra::Json& proposal,
                                       const ApprovalResolution& resolution);
// A resolved item for an approval that ended in an error: "stopped" for
// "Approval cancelled" and "E_REQUEST_CANCELLED", else "failed".
void emit_approval_failed_progress(ChatApp& app, std::string_view request_id, std::string_view tool_call_id,
                                   std::string_view tool_name, const infra::Json& proposal, std::string_view error);

// The approvals a request asked for and has not seen resolved, followed from
// the request's progress items as they go to the window. A tool abandoned by
// a stop may wake from its wait after the turn stopped listening to it; the
// request's end resolves what is still open, so every approval the window
// showed gets its one resolved item.
class OpenApprovals {
 public:
  // Notes an "approval_required" item and forgets the one an
  // "approval_resolved" item names; any other item changes nothing.
  void follow(const infra::IpcJson& progress);
  // Reports each approval still open as ended with `error` (a stopped item
  // for "E_REQUEST_CANCELLED" and "Approval cancelled"), then forgets them.
  void resolve_all(ChatApp& app, std::string_view request_id, std::string_view error);

 private:
  struct Asked {
    std::string tool_name;
    infra::Json proposal;
  };
  std::mutex mutex_;
  std::map<std::string, Asked> open_;  // by tool call id
};

// The proposal's trimmed "action", else the trimmed tool name, else "tool".
std::string guardrail_action_for_approval(std::string_view tool_name, const infra::Json& proposal);

struct ApprovalRememberTarget {
  std::string session_id;
  std::vector<std::string> keys;  // zero or one
};

// None unless the user approved and asked to remember.
std::expected<std::optional<ApprovalRememberTarget>, std::string> resolve_pending_approval_remember_target(
    ChatManager& manager, std::string_view request_id, bool approved, bool remember_for_session,
    const std::optional<app::ApprovalEventPayload>& pending);

std::expected<void, std::string> submit_approval_response_impl(ChatManager& manager,
                                                               const std::optional<std::string>& request_id,
                                                               std::string_view tool_call_id, bool approved,
                                                               bool remember_for_session);

// The session's remembered approval keys (both texts trimmed; an empty one
// records nothing and is never remembered). Memory only.
void remember_session_approval(ChatManager& manager, std::string_view session_id, std::string_view key);
bool session_has_remembered_approval(ChatManager& manager, std::string_view session_id, std::string_view key);

}  // namespace ostrel::chat
