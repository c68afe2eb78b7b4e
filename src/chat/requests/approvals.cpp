/*
 * Decides whether a tool call may go ahead and reports the outcome as progress items. A request
 * passes the stop and context checks, the permission mode, an optional automatic review and the
 * session's remembered approvals before ask_user puts it to a person. ask_user then waits on a
 * channel whose sender is stored in the manager, and submit_approval_response_impl takes that
 * sender out and sends the answer. Pending senders, their payloads and remembered approvals are
 * locked separately, and no function here holds two of these locks at once. OpenApprovals follows
 * the progress items so that approvals left open can be closed with an error.
 */
#include "chat/requests/approvals.hpp"

#include <fmt/core.h>

#include "chat/requests/execution_context.hpp"
#include "chat/requests/response_channel.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/requests/user_questions.hpp"
#include "chat/approvals/local_action_review.hpp"
#include "infra/clock.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {

namespace {

using infra::Json;

// Sets the approval's progress item apart from the tool call's own: call "c7" is reported as
// "approval::c7". OpenApprovals::follow strips the same prefix, so both sides must use this
// constant.
constexpr std::string_view approval_item_prefix = "approval::";

app::StepProgress approval_item(std::string_view type, std::string_view tool_call_id) {
  app::StepProgress item;
  item.type = std::string(type);
  item.tool_name = "approval";
  item.tool_call_id = std::string(approval_item_prefix) + std::string(tool_call_id);
  item.timestamp = infra::now_unix_millis();
  return item;
}

void emit_progress(ChatApp& app, std::string_view request_id, app::StepProgress item) {
  app.events.emit(app::chat_progress_event,
                  app::to_payload(app::ProgressEvent{std::string(request_id), std::move(item)}));
}

void emit_approval_requested_progress(ChatApp& app, const ApprovalRequest& request) {
  auto item = approval_item("approval_required", request.tool_call_id);
  item.args = infra::IpcJson(
      Json{{"tool_name", request.tool_name}, {"question", request.question}, {"proposal", request.proposal}});
  emit_progress(app, request.request_id, std::move(item));
}

bool auto_approved(ChatApp& app, const ApprovalRequest& request, std::string source) {
  emit_approval_resolution_progress(app, request.request_id, request.tool_call_id, request.tool_name, request.proposal,
                                    {.approved = true, .auto_approved = true, .source = std::move(source),
                                     .status = "completed"});
  return true;
}

std::unexpected<std::string> failed(ChatApp& app, const ApprovalRequest& request, std::string error) {
  emit_approval_failed_progress(app, request.request_id, request.tool_call_id, request.tool_name, request.proposal,
                                error);
  return std::unexpected(std::move(error));
}

// Asks the user and waits for the decision, the time-out or the stop.
std::expected<bool, std::string> ask_user(ChatApp& app, ChatManager& manager, const ApprovalRequest& request,
                                          const std::optional<std::stop_token>& token) {
  emit_approval_requested_progress(app, request);
  auto channel = make_response_channel<bool>();
  // Sender and payload are stored under this key before the event goes out, because an answer may
  // arrive at once and submit_approval_response_impl fails when it finds no sender.
  const std::string key = exchange_key(request.request_id, request.tool_call_id);
  app::ApprovalEventPayload payload{std::string(request.request_id), std::string(request.tool_call_id),
                                    std::string(request.tool_name),  std::string(request.question),
                                    infra::IpcJson(request.proposal), request.remember_option};
  {
    std::optional<ResponseSender<bool>> replaced;  // closed after the lock: "Approval cancelled"
    std::lock_guard lock(manager.pending_approvals->mutex);
    // When the key is already taken, try_emplace leaves the sender unmoved, so it can still be
    // moved in below. This happens if one tool call asks again while its earlier question is
    // pending.
    auto [it, inserted] = manager.pending_approvals->value.try_emplace(key, std::move(channel.sender));
    if (!inserted) {
      replaced.emplace(std::move(it->second));
      it->second = std::move(channel.sender);
    }
  }
  {
    std::lock_guard lock(manager.pending_approval_payloads->mutex);
    manager.pending_approval_payloads->value.insert_or_assign(key, payload);
  }
  app.events.emit(app::chat_approval_required_event, app::to_payload(payload));

  auto decision = await_user_response_or_cancel(channel.receiver, token,
                                                infra::slow_constant(user_response_wait_limit),
                                                "Approval timed out", "Approval cancelled");
  // A later question under the same key may have taken the slot by now, so the receiver goes along
  // with the key to tell whose entry it is.
  remove_own_exchange(*manager.pending_approvals, *manager.pending_approval_payloads, key, channel.receiver);
  // A time-out, cancellation or stop is an error, whereas a person's no is the value false with
  // status "completed".
  if (!decision) return failed(app, request, decision.error());
  emit_approval_resolution_progress(app, request.request_id, request.tool_call_id, request.tool_name, request.proposal,
                                    {.approved = *decision, .status = "completed"});
  return *decision;
}

}  // namespace

std::expected<bool, std::string> request_approval_response(ChatApp& app, ChatManager& manager,
                                                           ApprovalRequest request) {
  return request_approval_response_internal(app, manager, std::move(request), true);
}

// Consults neither permission mode, automatic review nor remembered approvals, so a request under
// full_access still has to ask. Clearing remember_option keeps the question from offering to
// remember the answer, and an unattended run is refused because it has no person to ask.
std::expected<bool, std::string> request_person_approval_response(ChatApp& app, ChatManager& manager,
                                                                  ApprovalRequest request) {
  const auto token = request_cancel_token(manager, request.request_id);
  if (token && token->stop_requested()) return std::unexpected(std::string(llm::request_cancelled_error));
  auto context = verified_execution_context_for_request(app, manager, request.request_id);
  if (!context) return std::unexpected(context.error());
  request.remember_option.reset();
  if (context->is_verified_scheduled_run()) return failed(app, request, std::string(unattended_approval_error));
  return ask_user(app, manager, request, token);
}

// The order of the checks matters. A stopped request or a failed context check ends before an
// approval item is emitted, and full_access approves before review, memory and the unattended
// check are reached. An unattended run can thus still be approved by mode, review or memory, and
// fails where a person would be needed. With allow_auto_review false, auto_review mode goes
// straight to the memory check and keeps remember_option.
std::expected<bool, std::string> request_approval_response_internal(ChatApp& app, ChatManager& manager,
                                                                    ApprovalRequest request, bool allow_auto_review) {
  const auto token = request_cancel_token(manager, request.request_id);
  if (token && token->stop_requested()) return std::unexpected(std::string(llm::request_cancelled_error));
  auto context = verified_execution_context_for_request(app, manager, request.request_id);
  if (!context) return std::unexpected(context.error());

  const auto mode = permission_mode_for_request(manager, request.request_id);
  if (mode == app::ChatPermissionMode::full_access) return auto_approved(app, request, "full_access");

  if (mode == app::ChatPermissionMode::auto_review && allow_auto_review) {
    tools::ToolPermissionGateInput input{std::string(request.tool_name), std::string(request.question),
                                         request.proposal, user_context_for_request(manager, request.request_id)};
    auto plan = tools::plan_tool_permission_gate(mode, false, input);
    if (auto* review = std::get_if<tools::ReviewPlan>(&plan)) {
      const std::string action = guardrail_action_for_approval(request.tool_name, request.proposal);
      // Without a cancel token the review gets a default stop_token, which can never signal a
      // stop.
      auto decision = tools::resolve_guardrail_decision(
          {.review = run_bounded_tool_auto_review(request.request_id, review->request, token.value_or(std::stop_token{})),
           .action = action,
           .proposal = request.proposal});
      if (auto* allow = std::get_if<GuardrailAllow>(&decision)) {
        request.proposal = allow->proposal;
        return auto_approved(app, request, allow->approval_source);
      }
      // A denial is a normal answer: the caller gets false, not an error. The item carries
      // auto_approved true next to approved false, which marks that the review decided and not a
      // person.
      if (auto* deny = std::get_if<GuardrailDeny>(&decision)) {
        if (deny->result.is_object() && deny->result.contains("proposal"))
          request.proposal = deny->result["proposal"];
        emit_approval_resolution_progress(app, request.request_id, request.tool_call_id, request.tool_name,
                                          request.proposal,
                                          {.approved = false, .auto_approved = true, .source = "auto_review",
                                           .status = "completed"});
        return false;
      }
      // Allow and deny have returned by now, so this is the remaining alternative; std::get would
      // throw if the variant held yet another one.
      request.proposal = std::get<GuardrailRequireApproval>(decision).proposal;
    }
    // The review path neither consults nor offers remembered approvals.
    request.remember_option.reset();
  }

  const auto session = active_session_id_for_request(manager, request.request_id);
  if (session && request.remember_option &&
      session_has_remembered_approval(manager, *session, request.remember_option->key))
    return auto_approved(app, request, "session_memory");

  // Nobody can answer during an unattended run: refused now, not after the wait.
  if (context->is_verified_scheduled_run()) return failed(app, request, std::string(unattended_approval_error));
  return ask_user(app, manager, request, token);
}

// Builds the closing item for granted, refused and failed approvals alike. The item's question is
// the proposal's summary, not the question that was asked: {"summary": "Write a.txt"} gives "Write
// a.txt", and a proposal without a summary gives an empty text.
void emit_approval_resolution_progress(ChatApp& app, std::string_view request_id, std::string_view tool_call_id,
                                       std::string_view tool_name, const infra::Json& proposal,
                                       const ApprovalResolution& resolution) {
  auto item = approval_item("approval_resolved", tool_call_id);
  item.status = resolution.status;
  const Json summary = proposal.is_object() && proposal.contains("summary") ? proposal["summary"] : Json("");
  item.args = infra::IpcJson(Json{{"tool_name", tool_name}, {"question", summary}});
  Json result{{"approved", resolution.approved}, {"proposal", proposal}};
  if (resolution.error && !infra::trim_whitespace(*resolution.error).empty()) result["error"] = *resolution.error;
  if (resolution.auto_approved) {
    result["auto_approved"] = true;
    if (resolution.source && !infra::trim_whitespace(*resolution.source).empty())
      result["approval_source"] = *resolution.source;
  }
  item.result = infra::IpcJson(result);
  emit_progress(app, request_id, std::move(item));
}

void emit_approval_failed_progress(ChatApp& app, std::string_view request_id, std::string_view tool_call_id,
                                   std::string_view tool_name, const infra::Json& proposal, std::string_view error) {
  // Matches on the error text, so "Approval cancelled" must stay the same as the text ask_user
  // passes to the wait. "Approval timed out" yields "failed".
  const bool stopped = error == "Approval cancelled" || error == llm::request_cancelled_error;
  emit_approval_resolution_progress(app, request_id, tool_call_id, tool_name, proposal,
                                    {.approved = false, .status = stopped ? "stopped" : "failed",
                                     .error = std::string(error)});
}

// Keeps in open_ the approvals that were asked and not yet resolved; other progress items drop out
// at the type, id or prefix test. "approval::c7" is stored under "c7", and a second request for it
// overwrites the first.
void OpenApprovals::follow(const infra::IpcJson& progress) {
  const auto type = progress.find("type");
  const auto id = progress.find("toolCallId");
  if (type == progress.end() || !type->is_string() || id == progress.end() || !id->is_string()) return;
  std::string_view call = id->get_ref<const std::string&>();
  if (!call.starts_with(approval_item_prefix)) return;
  call.remove_prefix(approval_item_prefix.size());
  std::lock_guard lock(mutex_);
  if (*type == "approval_resolved") {
    open_.erase(std::string(call));
  } else if (*type == "approval_required") {
    const infra::IpcJson args = progress.value("args", infra::IpcJson::object());
    const infra::IpcJson tool = args.value("tool_name", infra::IpcJson(""));
    open_.insert_or_assign(std::string(call),
                           Asked{tool.is_string() ? tool.get<std::string>() : std::string(),
                                 infra::Json(args.value("proposal", infra::IpcJson()))});
  }
}

void OpenApprovals::resolve_all(ChatApp& app, std::string_view request_id, std::string_view error) {
  std::map<std::string, Asked> open;
  {
    // Taking the whole map under the lock and emitting afterwards keeps mutex_ free, as an emit
    // that led back into follow would need it. It also empties open_, so a second call does not
    // report the same approvals again.
    std::lock_guard lock(mutex_);
    open.swap(open_);
  }
  for (const auto& [call, asked] : open)
    emit_approval_failed_progress(app, request_id, call, asked.tool_name, asked.proposal, error);
}

// Takes the first non-blank of the proposal's action, the tool name and the word "tool". An action
// " delete " gives "delete"; a blank or non-string one falls through to the tool name.
std::string guardrail_action_for_approval(std::string_view tool_name, const infra::Json& proposal) {
  if (proposal.is_object() && proposal.contains("action") && proposal["action"].is_string()) {
    const auto action = infra::trim_whitespace(proposal["action"].get_ref<const std::string&>());
    if (!action.empty()) return std::string(action);
  }
  const auto name = infra::trim_whitespace(tool_name);
  return name.empty() ? std::string("tool") : std::string(name);
}

// Has three outcomes: nullopt when nothing is to be remembered, an error when no session is
// active, and otherwise a target, whose keys stay empty if the question offered no usable key. The
// key comes from the stored payload, so an answer cannot name one of its own.
std::expected<std::optional<ApprovalRememberTarget>, std::string> resolve_pending_approval_remember_target(
    ChatManager& manager, std::string_view request_id, bool approved, bool remember_for_session,
    const std::optional<app::ApprovalEventPayload>& pending) {
  if (!approved || !remember_for_session) return std::nullopt;
  auto session = active_session_id_for_request(manager, request_id);
  if (!session) return std::unexpected(fmt::format("No active session found for approval request {}", request_id));
  ApprovalRememberTarget target{*session, {}};
  if (pending && pending->remember_option) {
    const auto key = infra::trim_whitespace(pending->remember_option->key);
    if (!key.empty()) target.keys.emplace_back(key);
  }
  return target;
}

std::expected<void, std::string> submit_approval_response_impl(ChatManager& manager,
                                                               const std::optional<std::string>& request_id,
                                                               std::string_view tool_call_id, bool approved,
                                                               bool remember_for_session) {
  if (!request_id) return std::unexpected(std::string("request_id is required"));
  const std::string key = exchange_key(*request_id, tool_call_id);
  std::optional<app::ApprovalEventPayload> pending;
  {
    std::lock_guard lock(manager.pending_approval_payloads->mutex);
    if (auto it = manager.pending_approval_payloads->value.find(key); it != manager.pending_approval_payloads->value.end())
      pending = it->second;
  }
  // Done while the sender is still in place: an error here leaves the question pending, so it can
  // still be answered.
  auto target = resolve_pending_approval_remember_target(manager, *request_id, approved, remember_for_session, pending);
  if (!target) return std::unexpected(target.error());

  std::optional<ResponseSender<bool>> sender;
  {
    std::lock_guard lock(manager.pending_approvals->mutex);
    // extract finds and removes in one step under the lock, so of two answers to one question the
    // first gets the sender and the second gets the error below.
    if (auto node = manager.pending_approvals->value.extract(key)) sender.emplace(std::move(node.mapped()));
  }
  if (!sender)
    return std::unexpected(
        fmt::format("No pending approval for request {} tool_call_id {}", *request_id, tool_call_id));
  {
    std::lock_guard lock(manager.pending_approval_payloads->mutex);
    manager.pending_approval_payloads->value.erase(key);
  }
  // Remembered before the answer is sent, so the approval is already stored when the waiting call
  // resumes and perhaps asks again with the same key.
  if (*target)
    for (const auto& remembered : (*target)->keys) remember_session_approval(manager, (*target)->session_id, remembered);
  std::move(*sender).send(approved);
  return {};
}

// Both texts are trimmed here and in the lookup, so " k " and "k" are the same key; a blank
// session or key stores nothing.
void remember_session_approval(ChatManager& manager, std::string_view session_id, std::string_view key) {
  const auto session = infra::trim_whitespace(session_id);
  const auto trimmed_key = infra::trim_whitespace(key);
  if (session.empty() || trimmed_key.empty()) return;
  std::lock_guard lock(manager.session_approvals->mutex);
  manager.session_approvals->value[std::string(session)].emplace(trimmed_key);
}

// Uses find, not operator[], so that a lookup adds no empty entry for an unknown session. The
// match is exact after trimming.
bool session_has_remembered_approval(ChatManager& manager, std::string_view session_id, std::string_view key) {
  const auto session = infra::trim_whitespace(session_id);
  const auto trimmed_key = infra::trim_whitespace(key);
  if (session.empty() || trimmed_key.empty()) return false;
  std::lock_guard lock(manager.session_approvals->mutex);
  auto it = manager.session_approvals->value.find(std::string(session));
  return it != manager.session_approvals->value.end() && it->second.contains(std::string(trimmed_key));
}

}  // namespace ostrel::chat
