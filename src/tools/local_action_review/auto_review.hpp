#pragma once
// The model's review of one local action in the "auto_review" permission
// mode: what the reviewer is told (secrets hidden), one request to the memory
// role in its wire format, and the verdict read from the reply. Holds no state.
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::tools {

enum class ToolReviewVerdict { allow, ask, deny };
std::string_view to_json_name(ToolReviewVerdict verdict);

struct ToolAutoReviewDecision {
  ToolReviewVerdict decision = ToolReviewVerdict::ask;
  std::string risk_level;   // "low", "medium" or "high"
  std::string reason;       // at most 240 characters (and "...")
  std::string audit_label;  // at most 80 characters (and "...")
};

struct ToolReviewRequest {
  std::string system_prompt;
  std::string user_prompt;
};

inline constexpr std::string_view kReviewSecretMarker = "[REDACTED_SECRET]";

// The fixed instructions of the reviewer, seventeen lines.
const std::string& tool_auto_review_system_prompt();
// {"proposal" (redacted), "question" (400 characters), "tool_name",
// "user_context" (trimmed, a fixed note when blank, 1200 characters)}, compact.
ToolReviewRequest build_tool_review_request(std::string_view tool_name, std::string_view question,
                                            const infra::Json& proposal, const std::optional<std::string>& user_context);

// Secrets replaced by "[REDACTED_SECRET]", other texts cut to 1200 characters.
infra::Json redact_value_for_review(const infra::Json& value);
bool string_expects_secret_value(std::string_view text);

// Sends the review to the configured service's memory role once (no retry,
// no fallback model); every failure is one of the fixed texts.
std::expected<ToolAutoReviewDecision, std::string> run_tool_auto_review(std::string_view request_id,
                                                                        const ToolReviewRequest& request,
                                                                        std::stop_token stop);

std::expected<ToolAutoReviewDecision, std::string> parse_tool_auto_review_response(std::string_view text);

// A copy with "auto_review", "effective_approval_source" and, when the
// proposal carries its own risk estimate, "guardrail_review"; a proposal that
// is not an object is returned as it is.
infra::Json proposal_with_auto_review(const infra::Json& proposal, const ToolAutoReviewDecision& decision);

}  // namespace ostrel::tools
