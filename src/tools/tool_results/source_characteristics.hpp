#pragma once
// How one stored source of a tool result (the wire result or the primary
// payload of an MCP-style result) reproduces the tool's output, what shape it
// has and how it is best read back exactly.
#include "infra/text/json.hpp"
#include "tools/tool_results/tool_result_kinds.hpp"

namespace ostrel::tools {

struct ToolResultSourceCharacteristics {
  McpPrimaryPayloadKind primary_payload_kind = McpPrimaryPayloadKind::none;
  ToolResultSourceQuality raw_source_quality = ToolResultSourceQuality::unknown;
  ToolResultSourceQuality preferred_read_quality = ToolResultSourceQuality::unknown;
  ToolResultRawShape raw_shape = ToolResultRawShape::structured_json;
  ToolResultRawSource raw_source = ToolResultRawSource::wire_result;
  bool json_pointer_supported = false;
  ToolResultRawSource preferred_read_source = ToolResultRawSource::wire_result;
  ToolResultReadMode preferred_read_mode = ToolResultReadMode::json_pointer;

  bool operator==(const ToolResultSourceCharacteristics&) const = default;
};

// "text_blob" for a string or an object holding only a string "text_preview";
// "mixed" for a string "text_preview" beside other members; else "structured_json".
ToolResultRawShape tool_result_raw_shape(const infra::Json& value);

ToolResultSourceCharacteristics resolve_source_characteristics(ToolResultRawSource source, const infra::Json& value,
                                                               McpPrimaryPayloadKind kind);

// The quality at the same position as the payload kind: structured gives
// exact_structured, text exact_text, text_preview derived_summary, none unknown.
ToolResultSourceQuality quality_of_payload_kind(McpPrimaryPayloadKind kind);

}  // namespace ostrel::tools
