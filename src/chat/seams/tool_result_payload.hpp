#pragma once
// The tool-result context payload as the chat turn sees it. Until the payload
// module arrives the model sees the result itself, categories are "unknown"
// unless the result names itself, and no attachment is offered.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/tool_result_attachment.hpp"
#include "chat/seams/tool_result_store.hpp"
#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

// "unknown", "state_result", "skill_resource_context_load", "semantic_source",
// "derivative_read" or "workspace_artifact".
std::string classify_tool_result_category(std::string_view tool_name, const infra::Json& input,
                                          const infra::Json& result);

// The result's "output_paths" texts, then its "output_path" / "path" text.
std::vector<std::string> extract_output_paths(std::string_view tool_name, const infra::Json& input,
                                              const infra::Json& result);

// Runs as well on a pool thread as on the request's worker: it reads only its
// arguments.
infra::Json build_tool_result_context_payload_for_request(const runtime::SessionState& session,
                                                          std::string_view request_id, std::uint32_t step,
                                                          const llm::ToolUseRequest& call, const infra::Json& result,
                                                          const std::optional<PersistedToolResultArtifact>& artifact);

std::vector<app::ToolResultAttachment> build_tool_result_attachments(const runtime::SessionState& session,
                                                                     const infra::Json& result,
                                                                     const std::vector<std::string>& output_paths,
                                                                     std::string_view artifact_ref);

// Sorted top-level field names of an MCP result that no reader recognised.
std::optional<std::vector<std::string>> mcp_unrecognized_payload_field_names(std::string_view tool_name,
                                                                              const infra::Json& input,
                                                                              const infra::Json& result);

}  // namespace ostrel::chat
