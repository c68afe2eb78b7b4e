#pragma once
// The compact receipt the model receives for a result it should fetch on
// demand: the envelope's identification and source description, its summary
// regrouped into a header, a follow-up contract and a preview digest, and the
// exact read plan for the stored copy. Pure functions that never fail.
#include <cstdint>
#include <optional>
#include <string_view>

#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "runtime/session_state.hpp"
#include "tools/tool_results/artifact_persist.hpp"
#include "tools/tool_results/tool_result_envelope.hpp"

namespace ostrel::tools {

// Builds the envelope from the same inputs and turns it into a receipt; the
// serialize-failure object when the receipt cannot be written.
infra::Json build_tool_result_protocol_receipt_content(const runtime::ToolSessionState& session,
                                                       std::string_view request_id, std::uint32_t step,
                                                       const llm::ToolUseRequest& call, const infra::Json& result,
                                                       const std::optional<PersistedToolResultArtifact>& artifact);

// The envelope's fields minus its views and payloads, "protocol_receipt" as
// the tier, and the summary regrouped (a summary regrouped before is kept as
// it is; a summary that is not an object is compacted for model context).
ToolResultProtocolReceiptV2 protocol_receipt_from_envelope(const ToolResultEnvelopeV2& envelope);

// The receipt as a JSON object value: the same members as its compact text
// (`write_tool_result_protocol_receipt`), read back; none when that text does
// not read back.
std::optional<infra::Json> tool_result_protocol_receipt_to_json_value(const ToolResultProtocolReceiptV2& receipt);

// What the model gets when a payload cannot be written: the call's ids, an
// "error" status carrying `error`, and how to read the stored result whole.
// The receipt and the envelope add their own tier members to it.
infra::Json tool_result_serialize_failure_payload(std::string_view request_id, std::uint32_t step,
                                                  const llm::ToolUseRequest& call, const infra::Json& result,
                                                  std::string_view error);

// That object marked as a receipt, for a receipt that cannot be written.
infra::Json tool_result_protocol_receipt_fallback(std::string_view request_id, std::uint32_t step,
                                                  const llm::ToolUseRequest& call, const infra::Json& result);

}  // namespace ostrel::tools
