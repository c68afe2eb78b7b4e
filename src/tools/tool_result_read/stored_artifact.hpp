#pragma once
// How the read-back reaches a stored artifact: its manifest, one of its
// sources, and the characteristics of a loaded source. Every read goes
// through the artifact store's loaders, which keep reads inside the
// artifact folder.
#include <expected>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "tools/tool_results/artifact_manifest.hpp"
#include "tools/tool_results/tool_result_kinds.hpp"

namespace ostrel::tools {

std::expected<ToolResultArtifactManifest, std::string> load_stored_manifest(const runtime::SessionState& session,
                                                                            std::string_view artifact_ref);

std::expected<infra::Json, std::string> load_stored_source(const runtime::SessionState& session,
                                                           std::string_view artifact_ref, ToolResultRawSource source);

struct StoredSourceTraits {
  ToolResultSourceQuality quality = ToolResultSourceQuality::unknown;
  ToolResultRawShape shape = ToolResultRawShape::structured_json;
  bool json_pointer_supported = false;
};

// The primary payload kind a read of `source` works with: "none" for the wire
// result; the manifest's kind for the primary payload, or, when that is
// "none", one derived from the loaded value.
McpPrimaryPayloadKind read_payload_kind(ToolResultRawSource source, McpPrimaryPayloadKind manifest_kind,
                                        const infra::Json& value);

StoredSourceTraits stored_source_traits(ToolResultRawSource source, const infra::Json& value,
                                        McpPrimaryPayloadKind kind);

}  // namespace ostrel::tools
