#pragma once
// The primary payload kind a read of one stored source works with.
#include "infra/text/json.hpp"
#include "tools/tool_results/tool_result_kinds.hpp"

namespace ostrel::tools {

// "none" for the wire result. For the primary payload the manifest's kind, or,
// when that is "none", "text" for a text-like value (a string, or an object
// holding only a string "text_preview") and "structured" for any other.
McpPrimaryPayloadKind read_payload_kind(ToolResultRawSource source, McpPrimaryPayloadKind manifest_kind,
                                        const infra::Json& value);

}  // namespace ostrel::tools
