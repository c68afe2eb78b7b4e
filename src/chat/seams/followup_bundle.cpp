#include "chat/seams/followup_bundle.hpp"

namespace ostrel::chat {

std::expected<std::optional<WrittenToolFollowupBundle>, std::string> write_tool_followup_bundle(
    runtime::SessionState&, std::string_view, std::uint32_t, const llm::ToolUseRequest&, const infra::Json&,
    const infra::Json&) {
  return std::nullopt;
}

void augment_tool_result_payload_with_followup_bundle(infra::Json& payload, const WrittenToolFollowupBundle& bundle) {
  if (!payload.is_object()) return;
  payload["followup_bundle"] = infra::Json{{"bundle_ref", bundle.bundle_ref}, {"file_refs", bundle.file_refs}};
}

}  // namespace ostrel::chat
