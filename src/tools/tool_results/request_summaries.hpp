#pragma once
// What the step messages read back out of the current request's tool-result
// blocks: one summary line per distinct protocol receipt, a follow-up hint,
// and the small readers of one content (request scope, category, exact read
// plan, recovery references, `result_summary` fields). A content is the JSON
// the model received for a call; anything that is not an object, or a member
// of the wrong type, counts as absent. Pure functions; nothing fails.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "tools/tool_results/preferred_read_request.hpp"
#include "tools/tool_results/tool_result_kinds.hpp"

namespace ostrel::tools {

using SummaryKeys = std::initializer_list<std::string_view>;

// The part after the last "__" (an MCP alias compares by its tool part),
// trimmed and ASCII lower-cased.
std::string canonical_tool_name(std::string_view tool_name);

// The content's trimmed `request_id` equals the trimmed id, or its trimmed
// `artifact_ref` carries the request's artifact-reference prefix. An empty id
// matches nothing.
bool tool_result_content_matches_request_scope(const infra::Json& content, std::string_view request_id);

// Top-level `result_category`, else the one in `result_summary`; exact names only.
std::optional<ToolResultCategory> tool_result_content_category(const infra::Json& content);

// Top-level `exact_read_plan` when present (even when it does not read),
// else `preferred_read_request`.
std::optional<ToolResultPreferredReadRequest> tool_result_exact_read_plan(const infra::Json& content);

// Display reference, recovery entry reference, the plan's artifact: distinct, in that order.
std::vector<std::string> tool_result_recovery_refs(const infra::Json& content);

// A non-blank string trimmed; or an array's first 12 non-blank strings,
// trimmed and joined with ","; else none.
std::optional<std::string> nonempty_string_or_string_array(const infra::Json* value);

// Key by key, the member in `result_summary` first, then the top-level one;
// the first acceptable value wins.
std::optional<std::string> summary_string_field(const infra::Json& content, SummaryKeys keys);
std::optional<std::uint64_t> summary_u64_field(const infra::Json& content, SummaryKeys keys);
std::optional<bool> summary_bool_field(const infra::Json& content, SummaryKeys keys);
std::optional<std::string> summary_string_or_string_array_field(const infra::Json& content, SummaryKeys keys);

// Appends "label=value" with the value cut to `max_chars` (plus "...") when present.
void push_summary_string_part(std::vector<std::string>& parts, std::string_view label,
                              const std::optional<std::string>& value, std::size_t max_chars);

// The line of one tool result's protocol receipt when it is the request's.
std::optional<std::string> current_request_summary_line(const infra::Json& content, std::string_view request_id);

// One line per distinct protocol receipt of the request, in first-seen order.
std::vector<std::string> summarize_current_request_tool_results_from_messages(
    const std::vector<llm::AnthropicMessage>& messages, std::string_view request_id);

// What the request's tool results offer a later step, merged result by
// result (`|=`), for the follow-up hint.
struct FollowupSignals {
  bool counted = false;  // some envelope or receipt of the request
  bool exact_read = false;
  bool recovery = false;
  bool source = false;
  FollowupSignals& operator|=(const FollowupSignals& other);
  bool operator==(const FollowupSignals&) const = default;
};
FollowupSignals followup_signals_of(const infra::Json& content, std::string_view request_id);
// One of four fixed sentences chosen by the signals; none when nothing was counted.
std::optional<std::string> followup_hint_from_signals(const FollowupSignals& signals);

// followup_hint_from_signals over every tool result of the messages.
std::optional<std::string> current_request_followup_hint_from_messages(
    const std::vector<llm::AnthropicMessage>& messages, std::string_view request_id);

}  // namespace ostrel::tools
