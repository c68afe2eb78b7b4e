#pragma once
// The two model-facing forms of a finished tool result, read back from the
// JSON content of a tool-result block: the full envelope and the compact
// protocol receipt (both with `mode` "tool_result_v2"; the receipt with
// `payload_tier` "protocol_receipt"). Choosing the reader by those two fields
// is the caller's work; the readers check types, ranges and value names only.
//
// Thirteen fields are required in both; optional fields read null as none;
// defaulted fields take their default only when the key is absent. Nested
// records (prompt view, read plans, attachments) fail the whole read.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/tool_result_attachment.hpp"
#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "tools/tool_results/preferred_read_request.hpp"
#include "tools/tool_results/prompt_view.hpp"
#include "tools/tool_results/tool_result_kinds.hpp"

namespace ostrel::tools {

// The fields both forms carry, in the order they are written: the envelope
// adds the prompt view, the paths, the attachments and the raw payloads; the
// receipt adds its payload tier.
struct ToolResultCommonFieldsV2 {
  std::string mode;
  std::uint32_t schema_version = 0;
  std::string request_id;
  std::string artifact_ref;
  std::string tool_name;
  std::string tool_call_id;
  ToolResultCategory result_category = ToolResultCategory::unknown;
  std::string status;
  std::optional<infra::Json> result_summary;
  std::string coverage;
  ToolResultRawSource raw_source = ToolResultRawSource::wire_result;
  ToolResultSourceQuality raw_source_quality = ToolResultSourceQuality::unknown;
  ToolResultRawShape raw_shape = ToolResultRawShape::structured_json;
  McpPrimaryPayloadKind primary_payload_kind = McpPrimaryPayloadKind::none;
  bool raw_available = false;
  bool raw_truncated = false;
  std::uint64_t raw_size_chars = 0;
  bool json_pointer_supported = false;
  ToolResultRawSource preferred_read_source = ToolResultRawSource::wire_result;
  ToolResultSourceQuality preferred_read_quality = ToolResultSourceQuality::unknown;
  ToolResultReadMode preferred_read_mode = ToolResultReadMode::json_pointer;
  std::string derived_confidence;
  bool unknown_fields_possible = false;
  std::vector<std::string> available_capabilities;
  std::optional<std::string> display_ref;
  std::optional<std::string> recovery_entry_ref;
  std::optional<std::string> preferred_followup_path_ref;
  std::optional<std::uint64_t> returned_count;
  std::optional<std::uint64_t> total_count;
  std::optional<std::string> error;
  std::optional<infra::Json> error_details;
  std::optional<infra::Json> warnings;
  std::optional<ToolResultPreferredReadRequest> exact_read_plan;
  std::optional<ToolResultPreferredReadRequest> preferred_read_request;

  // From `artifact_ref` to `result_summary`.
  static void describe_call(auto& f, auto& r) {
    f.required("artifact_ref", r.artifact_ref);
    f.required("tool_name", r.tool_name);
    f.required("tool_call_id", r.tool_call_id);
    f.defaulted("result_category", r.result_category);
    f.required("status", r.status);
    f.optional("result_summary", r.result_summary);
  }

  // From `coverage` to `available_capabilities`.
  static void describe_raw_source(auto& f, auto& r) {
    f.required("coverage", r.coverage);
    f.required("raw_source", r.raw_source);
    f.defaulted("raw_source_quality", r.raw_source_quality);
    f.defaulted("raw_shape", r.raw_shape);
    f.defaulted("primary_payload_kind", r.primary_payload_kind);
    f.required("raw_available", r.raw_available);
    f.required("raw_truncated", r.raw_truncated);
    f.required("raw_size_chars", r.raw_size_chars);
    f.defaulted("json_pointer_supported", r.json_pointer_supported);
    f.defaulted("preferred_read_source", r.preferred_read_source);
    f.defaulted("preferred_read_quality", r.preferred_read_quality);
    f.defaulted("preferred_read_mode", r.preferred_read_mode);
    f.required("derived_confidence", r.derived_confidence);
    f.required("unknown_fields_possible", r.unknown_fields_possible);
    f.defaulted("available_capabilities", r.available_capabilities);
  }
};

struct ToolResultEnvelopeV2 : ToolResultCommonFieldsV2 {
  std::optional<ToolResultPromptViewV1> prompt_view;
  std::vector<std::string> path_handles;
  std::vector<std::string> output_paths;
  std::vector<app::ToolResultAttachment> artifacts;
  std::optional<infra::Json> raw_payload;
  std::optional<std::string> raw_excerpt;
  std::optional<infra::Json> derived;
  std::optional<std::string> rehydration_hint;

  static constexpr infra::RecordForm form = infra::stored_record_form("ToolResultEnvelopeV2");
  static void describe(auto& f, auto& r) {
    f.required("mode", r.mode);
    f.required("schema_version", r.schema_version);
    f.defaulted("request_id", r.request_id);
    describe_call(f, r);
    f.optional("prompt_view", r.prompt_view);
    describe_raw_source(f, r);
    f.defaulted("path_handles", r.path_handles);
    f.defaulted("output_paths", r.output_paths);
    f.optional("display_ref", r.display_ref);
    f.optional("recovery_entry_ref", r.recovery_entry_ref);
    f.optional("preferred_followup_path_ref", r.preferred_followup_path_ref);
    f.defaulted("artifacts", r.artifacts);
    f.optional("returned_count", r.returned_count);
    f.optional("total_count", r.total_count);
    f.optional("error", r.error);
    f.optional("error_details", r.error_details);
    f.optional("warnings", r.warnings);
    f.optional("raw_payload", r.raw_payload);
    f.optional("raw_excerpt", r.raw_excerpt);
    f.optional("derived", r.derived);
    f.optional("rehydration_hint", r.rehydration_hint);
    f.optional("exact_read_plan", r.exact_read_plan);
    f.optional("preferred_read_request", r.preferred_read_request);
  }
};

struct ToolResultProtocolReceiptV2 : ToolResultCommonFieldsV2 {
  std::string payload_tier;

  static constexpr infra::RecordForm form = infra::stored_record_form("ToolResultProtocolReceiptV2");
  static void describe(auto& f, auto& r) {
    f.required("mode", r.mode);
    f.required("schema_version", r.schema_version);
    f.defaulted("request_id", r.request_id);
    f.defaulted("payload_tier", r.payload_tier);
    describe_call(f, r);
    describe_raw_source(f, r);
    f.optional("display_ref", r.display_ref);
    f.optional("recovery_entry_ref", r.recovery_entry_ref);
    f.optional("preferred_followup_path_ref", r.preferred_followup_path_ref);
    f.optional("returned_count", r.returned_count);
    f.optional("total_count", r.total_count);
    f.optional("error", r.error);
    f.optional("error_details", r.error_details);
    f.optional("warnings", r.warnings);
    f.optional("exact_read_plan", r.exact_read_plan);
    f.optional("preferred_read_request", r.preferred_read_request);
  }
};

// The readers take the block's content as a parsed value (keys visited in
// byte order, so the first bad value in that order fails) and move its
// summary and payloads into the record; errors carry no position.
std::expected<ToolResultEnvelopeV2, std::string> read_tool_result_envelope(infra::Json value);
std::expected<ToolResultProtocolReceiptV2, std::string> read_tool_result_protocol_receipt(infra::Json value);

// The receipt as the model reads it, in declaration order: an empty
// `request_id`, `payload_tier` or `available_capabilities` is left out.
infra::OrderedJson write_tool_result_protocol_receipt(const ToolResultProtocolReceiptV2& receipt);

}  // namespace ostrel::tools
