#pragma once
// The tool-result context payload as the chat turn sees it: categories, output
// paths, attachments and the payload the model reads come from
// tools/tool_context/.
#include <cstdint>
#include <optional>
#include <string_view>

#include "chat/seams/tool_result_store.hpp"
#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "runtime/session_state.hpp"
#include "tools/tool_context/output_paths.hpp"
#include "tools/tool_context/result_category.hpp"
#include "tools/tool_context/tool_result_attachments.hpp"

namespace ostrel::chat {

using tools::build_tool_result_attachments;
using tools::classify_tool_result_category;
using tools::extract_output_paths;
using tools::mcp_unrecognized_payload_field_names;

// Runs as well on a pool thread as on the request's worker: it reads only its
// arguments.
infra::Json build_tool_result_context_payload_for_request(const runtime::SessionState& session,
                                                          std::string_view request_id, std::uint32_t step,
                                                          const llm::ToolUseRequest& call, const infra::Json& result,
                                                          const std::optional<PersistedToolResultArtifact>& artifact);

}  // namespace ostrel::chat
