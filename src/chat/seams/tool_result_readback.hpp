#pragma once
// What the step messages read back of stored tool results before the result
// store arrives: the category and request scope of a payload (complete), the
// references from which a record can be read back (its display, follow-up
// and recovery references), and no follow-up hint.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/conversation.hpp"

namespace ostrel::chat {

enum class ToolResultCategory {
  unknown,
  state_result,
  skill_resource_context_load,
  semantic_source,
  derivative_read,
  workspace_artifact
};

// "result_category" at the top level, else inside "result_summary"; none
// when absent or not a known name.
std::optional<ToolResultCategory> tool_result_content_category(const infra::Json& payload);

// The payload's trimmed "request_id" equals the trimmed request id, or its
// trimmed "artifact_ref" starts with the request's reference prefix
// (tools::artifact_ref_request_prefix).
bool tool_result_content_matches_request_scope(const infra::Json& payload, std::string_view request_id);

// A fixed reminder to stay on the current task; none yet.
std::optional<std::string> current_request_followup_hint_from_messages(
    const std::vector<llm::AnthropicMessage>& messages, std::string_view request_id);

// Non-blank strings under "display_ref", "preferred_followup_path_ref" and
// "recovery_entry_ref", in the record itself then in its "result_summary".
std::vector<std::string> tool_result_recovery_refs(const infra::Json& record);

}  // namespace ostrel::chat
