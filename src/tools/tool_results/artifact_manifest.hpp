#pragma once
// The `manifest.json` of a stored tool result: which files the result keeps
// and how it may be read back. Read from the file's text by the rules of
// stored records (infra/records/record_stream.hpp); the reader checks types,
// ranges and enumeration names only, not `created_at`'s format nor the values
// of the free texts (`mcp_role`, `followup_bundle_primary_kind`).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "tools/tool_results/tool_result_kinds.hpp"

namespace ostrel::tools {

struct ToolResultArtifactManifest {
  std::uint32_t schema_version = 0;
  std::string artifact_ref;
  std::string request_id;
  std::uint32_t step = 0;
  std::string tool_call_id;
  std::string tool_name;
  std::string tool_provider;
  std::string status;
  bool is_error = false;
  std::optional<std::string> mcp_server_name;
  std::optional<std::string> mcp_original_name;
  std::optional<std::string> mcp_role;
  std::optional<std::string> schema_fingerprint;
  std::string created_at;
  std::string wire_result_path;
  std::optional<std::string> primary_payload_path;
  std::string citation_units_path;
  std::string metric_units_path;
  std::uint64_t wire_result_bytes = 0;
  bool primary_payload_present = false;
  ToolResultRawShape raw_shape = ToolResultRawShape::structured_json;
  McpPrimaryPayloadKind primary_payload_kind = McpPrimaryPayloadKind::none;
  bool json_pointer_supported = false;
  ToolResultRawSource preferred_read_source = ToolResultRawSource::wire_result;
  ToolResultSourceQuality preferred_read_quality = ToolResultSourceQuality::unknown;
  ToolResultReadMode preferred_read_mode = ToolResultReadMode::json_pointer;
  std::vector<std::string> path_handles;
  std::vector<std::string> output_paths;
  std::optional<std::string> display_ref;
  std::optional<std::string> recovery_entry_ref;
  std::optional<std::string> preferred_followup_path_ref;
  std::optional<std::string> followup_bundle_manifest_ref;
  std::optional<std::string> followup_bundle_primary_ref;
  std::optional<std::string> followup_bundle_summary_ref;
  std::optional<std::string> followup_bundle_primary_kind;
  std::optional<std::string> followup_bundle_continuation_ref;
  std::optional<std::string> primary_payload_parse_failure;
  std::uint64_t primary_payload_source_chars = 0;
  // false: the call had no units of that kind and the folder keeps no file of
  // them (nothing to write, nor to sync before the manifest); absent: the
  // manifest's file holds them, as in every folder stored before.
  std::optional<bool> citation_units_stored;
  std::optional<bool> metric_units_stored;

  static constexpr infra::RecordForm form = infra::stored_record_form("ToolResultArtifactManifest");
  static void describe(auto& f, auto& r) {
    f.required("schema_version", r.schema_version);
    f.required("artifact_ref", r.artifact_ref);
    f.required("request_id", r.request_id);
    f.required("step", r.step);
    f.required("tool_call_id", r.tool_call_id);
    f.required("tool_name", r.tool_name);
    f.required("tool_provider", r.tool_provider);
    f.required("status", r.status);
    f.required("is_error", r.is_error);
    f.optional("mcp_server_name", r.mcp_server_name);
    f.optional("mcp_original_name", r.mcp_original_name);
    f.optional("mcp_role", r.mcp_role);
    f.optional("schema_fingerprint", r.schema_fingerprint);
    f.required("created_at", r.created_at);
    f.required("wire_result_path", r.wire_result_path);
    f.optional("primary_payload_path", r.primary_payload_path);
    f.required("citation_units_path", r.citation_units_path);
    f.required("metric_units_path", r.metric_units_path);
    f.required("wire_result_bytes", r.wire_result_bytes);
    f.required("primary_payload_present", r.primary_payload_present);
    f.defaulted("raw_shape", r.raw_shape);
    f.defaulted("primary_payload_kind", r.primary_payload_kind);
    f.defaulted("json_pointer_supported", r.json_pointer_supported);
    f.defaulted("preferred_read_source", r.preferred_read_source);
    f.defaulted("preferred_read_quality", r.preferred_read_quality);
    f.defaulted("preferred_read_mode", r.preferred_read_mode);
    f.defaulted("path_handles", r.path_handles);
    f.defaulted("output_paths", r.output_paths);
    f.optional("display_ref", r.display_ref);
    f.optional("recovery_entry_ref", r.recovery_entry_ref);
    f.optional("preferred_followup_path_ref", r.preferred_followup_path_ref);
    f.optional("followup_bundle_manifest_ref", r.followup_bundle_manifest_ref);
    f.optional("followup_bundle_primary_ref", r.followup_bundle_primary_ref);
    f.optional("followup_bundle_summary_ref", r.followup_bundle_summary_ref);
    f.optional("followup_bundle_primary_kind", r.followup_bundle_primary_kind);
    f.optional("followup_bundle_continuation_ref", r.followup_bundle_continuation_ref);
    f.optional("primary_payload_parse_failure", r.primary_payload_parse_failure);
    f.defaulted("primary_payload_source_chars", r.primary_payload_source_chars);
    f.optional("citation_units_stored", r.citation_units_stored);
    f.optional("metric_units_stored", r.metric_units_stored);
  }

  bool operator==(const ToolResultArtifactManifest&) const = default;
};

// The whole text of a `manifest.json` (UTF-8); errors end in " at line L column C".
std::expected<ToolResultArtifactManifest, std::string> read_tool_result_manifest(std::string_view text);

}  // namespace ostrel::tools
