/*
 * Passes each call unchanged to the function of the same name in tools and returns its answer, so
 * the rules for reading stored results live there and a change to them belongs there, not in these
 * wrappers.
 */
#include "chat/tool_calls/tool_result_readback.hpp"

#include "tools/tool_results/request_summaries.hpp"

namespace ostrel::chat {

std::optional<ToolResultCategory> tool_result_content_category(const infra::Json& payload) {
  return tools::tool_result_content_category(payload);
}

bool tool_result_content_matches_request_scope(const infra::Json& payload, std::string_view request_id) {
  return tools::tool_result_content_matches_request_scope(payload, request_id);
}

std::optional<std::string> current_request_followup_hint_from_messages(
    const std::vector<llm::AnthropicMessage>& messages, std::string_view request_id) {
  return tools::current_request_followup_hint_from_messages(messages, request_id);
}

std::vector<std::string> tool_result_recovery_refs(const infra::Json& record) {
  return tools::tool_result_recovery_refs(record);
}

}  // namespace ostrel::chat
