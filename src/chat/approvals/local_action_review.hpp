#pragma once
// The local-action review the approval gate consults in the auto_review mode:
// a plan for the review, the model's verdict, and the guardrail's decision.
// Until the review lands no verdict is ever reached, and a review without a
// verdict leaves the decision to a person ("ask", proposal unchanged).
#include <chrono>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "app/chat_request.hpp"
#include "infra/text/json.hpp"

namespace ostrel::chat {

struct ToolReviewInput {
  std::string tool_name;
  std::string question;
  infra::Json proposal;
  std::optional<std::string> user_text;
};

struct ToolReviewPlan {
  std::string tool_name;
  std::string question;
  infra::Json proposal;
  std::string user_text;  // cut to 1200 characters, or a fixed note when there is none
};

enum class ToolReviewVerdict { allow, ask, deny };

struct ToolAutoReviewDecision {
  ToolReviewVerdict decision = ToolReviewVerdict::ask;
  std::string risk_level;
  std::string reason;
  std::string audit_label;
};

struct GuardrailAllow {
  std::string source;  // "script_inspection" or "auto_review"
  infra::Json proposal;
};
struct GuardrailAsk {
  infra::Json proposal;  // shown to the user in place of the given one
};
struct GuardrailDeny {
  infra::Json rejection;  // its "proposal", when present, is reported with the denial
};
using GuardrailDecision = std::variant<GuardrailAllow, GuardrailAsk, GuardrailDeny>;

// A plan only for the mode auto_review with `manual_only` false.
std::optional<ToolReviewPlan> plan_tool_permission_gate(app::ChatPermissionMode mode, bool manual_only,
                                                        const ToolReviewInput& input);

// The chat model's verdict on the planned action, or why none was reached.
// The review gives up when `stop` is stopped.
std::expected<ToolAutoReviewDecision, std::string> run_tool_auto_review(std::string_view request_id,
                                                                        const ToolReviewPlan& plan,
                                                                        std::stop_token stop);

// How long a review may take: the model call's time-out (the wait for a
// streamed step's first chunk).
std::chrono::milliseconds tool_auto_review_time_limit();

// The review as the gates call it: it runs on a background thread and is
// waited for at most `tool_auto_review_time_limit()`, racing the request's
// `token`; past either the review is told to stop and the answer is a failed
// review ("automatic review timed out after N seconds", or the cancellation),
// which leaves the decision to a person. So a review that never answers
// cannot hold the question back.
std::expected<ToolAutoReviewDecision, std::string> run_bounded_tool_auto_review(std::string_view request_id,
                                                                                const ToolReviewPlan& plan,
                                                                                std::stop_token token);

// Whether the proposal's script inspection shows a complete scan of a script
// in a trusted place without high-risk findings, so that a remembered session
// approval may stand for it. No inspection is judged before the review
// lands: always false.
bool proposal_allows_local_code_session_memory(const infra::Json& proposal);

// An allow for a script run whose inspection shows only low risk. None before
// the review lands.
std::optional<GuardrailAllow> resolve_low_risk_script_inspection_decision(const infra::Json& proposal);

GuardrailDecision resolve_guardrail_decision(
    const std::expected<ToolAutoReviewDecision, std::string>& verdict, std::string_view action,
    const infra::Json& proposal);

// The same for a caller that may have no model review and may come
// pre-approved (a trusted script, full access): a pre-approved action is
// allowed with `reason` as its source. Judging a proposal's concrete high-risk
// behaviour, which turns such an allow into a question, comes with the review;
// until then a pre-approved action is always allowed.
GuardrailDecision resolve_guardrail_decision(
    const std::optional<std::expected<ToolAutoReviewDecision, std::string>>& review, std::string_view action,
    const infra::Json& proposal, std::optional<std::string_view> reason, bool pre_approved);

}  // namespace ostrel::chat
