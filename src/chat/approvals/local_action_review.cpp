#include "chat/approvals/local_action_review.hpp"

#include <fmt/core.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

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
  // Shared with the review's thread, which may outlive this call once told to stop.
  struct Pending {
    std::mutex mutex;
    std::condition_variable_any ready;
    std::optional<Verdict> verdict;
    std::stop_source stop;
  };
  auto pending = std::make_shared<Pending>();
  try {
    std::thread([pending, id = std::string(request_id), plan] {
      auto verdict = run_tool_auto_review(id, plan, pending->stop.get_token());
      std::lock_guard lock(pending->mutex);
      pending->verdict = std::move(verdict);
      pending->ready.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    return std::unexpected(fmt::format("automatic review could not start: {}", error.what()));
  }

  const auto limit = tool_auto_review_time_limit();
  std::unique_lock lock(pending->mutex);
  if (pending->ready.wait_for(lock, token, limit, [&] { return pending->verdict.has_value(); }))
    return std::move(*pending->verdict);
  pending->stop.request_stop();
  if (token.stop_requested()) return std::unexpected(std::string(llm::request_cancelled_error));
  return std::unexpected(fmt::format("automatic review timed out after {} seconds",
                                     std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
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
