#pragma once
// Shrinking a protocol receipt to a character budget for the LLM budget code,
// in a fixed order: the preview digest and repeated header values first, then
// capabilities and counts, and the follow-up contract and the whole summary
// only when the exact read plan can restore what they held. Sizes are the
// characters of the receipt's compact JSON in declaration order. Pure.
#include <cstddef>
#include <optional>

#include "infra/text/json.hpp"
#include "tools/tool_results/tool_result_envelope.hpp"

namespace ostrel::tools {

// 2 (the size of "{}") when the text cannot be written.
std::size_t receipt_serialized_len(const ToolResultProtocolReceiptV2& receipt);

// Level 0: header without its repeated values, no preview digest; level 1:
// only `receipt_header` and `followup_contract` left; level 2: only a header
// marked degraded. A summary that is not regrouped (no `receipt_header`,
// `followup_contract` or `preview_digest`) is compacted for model context at
// depth 1 at every level.
infra::Json compact_protocol_receipt_result_summary_for_budget(const infra::Json& summary, int level);

// May still be over budget when only the follow-up contract could be given up.
ToolResultProtocolReceiptV2 compact_tool_result_protocol_receipt(const ToolResultProtocolReceiptV2& receipt,
                                                                 std::size_t budget);

// The budget code's entry: the content read as a receipt, compacted, written
// back as JSON; none when it does not read as a receipt.
std::optional<infra::Json> compact_protocol_receipt_content_for_budget(const infra::Json& content,
                                                                       std::size_t budget);

}  // namespace ostrel::tools
