/*
 * Builds a call's artifact in memory, writes its files, and lets the manifest complete the folder.
 * Preparing derives the manifest from the input and the shape of the result. Storing the files
 * then fills in the byte count and the unit flags of that same manifest, so the manifest may be
 * written only after that step. A follow-up bundle's references can be set between the two steps,
 * or added later by loading and rewriting the manifest. Errors travel back as text, and each step
 * stops at its first failed write.
 */
#include "tools/tool_results/artifact_persist.hpp"

#include <system_error>

#include "infra/files/user_data_paths.hpp"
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

// A view without a value, or of another kind, gets no payload file; its content is then read
// through the wire result alone.
bool stores_primary_payload(const mcp::McpPrimaryPayloadView& primary) {
  return primary.get() &&
         (primary.kind() == McpPrimaryPayloadKind::structured || primary.kind() == McpPrimaryPayloadKind::text);
}

}  // namespace

std::expected<PreparedToolResultArtifact, std::string> prepare_tool_result_artifact(
    const runtime::ToolSessionState& session, const ToolResultArtifactInput& input) {
  // Never fall back to the working folder of the process.
  if (session.session_dir.empty()) return std::unexpected(std::string("the session has no folder to store results in"));
  // Static because the prepared artifact keeps this address after the function returns; a local
  // value would leave `wire_result` dangling when the input has no result.
  static const infra::Json no_result;
  const infra::Json& result = input.result ? *input.result : no_result;
  const std::string artifact_ref = artifact_ref_for(input.request_id, input.step, input.tool_call_id);

  const auto primary = mcp::view_mcp_primary_payload(result);
  std::shared_ptr<const infra::Json> primary_payload;
  // Stays null when no payload file is due. The path, the presence flag and the choice of traits
  // below all follow this one pointer, so they cannot disagree.
  if (stores_primary_payload(primary)) primary_payload = primary.shared();
  // The read hints must describe the value a reader will open: the payload when it gets its own
  // file, otherwise the whole wire result.
  const auto traits =
      primary_payload
          ? resolve_source_characteristics(ToolResultRawSource::primary_payload, *primary_payload, primary.kind())
          : resolve_source_characteristics(ToolResultRawSource::wire_result, result, primary.kind());

  ToolResultArtifactManifest manifest;
  manifest.schema_version = tool_result_manifest_schema_version;
  manifest.artifact_ref = artifact_ref;
  manifest.request_id = input.request_id;
  manifest.step = input.step;
  manifest.tool_call_id = input.tool_call_id;
  manifest.tool_name = input.tool_name;
  manifest.tool_provider = input.tool_provider;
  manifest.status = tool_result_artifact_status(result, input.is_error);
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
  manifest.primary_payload_present = primary_payload != nullptr;
  manifest.raw_shape = traits.raw_shape;
  // Set even when no payload file is stored, so the kind alone does not tell that a file exists;
  // `primary_payload_present` does.
  manifest.primary_payload_kind = primary.kind();
  manifest.json_pointer_supported = traits.json_pointer_supported;
  manifest.preferred_read_source = traits.preferred_read_source;
  manifest.preferred_read_quality = traits.preferred_read_quality;
  manifest.preferred_read_mode = traits.preferred_read_mode;
  manifest.path_handles = input.path_handles;
  manifest.output_paths = input.output_paths;
  manifest.display_ref =
      select_display_ref(session, input.output_paths, input.path_handles, collect_path_handle_paths(result));
  manifest.primary_payload_parse_failure = primary.parse_failure();
  manifest.primary_payload_source_chars = primary.source_chars();

  // Only the address of the result is kept, so the caller's value must stay alive and unchanged
  // until the files are stored.
  return PreparedToolResultArtifact{.artifact = {artifact_ref, std::move(manifest), std::move(primary_payload)},
                                    .folder = artifact_folder(session, artifact_ref),
                                    .wire_result = &result};
}

std::expected<StoredToolResultFiles, std::string> store_tool_result_files(
    PreparedToolResultArtifact& prepared, const std::vector<ArtifactCitationUnit>& citation_units,
    const std::vector<ArtifactMetricUnit>& metric_units) {
  const auto& folder = prepared.folder;
  auto& manifest = prepared.artifact.manifest;
  if (auto made = infra::ensure_dir(folder); !made) return std::unexpected(made.error());
  std::vector<ArtifactFile> files;
  // The wire result is written straight from the value, and measured as it goes.
  std::uint64_t wire_bytes = 0;
  // `wire` and `wire_bytes` are captured by reference below, so both must live until
  // `write_artifact_files` returns.
  const infra::FilePieces wire = artifact_json_pieces(*prepared.wire_result);
  files.push_back({manifest.wire_result_path, [&](const infra::PutPiece& put) {
                     wire([&](std::string_view piece) {
                       // Counts bytes as they pass, sparing a second serialisation: pieces of 4096
                       // and 100 bytes give 4196. A piece is counted before it is put, but a
                       // failed write returns before the total reaches the manifest.
                       wire_bytes += piece.size();
                       return put(piece);
                     });
                   }});
  if (prepared.artifact.primary_payload && manifest.primary_payload_path)
    files.push_back({*manifest.primary_payload_path, artifact_json_pieces(*prepared.artifact.primary_payload)});
  // Most calls have no units: each file not written is one sync fewer before the manifest.
  manifest.citation_units_stored = citation_units.empty() ? std::optional<bool>(false) : std::nullopt;
  // Both flags are set on each store, so none lingers from an earlier one. With three citation
  // units and no metric units, the citation flag is absent and its file is written, while the
  // metric flag is false and its file is left out.
  manifest.metric_units_stored = metric_units.empty() ? std::optional<bool>(false) : std::nullopt;
  if (!citation_units.empty())
    files.push_back(
        {manifest.citation_units_path, artifact_text_pieces(artifact_json_text(infra::write_json(citation_units)))});
  if (!metric_units.empty())
    files.push_back(
        {manifest.metric_units_path, artifact_text_pieces(artifact_json_text(infra::write_json(metric_units)))});
  auto names = write_artifact_files(folder, files);
  if (!names) return std::unexpected(std::move(names.error()));
  // The size is known only once the pieces have been written, so the manifest must not be
  // serialised before this point.
  manifest.wire_result_bytes = wire_bytes;
  return StoredToolResultFiles{std::move(*names)};
}

std::expected<void, std::string> store_tool_result_manifest(const std::filesystem::path& folder,
                                                            const ToolResultArtifactManifest& manifest,
                                                            const StoredToolResultFiles& files) {
  // On failure nothing is removed: the manifest already in the folder may still name the old unit
  // files as kept.
  if (auto written = write_manifest_after_files(folder, files.names, manifest); !written) return written;
  // A file an earlier store of the call (or one a crash cut short) left of a
  // kind now kept as none goes once the manifest no longer names it as kept.
  std::error_code ignored;
  // An absent flag does not equal false, so only kinds explicitly marked as not kept are removed.
  // The file is usually not there at all, which is no error; if a removal fails, the leftover does
  // no harm, since the unit loaders check the flag before they look for the file.
  for (const auto& [stored, name] : {std::pair{manifest.citation_units_stored, &manifest.citation_units_path},
                                     std::pair{manifest.metric_units_stored, &manifest.metric_units_path}})
    if (stored == false) std::filesystem::remove(folder / *name, ignored);
  return {};
}

std::expected<void, std::string> store_tool_result_artifact(PreparedToolResultArtifact& prepared,
                                                            const std::vector<ArtifactCitationUnit>& citation_units,
                                                            const std::vector<ArtifactMetricUnit>& metric_units) {
  auto files = store_tool_result_files(prepared, citation_units, metric_units);
  if (!files) return std::unexpected(std::move(files.error()));
  // The manifest is taken from `prepared` after the files step, which has just updated it in
  // place; a copy made earlier would lack the size and the unit flags.
  return store_tool_result_manifest(prepared.folder, prepared.artifact.manifest, *files);
}

void set_followup_bundle_refs(ToolResultArtifactManifest& manifest, const WrittenToolFollowupBundle& bundle) {
  // The bundle's manifest doubles as the recovery entry, so these two references always change
  // together here.
  manifest.recovery_entry_ref = bundle.manifest_ref;
  manifest.followup_bundle_manifest_ref = bundle.manifest_ref;
  manifest.followup_bundle_primary_ref = bundle.primary_ref;
  manifest.followup_bundle_summary_ref = bundle.summary_ref;
  manifest.followup_bundle_primary_kind = bundle.primary_kind;
  manifest.followup_bundle_continuation_ref = bundle.continuation_ref;
}

std::expected<PersistedToolResultArtifact, std::string> persist_tool_result_artifact(
    const runtime::ToolSessionState& session, const ToolResultArtifactInput& input) {
  auto prepared = prepare_tool_result_artifact(session, input);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  // Empty unit lists mark both kinds as not kept, so a later load returns empty lists without
  // touching a file.
  if (auto stored = store_tool_result_artifact(*prepared, {}, {}); !stored)
    return std::unexpected(std::move(stored.error()));
  // The explicit move is needed because a member of a local object is not moved from implicitly on
  // return.
  return std::move(prepared->artifact);
}

std::expected<ToolResultArtifactManifest, std::string> persist_tool_result_followup_bundle_refs(
    const runtime::ToolSessionState& session, std::string_view artifact_ref, const WrittenToolFollowupBundle& bundle) {
  auto manifest = load_tool_result_manifest(session, artifact_ref);
  if (!manifest) return manifest;
  set_followup_bundle_refs(*manifest, bundle);
  // No other file of the folder changes here, so the manifest is written alone.
  if (auto written = write_manifest(artifact_folder(session, artifact_ref), *manifest); !written)
    return std::unexpected(std::move(written.error()));
  return manifest;
}

}  // namespace ostrel::tools
