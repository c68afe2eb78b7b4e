#pragma once
// The one way a finished tool result becomes the JSON the model reads at its
// next step: the full envelope, the protocol receipt or the runtime-state
// payload, chosen by tool name, action and result shape, never by size.
// Pure and thread-safe; never fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "runtime/session_state.hpp"
#include "tools/tool_results/artifact_persist.hpp"

namespace ostrel::tools {

// A JSON object whose members are in key order.
using ToolResultContextPayload = infra::Json;

ToolResultContextPayload build_tool_result_context_payload_for_request(
    const runtime::ToolSessionState& session, std::string_view request_id, std::uint32_t step,
    const llm::ToolUseRequest& call, const infra::Json& result,
    const std::optional<PersistedToolResultArtifact>& artifact);

// What the model gets when the full envelope cannot be written.
infra::Json tool_result_envelope_fallback(std::string_view request_id, std::uint32_t step,
                                          const llm::ToolUseRequest& call, const infra::Json& result);

// The one-line summary of a state-only result, by canonical tool name; for a
// call whose result reports a failure, "<name> call failed: <error>".
std::string tool_runtime_state_summary(const llm::ToolUseRequest& call, const infra::Json& result);

}  // namespace ostrel::tools
