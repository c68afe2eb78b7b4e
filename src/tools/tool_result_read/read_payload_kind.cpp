/*
 * Settles the payload kind from the source first, then the manifest, and only then from the
 * value's shape.
 */
#include "tools/tool_result_read/read_payload_kind.hpp"

#include "tools/tool_results/source_characteristics.hpp"

namespace ostrel::tools {

McpPrimaryPayloadKind read_payload_kind(ToolResultRawSource source, McpPrimaryPayloadKind manifest_kind,
                                        const infra::Json& value) {
  if (source == ToolResultRawSource::wire_result) return McpPrimaryPayloadKind::none;
  if (manifest_kind != McpPrimaryPayloadKind::none) return manifest_kind;
  // An object with other members beside "text_preview" is not text-like and counts as structured.
  return tool_result_raw_shape(value) == ToolResultRawShape::text_blob ? McpPrimaryPayloadKind::text
                                                                      : McpPrimaryPayloadKind::structured;
}

}  // namespace ostrel::tools
