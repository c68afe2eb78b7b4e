#include "tools/tool_results/artifact_persist.hpp"

#include <system_error>

#include "infra/clock.hpp"
#include "infra/text/utf8.hpp"
#include "telemetry/event.hpp"
#include "tools/tool_results/artifact_folder.hpp"
#include "tools/tool_results/followup_handles.hpp"
#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "tools/tool_results/result_status.hpp"
#include "tools/tool_results/source_characteristics.hpp"

namespace ostrel::tools {
namespace {

bool stores_primary_payload(const mcp::McpPrimaryPayloadExtraction& extraction) {
  return extraction.payload && (extraction.kind == McpPrimaryPayloadKind::structured ||
                                extraction.kind == McpPrimaryPayloadKind::text);
}

}  // namespace

std::expected<PersistedToolResultArtifact, std::string> persist_tool_result_artifact(
    const runtime::ToolSessionState& session, const ToolResultArtifactInput& input) {
  // Never fall back to the working folder of the process.
  if (session.session_dir.empty()) return std::unexpected(std::string("the session has no folder to store results in"));
  const std::string artifact_ref = artifact_ref_for(input.request_id, input.step, input.tool_call_id);
  const auto folder = artifact_folder(session, artifact_ref);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());

  const std::string wire_text = artifact_json_text(input.result);
  if (auto written = write_artifact_file(folder, wire_result_file_name, wire_text); !written)
    return std::unexpected(std::move(written.error()));

  auto extraction = mcp::extract_mcp_primary_payload_details(input.result);
  std::optional<infra::Json> primary_payload;
  if (stores_primary_payload(extraction)) {
    if (auto written = write_artifact_file(folder, primary_payload_file_name, artifact_json_text(*extraction.payload));
        !written)
      return std::unexpected(std::move(written.error()));
    primary_payload = std::move(extraction.payload);
  }
  const auto traits =
      primary_payload
          ? resolve_source_characteristics(ToolResultRawSource::primary_payload, *primary_payload, extraction.kind)
          : resolve_source_characteristics(ToolResultRawSource::wire_result, input.result, extraction.kind);

  ToolResultArtifactManifest manifest;
  manifest.schema_version = tool_result_manifest_schema_version;
  manifest.artifact_ref = artifact_ref;
  manifest.request_id = input.request_id;
  manifest.step = input.step;
  manifest.tool_call_id = input.tool_call_id;
  manifest.tool_name = input.tool_name;
  manifest.tool_provider = input.tool_provider;
  manifest.status = tool_result_artifact_status(input.result, input.is_error);
  manifest.is_error = input.is_error;
  manifest.mcp_server_name = input.mcp_server_name;
  manifest.mcp_original_name = input.mcp_original_name;
  manifest.mcp_role = input.mcp_role;
  manifest.schema_fingerprint = input.schema_fingerprint;
  manifest.created_at = telemetry::rfc3339_utc(infra::now());
  manifest.wire_result_path = wire_result_file_name;
  if (primary_payload) manifest.primary_payload_path = std::string(primary_payload_file_name);
  manifest.citation_units_path = citation_units_file_name;
  manifest.metric_units_path = metric_units_file_name;
  manifest.wire_result_bytes = wire_text.size();
  manifest.primary_payload_present = primary_payload.has_value();
  manifest.raw_shape = traits.raw_shape;
  manifest.primary_payload_kind = extraction.kind;
  manifest.json_pointer_supported = traits.json_pointer_supported;
  manifest.preferred_read_source = traits.preferred_read_source;
  manifest.preferred_read_quality = traits.preferred_read_quality;
  manifest.preferred_read_mode = traits.preferred_read_mode;
  manifest.path_handles = input.path_handles;
  manifest.output_paths = input.output_paths;
  manifest.display_ref =
      select_display_ref(session, input.output_paths, input.path_handles, collect_path_handle_paths(input.result));
  manifest.primary_payload_parse_failure = extraction.parse_failure;
  manifest.primary_payload_source_chars = extraction.source_chars;

  const std::string empty_units = artifact_json_text(infra::Json::array());
  for (std::string_view name : {citation_units_file_name, metric_units_file_name}) {
    if (auto written = write_artifact_file(folder, name, empty_units); !written)
      return std::unexpected(std::move(written.error()));
  }
  if (auto written = write_manifest(folder, manifest); !written) return std::unexpected(std::move(written.error()));
  return PersistedToolResultArtifact{artifact_ref, std::move(manifest), input.result, std::move(primary_payload)};
}

std::expected<ToolResultArtifactManifest, std::string> persist_tool_result_followup_bundle_refs(
    const runtime::ToolSessionState& session, std::string_view artifact_ref, const WrittenToolFollowupBundle& bundle) {
  auto manifest = load_tool_result_manifest(session, artifact_ref);
  if (!manifest) return manifest;
  manifest->recovery_entry_ref = bundle.manifest_ref;
  manifest->followup_bundle_manifest_ref = bundle.manifest_ref;
  manifest->followup_bundle_primary_ref = bundle.primary_ref;
  manifest->followup_bundle_summary_ref = bundle.summary_ref;
  manifest->followup_bundle_primary_kind = bundle.primary_kind;
  manifest->followup_bundle_continuation_ref = bundle.continuation_ref;
  if (auto written = write_manifest(artifact_folder(session, artifact_ref), *manifest); !written)
    return std::unexpected(std::move(written.error()));
  return manifest;
}

}  // namespace ostrel::tools
