#pragma once
// Storing one finished tool call as its artifact folder, and recording the
// follow-up bundle written for a large result in the artifact's manifest.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "tools/tool_results/artifact_manifest.hpp"

namespace ostrel::tools {

// What the caller knows of the call; stored as given.
struct ToolResultArtifactInput {
  std::string request_id;
  std::uint32_t step = 0;
  std::string tool_call_id;
  std::string tool_name;
  std::string tool_provider;  // "mcp" or "builtin"
  infra::Json result;         // for a failed call, the failure value
  bool is_error = false;
  std::vector<std::string> path_handles;  // the `handle` texts of the result's `path_handles`
  std::vector<std::string> output_paths;
  std::optional<std::string> mcp_server_name;
  std::optional<std::string> mcp_original_name;
  std::optional<std::string> mcp_role;
  std::optional<std::string> schema_fingerprint;
};

struct PersistedToolResultArtifact {
  std::string artifact_ref;
  ToolResultArtifactManifest manifest;
  infra::Json wire_result;
  std::optional<infra::Json> primary_payload;  // present exactly when `primary_payload.json` was written
};

// The references of a follow-up bundle written for one large result.
struct WrittenToolFollowupBundle {
  std::string manifest_ref;
  std::string summary_ref;
  std::string primary_ref;
  std::string primary_kind;
  std::optional<std::string> continuation_ref;
};

// Writes wire_result.json, primary_payload.json (structured or text payloads
// only), empty unit files and manifest.json last, so a folder with a manifest
// is complete. Storing the same call again overwrites its files.
std::expected<PersistedToolResultArtifact, std::string> persist_tool_result_artifact(
    const runtime::ToolSessionState& session, const ToolResultArtifactInput& input);

// Sets the bundle members of the manifest (removing an earlier continuation
// when the bundle has none) and rewrites it; nothing is written when the
// manifest cannot be loaded.
std::expected<ToolResultArtifactManifest, std::string> persist_tool_result_followup_bundle_refs(
    const runtime::ToolSessionState& session, std::string_view artifact_ref, const WrittenToolFollowupBundle& bundle);

}  // namespace ostrel::tools
