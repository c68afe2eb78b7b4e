/*
 * Puts the references of a written bundle into a tool result's payload under one key; the writing
 * step answers each call with success and no bundle.
 */
#include "chat/tool_calls/followup_bundle.hpp"

namespace ostrel::chat {

std::expected<std::optional<WrittenToolFollowupBundle>, std::string> write_tool_followup_bundle(
    runtime::SessionState&, std::string_view, std::uint32_t, const llm::ToolUseRequest&, const infra::Json&,
    const infra::Json&) {
  return std::nullopt;
}

void augment_tool_result_payload_with_followup_bundle(infra::Json& payload, const WrittenToolFollowupBundle& bundle) {
  // A payload that is an array, text or null has no place for the key and stays as it was.
  if (!payload.is_object()) return;
  infra::Json refs{{"manifest_ref", bundle.manifest_ref},
                   {"summary_ref", bundle.summary_ref},
                   {"primary_ref", bundle.primary_ref},
                   {"primary_kind", bundle.primary_kind}};
  if (bundle.continuation_ref) refs["continuation_ref"] = *bundle.continuation_ref;
  // Assignment replaces a "followup_bundle" the payload already had.
  payload["followup_bundle"] = std::move(refs);
}

}  // namespace ostrel::chat
