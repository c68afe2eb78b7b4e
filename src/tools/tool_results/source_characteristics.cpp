/*
 * Works out how a stored value can be read back: its shape comes from the JSON alone, its quality
 * from the source together with the payload kind or the shape. Whether JSON pointers work is
 * settled next, and the read mode follows from that.
 */
#include "tools/tool_results/source_characteristics.hpp"

namespace ostrel::tools {
ToolResultSourceQuality quality_of_payload_kind(McpPrimaryPayloadKind kind) {
  switch (kind) {
    case McpPrimaryPayloadKind::structured: return ToolResultSourceQuality::exact_structured;
    case McpPrimaryPayloadKind::text: return ToolResultSourceQuality::exact_text;
    case McpPrimaryPayloadKind::text_preview: return ToolResultSourceQuality::derived_summary;
    case McpPrimaryPayloadKind::none: break;
  }
  return ToolResultSourceQuality::unknown;
}


ToolResultRawShape tool_result_raw_shape(const infra::Json& value) {
  if (value.is_string()) return ToolResultRawShape::text_blob;
  if (value.is_object()) {
    // A "text_preview" that is not a string is ignored, so {"text_preview": 5} is structured_json,
    // as are arrays, numbers and null.
    auto preview = value.find("text_preview");
    if (preview != value.end() && preview->is_string())
      return value.size() == 1 ? ToolResultRawShape::text_blob : ToolResultRawShape::mixed;
  }
  return ToolResultRawShape::structured_json;
}

ToolResultSourceCharacteristics resolve_source_characteristics(ToolResultRawSource source, const infra::Json& value,
                                                               McpPrimaryPayloadKind kind) {
  ToolResultSourceCharacteristics out;
  out.primary_payload_kind = kind;
  out.raw_shape = tool_result_raw_shape(value);
  out.raw_source = source;
  out.preferred_read_source = source;
  const bool text_blob = out.raw_shape == ToolResultRawShape::text_blob;
  // Here the kind outweighs the shape: a primary payload {"a": 1} of kind text_preview keeps
  // raw_shape structured_json, yet gets derived_summary and no pointer support.
  if (source == ToolResultRawSource::primary_payload && kind != McpPrimaryPayloadKind::structured) {
    out.raw_source_quality = quality_of_payload_kind(kind);
    out.json_pointer_supported = false;
  } else {
    // A structured primary payload that is a bare string still rates exact_structured, but is read
    // by char_excerpt.
    const bool exact_text = source == ToolResultRawSource::wire_result && text_blob;
    out.raw_source_quality =
        exact_text ? ToolResultSourceQuality::exact_text : ToolResultSourceQuality::exact_structured;
    out.json_pointer_supported = !text_blob;
  }
  out.preferred_read_quality = out.raw_source_quality;
  out.preferred_read_mode =
      out.json_pointer_supported ? ToolResultReadMode::json_pointer : ToolResultReadMode::char_excerpt;
  return out;
}

}  // namespace ostrel::tools
