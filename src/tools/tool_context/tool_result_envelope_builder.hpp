#pragma once
// The full envelope of a finished tool result: what the result is, a view of
// it, how exact that view is, the files it produced and how to read the stored
// copy back exactly.
#include <cstdint>
#include <optional>
#include <string_view>

#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "runtime/session_state.hpp"
#include "tools/tool_results/artifact_persist.hpp"
#include "tools/tool_results/tool_result_envelope.hpp"

namespace ostrel::tools {

// Never fails; reads only its arguments and the raw-context limit.
ToolResultEnvelopeV2 build_tool_result_envelope(const runtime::ToolSessionState& session, std::string_view request_id,
                                                std::uint32_t step, const llm::ToolUseRequest& call,
                                                const infra::Json& result,
                                                const std::optional<PersistedToolResultArtifact>& artifact);

// The envelope in declaration order; an empty `request_id`, and empty
// `available_capabilities`, `path_handles`, `output_paths` and `artifacts`
// lists, are left out like absent optional fields.
infra::OrderedJson write_tool_result_envelope(const ToolResultEnvelopeV2& envelope);

// The envelope as a JSON object value (members in key order) with the
// omission rules of its fields; none when a member cannot be written.
std::optional<infra::Json> tool_result_envelope_to_json_value(const ToolResultEnvelopeV2& envelope);

}  // namespace ostrel::tools
