#pragma once
// Writing and loading the citation and metric units beside a stored result.
// Both files are found through the artifact's manifest.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/session_state.hpp"
#include "tools/tool_results/artifact_manifest.hpp"
#include "tools/tool_results/citation_units.hpp"
#include "tools/tool_results/metric_units.hpp"

namespace ostrel::tools {

// Replaces the citation file, then the metric file (each written, with units
// or none), then rewrites the manifest as loaded, naming both as kept; stops
// at the first failure.
std::expected<ToolResultArtifactManifest, std::string> persist_tool_result_units(
    const runtime::ToolSessionState& session, std::string_view artifact_ref,
    const std::vector<ArtifactCitationUnit>& citation_units, const std::vector<ArtifactMetricUnit>& metric_units);

// A missing unit file fails (it is not an empty list), unless the manifest
// says the folder keeps none of that kind: then the list is empty.
std::expected<std::vector<ArtifactCitationUnit>, std::string> load_tool_result_citation_units(
    const runtime::ToolSessionState& session, std::string_view artifact_ref);
std::expected<std::vector<ArtifactMetricUnit>, std::string> load_tool_result_metric_units(
    const runtime::ToolSessionState& session, std::string_view artifact_ref);

// The same through a manifest already loaded from that reference's folder,
// for a caller that reads the manifest and both unit files of an artifact.
std::expected<std::vector<ArtifactCitationUnit>, std::string> load_tool_result_citation_units(
    const runtime::ToolSessionState& session, std::string_view artifact_ref, const ToolResultArtifactManifest& manifest);
std::expected<std::vector<ArtifactMetricUnit>, std::string> load_tool_result_metric_units(
    const runtime::ToolSessionState& session, std::string_view artifact_ref, const ToolResultArtifactManifest& manifest);

}  // namespace ostrel::tools
