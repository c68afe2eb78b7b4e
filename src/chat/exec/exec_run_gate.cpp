/*
 * Decides whether a local command may run and on whose authority, giving back a RunApprover, a
 * payload that tells of a refusal, or an error. approve_exec_run first requires a working
 * location, then takes one of three ways: an approval by policy or access mode that the guardrail
 * must confirm, an automatic review, or a question to the user. The first two fall back to
 * user_road when their approval does not hold, and user_road never leads back to them, so the
 * decision always moves towards the user.
 */
#include "chat/exec/exec_run_gate.hpp"

#include <variant>

#include "chat/requests/approvals.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/approvals/local_action_review.hpp"
#include "chat/approvals/approval_gate.hpp"
#include "tools/exec/unattended_confinement.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
using tools::ExecRunGateOutcome;
using tools::RunApprover;

// Reports the approval as already completed, then returns the approver. Callers pass `user` for
// remembered approvals and full access, and `system` for the policy's or the review's own allow.
ExecRunGateOutcome approved_without_asking(ChatApp& app, std::string_view request_id,
                                           const tools::ExecRunApprovalRequest& request, const Json& proposal,
                                           std::string source, RunApprover approver) {
  emit_approval_resolution_progress(app, request_id, request.approval_key, request.tool_name, proposal,
                                    {.approved = true, .auto_approved = true, .source = std::move(source),
                                     .status = "completed"});
  return approver;
}

// The user's answer (or the gate's on their behalf) to the proposal shown.
ExecRunGateOutcome settled(const std::expected<bool, std::string>& answer, const tools::ExecRunApprovalRequest& request,
                           const Json& shown) {
  if (!answer) return std::unexpected(answer.error());
  // A refusal is an ordinary outcome with a payload; only the failure to get an answer at all is
  // an error.
  if (!*answer) return approval_rejected_payload(request.action, shown);
  return RunApprover::user;
}

// Declared ahead because review_road, defined first, can hand over to it.
ExecRunGateOutcome user_road(ChatApp& app, ChatManager& manager, std::string_view session_id,
                             std::string_view request_id, const tools::ExecRunApprovalRequest& request,
                             const Json& review_proposal);

// Tries the sources of a decision in order: a low-risk script inspection, then an approval
// remembered in the session, and only then the automatic review. Exactly one branch fills
// `decision`, so it is always set when read below.
ExecRunGateOutcome review_road(ChatApp& app, ChatManager& manager, std::string_view session_id,
                               std::string_view request_id, const tools::ExecRunApprovalRequest& request,
                               const Json& review_proposal, const tools::ReviewPlan& plan) {
  std::optional<GuardrailDecision> decision;
  if (auto low_risk = tools::resolve_low_risk_script_inspection_decision(review_proposal)) {
    decision = std::move(*low_risk);
  } else if (request.auto_review_remember_option && tools::proposal_allows_local_code_session_memory(review_proposal) &&
             session_has_remembered_approval(manager, session_id, request.auto_review_remember_option->key)) {
    // The source string is compared again below. Changing it in one place only would make a
    // remembered approval count as the system's and subject it to the confinement check.
    decision = GuardrailAllow{"session_memory", review_proposal};
  } else {
    // A request without a token gets an empty one, which never signals a stop.
    const auto token = request_cancel_token(manager, request_id).value_or(std::stop_token{});
    decision = tools::resolve_guardrail_decision({.review = run_bounded_tool_auto_review(request_id, plan.request, token),
                                                  .action = request.action,
                                                  .proposal = review_proposal});
  }

  if (auto* allow = std::get_if<GuardrailAllow>(&*decision)) {
    // The user has already agreed to this kind of run, so it goes ahead in the user's name without
    // asking whether unattended runs can be confined.
    if (allow->approval_source == "session_memory")
      return approved_without_asking(app, request_id, request, allow->proposal, allow->approval_source,
                                     RunApprover::user);
    // What the kernel cannot confine is not run without the user.
    if (!tools::unattended_runs_confinable())
      return user_road(app, manager, session_id, request_id, request, allow->proposal);
    return approved_without_asking(app, request_id, request, allow->proposal, allow->approval_source,
                                   RunApprover::system);
  }
  if (auto* deny = std::get_if<GuardrailDeny>(&*decision)) return deny->result;
  // Allow and deny have returned by now, so this is the remaining alternative; std::get would
  // throw for any other. `shown` refers into `decision`, which must outlive the question.
  const Json& shown = std::get<GuardrailRequireApproval>(*decision).proposal;
  auto option = tools::filter_remember_option_for_script_inspection(request.auto_review_remember_option, shown);
  return settled(request_tool_mutation_manual_approval_with_remember_option(
                     app, manager, request_id, request.approval_key, request.tool_name, request.question, shown,
                     std::move(option)),
                 request, shown);
}

ExecRunGateOutcome user_road(ChatApp& app, ChatManager& manager, std::string_view session_id,
                             std::string_view request_id, const tools::ExecRunApprovalRequest& request,
                             const Json& review_proposal) {
  // When the request also has a review option, the run option is usable only if the proposal
  // allows session memory. Without a review option it is enough that the run option exists.
  const bool option_usable =
      request.run_remember_option &&
      (!request.auto_review_remember_option || tools::proposal_allows_local_code_session_memory(review_proposal));
  // With no usable option the user is asked afresh: nothing is offered to remember, and earlier
  // remembered approvals are not looked up.
  if (!option_usable)
    return settled(request_approval_response(app, manager,
                                             {.request_id = request_id,
                                              .tool_call_id = request.approval_key,
                                              .tool_name = request.tool_name,
                                              .question = request.question,
                                              .proposal = review_proposal,
                                              .remember_option = std::nullopt}),
                   request, review_proposal);
  if (session_has_remembered_approval(manager, session_id, request.run_remember_option->key))
    return approved_without_asking(app, request_id, request, review_proposal, "session_memory", RunApprover::user);
  return settled(request_tool_mutation_approval_with_remember_option(app, manager, request_id, request.approval_key,
                                                                     request.tool_name, request.question,
                                                                     review_proposal, request.run_remember_option),
                 request, review_proposal);
}

}  // namespace

ExecRunGateOutcome approve_exec_run(ChatApp& app, ChatManager& manager, std::string_view session_id,
                                    std::string_view request_id, std::string_view tool_call_id,
                                    const tools::ExecRunApprovalRequest& request) {
  // Comes before any approval is reported or asked for, so a missing working location ends the
  // call without troubling the user.
  if (auto ready = ensure_working_location_selected_for_mutation(manager, session_id, request_id, tool_call_id,
                                                                 "Run local command");
      !ready)
    return std::unexpected(ready.error());

  const auto mode = permission_mode_for_request(manager, request_id);
  auto user_context = user_context_for_request(manager, request_id);

  const bool goes_to_review_or_person = !request.auto_approve && mode != app::ChatPermissionMode::full_access;
  // The inspection is attached only when a review or a person may need it. An auto-approved
  // request keeps its plain proposal, also when it later ends up with the user.
  Json review_proposal = goes_to_review_or_person && request.attach_script_inspection
                             ? request.attach_script_inspection(request.proposal)
                             : request.proposal;

  // The policy's own allow and the full-access mode still pass the guardrail,
  // which takes an allow back from a script run showing concrete high risk.
  auto deterministic = [&](std::string source, RunApprover approver) -> std::optional<ExecRunGateOutcome> {
    auto decision = tools::resolve_guardrail_decision(
        {.action = request.action, .proposal = review_proposal, .approval_source = source,
         .deterministic_allowed = true});
    if (auto* allow = std::get_if<GuardrailAllow>(&decision))
      return approved_without_asking(app, request_id, request, allow->proposal, allow->approval_source, approver);
    // Everything but an allow, a deny included, becomes an empty result, and both callers then
    // turn to the user.
    return std::nullopt;
  };
  if (request.auto_approve && tools::unattended_runs_confinable()) {
    if (auto allowed = deterministic(request.auto_approval_source.value_or("inspect_allowlist"), RunApprover::system))
      return *allowed;
    return user_road(app, manager, session_id, request_id, request, review_proposal);
  }
  // The policy would allow the run, but it cannot be confined, so the user decides. This comes
  // before the permission mode is consulted and so holds under full access too.
  if (request.auto_approve) return user_road(app, manager, session_id, request_id, request, review_proposal);

  auto plan = tools::plan_tool_permission_gate(
      mode, false, {request.tool_name, request.question, review_proposal, std::move(user_context)});
  if (std::holds_alternative<tools::AllowWithoutReview>(plan)) {
    // Full access counts as the user's own approval, so confinement is not a condition here as it
    // is for the policy's allow.
    if (auto allowed = deterministic("full_access", RunApprover::user)) return *allowed;
    return user_road(app, manager, session_id, request_id, request, review_proposal);
  }
  if (auto* review = std::get_if<tools::ReviewPlan>(&plan))
    return review_road(app, manager, session_id, request_id, request, review_proposal, *review);
  // Any plan that is neither of the two above goes to the user, which also makes asking the
  // default for a plan type added later.
  return user_road(app, manager, session_id, request_id, request, review_proposal);
}

}  // namespace ostrel::chat
