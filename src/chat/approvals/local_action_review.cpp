#include "chat/approvals/local_action_review.hpp"

#include "infra/text/shared_text.hpp"

namespace ostrel::chat {

std::optional<ToolReviewPlan> plan_tool_permission_gate(app::ChatPermissionMode mode, bool manual_only,
                                                        const ToolReviewInput& input) {
  if (manual_only || mode != app::ChatPermissionMode::auto_review) return std::nullopt;
  return ToolReviewPlan{
      .tool_name = input.tool_name,
      .question = input.question,
      .proposal = input.proposal,
      .user_text = input.user_text ? infra::truncate_chars(*input.user_text, 1200)
                                   : std::string("No user request context was available."),
  };
}

std::expected<ToolAutoReviewDecision, std::string> run_tool_auto_review(std::string_view, const ToolReviewPlan&) {
  return std::unexpected(std::string("automatic review is not available"));
}

bool proposal_allows_local_code_session_memory(const infra::Json&) { return false; }

std::optional<GuardrailAllow> resolve_low_risk_script_inspection_decision(const infra::Json&) { return std::nullopt; }

GuardrailDecision resolve_guardrail_decision(
    const std::expected<ToolAutoReviewDecision, std::string>& verdict, std::string_view, const infra::Json& proposal) {
  if (verdict && verdict->decision == ToolReviewVerdict::allow) return GuardrailAllow{"auto_review", proposal};
  if (verdict && verdict->decision == ToolReviewVerdict::deny) return GuardrailDeny{infra::Json{{"proposal", proposal}}};
  return GuardrailAsk{proposal};
}

}  // namespace ostrel::chat
