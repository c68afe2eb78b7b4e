#pragma once
// What the permission mode means for one local action, and the final word
// once a deterministic policy or the model reviewer has spoken. Deterministic:
// it reads only the approval proposal and the script inspection inside it,
// and can take an automatic approval back for a script run that shows
// concrete high-risk behaviour, or grant one for a script that shows only low
// risk. Pure functions; none reads a file, a clock or a setting.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/chat_events.hpp"
#include "app/chat_request.hpp"
#include "infra/text/json.hpp"
#include "tools/exec/policy/exec_approval_decision.hpp"
#include "tools/local_action_review/auto_review.hpp"

namespace ostrel::tools {

struct ToolPermissionGateInput {
  std::string tool_name;
  std::string question;
  infra::Json proposal;
  std::optional<std::string> user_context;  // the user's latest request text
};

struct NoReview {};
struct AllowWithoutReview {};
struct ReviewPlan {
  ToolReviewRequest request;
};
using ToolPermissionGatePlan = std::variant<NoReview, AllowWithoutReview, ReviewPlan>;

// Already allowed or "default_permissions": no review; "auto_review": the
// model's review; anything else ("full_access"): allowed without one.
ToolPermissionGatePlan plan_tool_permission_gate(app::ChatPermissionMode mode, bool already_allowed,
                                                 const ToolPermissionGateInput& input);

struct GuardrailAllow {
  std::string approval_source;  // "deterministic_guardrail", "script_inspection", "auto_review" or the caller's label
  infra::Json proposal;
};
struct GuardrailRequireApproval {
  infra::Json proposal;  // shown to the user in place of the given one
};
struct GuardrailDeny {
  infra::Json result;  // the tool's result
};
using GuardrailDecision = std::variant<GuardrailAllow, GuardrailRequireApproval, GuardrailDeny>;

struct GuardrailInput {
  // The model's verdict or why none was reached; none when no review ran.
  std::optional<std::expected<ToolAutoReviewDecision, std::string>> review;
  std::string action;  // named in a denial
  infra::Json proposal;
  std::optional<std::string> approval_source;
  bool deterministic_allowed = false;
};

GuardrailDecision resolve_guardrail_decision(const GuardrailInput& input);

bool proposal_is_script_exec(const infra::Json& proposal);
bool risk_fact_is_high_risk(const infra::Json& fact);
bool script_inspection_is_complete(const infra::Json& proposal, const infra::Json& report);
bool script_inspection_has_only_memory_safe_risk(const infra::Json& proposal, const infra::Json& report);
// A script run without a usable report counts as concretely high risk.
bool proposal_has_concrete_high_risk_script_behavior(const infra::Json& proposal);
// Whether an approval of local code may be remembered for the session, or a
// remembered one used.
bool proposal_allows_local_code_session_memory(const infra::Json& proposal);
// An allow for a trusted script whose complete scan shows no risk and no file
// change, with a synthetic low-risk verdict; none otherwise.
std::optional<GuardrailAllow> resolve_low_risk_script_inspection_decision(const infra::Json& proposal);

// The remember options an exec approval may offer: the first keeps an option
// unless the decision is one of local code and the scan does not allow
// remembering it; the second keeps one only when the scan does.
std::optional<app::ApprovalRememberOption> filter_exec_remember_option_for_decision(
    std::optional<app::ApprovalRememberOption> offered, const ExecApprovalDecision& decision,
    const infra::Json& proposal);
std::optional<app::ApprovalRememberOption> filter_remember_option_for_script_inspection(
    std::optional<app::ApprovalRememberOption> offered, const infra::Json& proposal);

}  // namespace ostrel::tools
