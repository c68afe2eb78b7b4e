#pragma once
// The local-action review as the chat's gates run it: the plan, the guardrail
// and the model's review live in tools/local_action_review/; here the review
// is bounded by the chat's time limit and the request's cancellation.
#include <chrono>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

#include "tools/local_action_review/auto_review.hpp"
#include "tools/local_action_review/guardrail.hpp"

namespace ostrel::chat {

using tools::GuardrailAllow;
using tools::GuardrailDecision;
using tools::GuardrailDeny;
using tools::GuardrailInput;
using tools::GuardrailRequireApproval;
using tools::ToolAutoReviewDecision;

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
                                                                                const tools::ToolReviewRequest& request,
                                                                                std::stop_token token);

}  // namespace ostrel::chat
