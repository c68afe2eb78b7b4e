/*
 * Turns manifest text into a manifest record, handing parse errors back to the caller.
 */
#include "tools/tool_results/artifact_manifest.hpp"

namespace ostrel::tools {

std::expected<ToolResultArtifactManifest, std::string> read_tool_result_manifest(std::string_view text) {
  return infra::read_json_text<ToolResultArtifactManifest>(text);
}

}  // namespace ostrel::tools
