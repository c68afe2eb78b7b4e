/*
 * Hands the tool result on unchanged as the payload for the model; the session, request, step,
 * call and stored artifact have no influence on it.
 */
#include "chat/seams/tool_result_payload.hpp"

namespace ostrel::chat {

infra::Json build_tool_result_context_payload_for_request(const runtime::SessionState&, std::string_view,
                                                          std::uint32_t, const llm::ToolUseRequest&,
                                                          const infra::Json& result,
                                                          const std::optional<PersistedToolResultArtifact>&) {
  return result;
}

}  // namespace ostrel::chat
