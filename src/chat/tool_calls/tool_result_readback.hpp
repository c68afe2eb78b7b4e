#pragma once
// What the step messages read back of stored tool results: the category and
// request scope of a payload, the references from which a record can be read
// back, and the follow-up hint of the request's results. All forward to the
// result store's readers (tools/tool_results/request_summaries.hpp).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "tools/tool_results/tool_result_kinds.hpp"

namespace ostrel::chat {

using tools::ToolResultCategory;

// "result_category" at the top level, else inside "result_summary"; none
// when absent or not a known name (exact case).
std::optional<ToolResultCategory> tool_result_content_category(const infra::Json& payload);

// The payload's trimmed "request_id" equals the trimmed request id, or its
// trimmed "artifact_ref" starts with the request's reference prefix
// (tools::artifact_ref_request_prefix).
bool tool_result_content_matches_request_scope(const infra::Json& payload, std::string_view request_id);

// A fixed sentence on how to continue from the request's retained results
// (exact-read plans, recovery entries, source results, or the trajectory);
// none when the request has no envelope or receipt.
std::optional<std::string> current_request_followup_hint_from_messages(
    const std::vector<llm::AnthropicMessage>& messages, std::string_view request_id);

// The record's display reference, recovery entry reference and the artifact
// of its exact read plan, distinct, in that order ("result_summary" members
// before top-level ones; "preferred_followup_path_ref" stands in for either
// reference).
std::vector<std::string> tool_result_recovery_refs(const infra::Json& record);

}  // namespace ostrel::chat
