#pragma once
// Storing one finished tool call as its artifact folder, and recording the
// follow-up bundle written for a large result in the artifact's manifest.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "tools/tool_results/artifact_manifest.hpp"
#include "tools/tool_results/citation_units.hpp"
#include "tools/tool_results/metric_units.hpp"

namespace ostrel::tools {

// What the caller knows of the call; stored as given. The result is read in
// place: it outlives the store (a large one is written out, never copied).
struct ToolResultArtifactInput {
  std::string request_id;
  std::uint32_t step = 0;
  std::string tool_call_id;
  std::string tool_name;
  std::string tool_provider;  // "mcp" or "builtin"
  const infra::Json* result = nullptr;  // for a failed call, the failure value
  bool is_error = false;
  std::vector<std::string> path_handles;  // the `handle` texts of the result's `path_handles`
  std::vector<std::string> output_paths;
  std::optional<std::string> mcp_server_name;
  std::optional<std::string> mcp_original_name;
  std::optional<std::string> mcp_role;
  std::optional<std::string> schema_fingerprint;
};

// The stored wire result is the call's own result, which its readers hold.
// The primary payload, present exactly when `primary_payload.json` was
// written, is the one the result's other readers share, or read in place in
// the result: never a copy of its own.
struct PersistedToolResultArtifact {
  std::string artifact_ref;
  ToolResultArtifactManifest manifest;
  std::shared_ptr<const infra::Json> primary_payload;
};

// The references of a follow-up bundle written for one large result.
struct WrittenToolFollowupBundle {
  std::string manifest_ref;
  std::string summary_ref;
  std::string primary_ref;
  std::string primary_kind;
  std::optional<std::string> continuation_ref;
};

// A call's artifact as it will be stored, before anything is written: the
// units of a result are drawn from it and stored with it, so each file of the
// folder is written once, straight from the values.
struct PreparedToolResultArtifact {
  PersistedToolResultArtifact artifact;
  std::filesystem::path folder;
  const infra::Json* wire_result = nullptr;  // the input's result
};

// The manifest and file texts of a call; fails only when the session has no
// folder. Writes nothing.
std::expected<PreparedToolResultArtifact, std::string> prepare_tool_result_artifact(
    const runtime::ToolSessionState& session, const ToolResultArtifactInput& input);

// Writes wire_result.json, primary_payload.json (structured or text payloads
// only), the unit files of the kinds the call has units of (the manifest says
// which: `citation_units_stored`, `metric_units_stored`) and manifest.json
// last, each once, so a folder with a manifest is complete. Storing the same
// call again overwrites its files. Stops at the first failure.
std::expected<void, std::string> store_tool_result_artifact(PreparedToolResultArtifact& prepared,
                                                            const std::vector<ArtifactCitationUnit>& citation_units,
                                                            const std::vector<ArtifactMetricUnit>& metric_units);

// store_tool_result_artifact in two parts, for a caller that learns more of
// the manifest (a follow-up bundle's references) after the files are written:
// the files first, unsynced (the manifest then holds their sizes and which
// units are kept); then the manifest, synced in one batch with them. Until
// the manifest is stored the folder counts as incomplete.
struct StoredToolResultFiles {
  std::vector<std::string> names;
};
std::expected<StoredToolResultFiles, std::string> store_tool_result_files(
    PreparedToolResultArtifact& prepared, const std::vector<ArtifactCitationUnit>& citation_units,
    const std::vector<ArtifactMetricUnit>& metric_units);
std::expected<void, std::string> store_tool_result_manifest(const std::filesystem::path& folder,
                                                            const ToolResultArtifactManifest& manifest,
                                                            const StoredToolResultFiles& files);

// Sets the bundle members of a manifest in memory (removing an earlier
// continuation when the bundle has none).
void set_followup_bundle_refs(ToolResultArtifactManifest& manifest, const WrittenToolFollowupBundle& bundle);

// Prepares and stores a call without units.
std::expected<PersistedToolResultArtifact, std::string> persist_tool_result_artifact(
    const runtime::ToolSessionState& session, const ToolResultArtifactInput& input);

// Sets the bundle members of the manifest (removing an earlier continuation
// when the bundle has none) and rewrites it; nothing is written when the
// manifest cannot be loaded.
std::expected<ToolResultArtifactManifest, std::string> persist_tool_result_followup_bundle_refs(
    const runtime::ToolSessionState& session, std::string_view artifact_ref, const WrittenToolFollowupBundle& bundle);

}  // namespace ostrel::tools
