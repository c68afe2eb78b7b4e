#include "chat/approvals/local_action_review.hpp"

#include <fmt/core.h>

#include <memory>

#include "infra/concurrency/background_thread.hpp"
#include "infra/concurrency/one_shot.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/text/shared_text.hpp"
#include "llm/llm_settings.hpp"
#include "llm/transport/stream_errors.hpp"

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

std::expected<ToolAutoReviewDecision, std::string> run_tool_auto_review(std::string_view, const ToolReviewPlan&,
                                                                        std::stop_token) {
  return std::unexpected(std::string("automatic review is not available"));
}

std::chrono::milliseconds tool_auto_review_time_limit() {
  return infra::slow_constant(std::chrono::duration_cast<std::chrono::milliseconds>(llm::initial_stream_chunk_timeout()));
}

std::expected<ToolAutoReviewDecision, std::string> run_bounded_tool_auto_review(std::string_view request_id,
                                                                                const ToolReviewPlan& plan,
                                                                                std::stop_token token) {
  using Verdict = std::expected<ToolAutoReviewDecision, std::string>;
  if (token.stop_requested()) return std::unexpected(std::string(llm::request_cancelled_error));
  auto verdict = std::make_shared<infra::OneShot<Verdict>>();
  auto review = infra::BackgroundThread::start(
      "tool auto review", [verdict, id = std::string(request_id), plan](std::stop_token stop) {
        verdict->send(run_tool_auto_review(id, plan, std::move(stop)));
      });
  if (!review) return std::unexpected("automatic review could not start: " + review.error());
  const auto limit = tool_auto_review_time_limit();
  auto received = verdict->receive(limit, token);
  if (received) return std::move(*received);
  review->request_stop();
  if (received.error() == infra::WaitFailure::cancelled)
    return std::unexpected(std::string(llm::request_cancelled_error));
  return std::unexpected(fmt::format("automatic review timed out after {} seconds",
                                     std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
}

bool proposal_allows_local_code_session_memory(const infra::Json&) { return false; }

std::optional<GuardrailAllow> resolve_low_risk_script_inspection_decision(const infra::Json&) { return std::nullopt; }

GuardrailDecision resolve_guardrail_decision(
    const std::expected<ToolAutoReviewDecision, std::string>& verdict, std::string_view action, const infra::Json& proposal) {
  return resolve_guardrail_decision(std::optional(verdict), action, proposal, std::nullopt, false);
}

GuardrailDecision resolve_guardrail_decision(
    const std::optional<std::expected<ToolAutoReviewDecision, std::string>>& review, std::string_view,
    const infra::Json& proposal, std::optional<std::string_view> reason, bool pre_approved) {
  if (pre_approved) return GuardrailAllow{std::string(reason.value_or("")), proposal};
  if (review && *review && (*review)->decision == ToolReviewVerdict::allow) return GuardrailAllow{"auto_review", proposal};
  if (review && *review && (*review)->decision == ToolReviewVerdict::deny)
    return GuardrailDeny{infra::Json{{"proposal", proposal}}};
  return GuardrailAsk{proposal};
}

}  // namespace ostrel::chat
