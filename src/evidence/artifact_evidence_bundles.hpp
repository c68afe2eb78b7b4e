#pragma once
// The evidence of a session's stored tool results, read back from its
// `tool_results` folder: one bundle per artifact whose manifest and unit
// files read, and the evidence session view rebuilt from them. Unreadable
// folders, manifests and unit files, and folder names that are not UTF-8,
// are passed over; nothing here fails.
#include <optional>
#include <string_view>
#include <vector>

#include "evidence/evidence_session_view.hpp"
#include "runtime/session_state.hpp"
#include "tools/tool_results/artifact_manifest.hpp"

namespace ostrel::evidence {

struct ArtifactEvidenceBundle {
  tools::ToolResultArtifactManifest manifest;
  std::vector<tools::ArtifactCitationUnit> citation_units;
  std::vector<tools::ArtifactMetricUnit> metric_units;
};

// Sorted by step, then creation time, tool call id and artifact reference.
// A filter that is not blank keeps the artifacts whose stored request id is
// the trimmed filter exactly; a blank one keeps all.
std::vector<ArtifactEvidenceBundle> load_artifact_evidence_bundles(const runtime::ToolSessionState& session,
                                                                   std::optional<std::string_view> request_filter);

EvidenceSessionView rebuild_evidence_session_view(const runtime::ToolSessionState& session,
                                                  std::optional<std::string_view> request_filter);

// The view that rebuild_evidence_session_view gives for the filter, from
// bundles loaded once without a filter, so a caller that needs the views of
// many requests reads each artifact once.
EvidenceSessionView build_evidence_session_view(const std::vector<ArtifactEvidenceBundle>& bundles,
                                                std::optional<std::string_view> request_filter);

// The same view, moving the units out of the bundles it keeps (left without
// units), for a caller that builds each request's view once from bundles no
// two of its views share.
EvidenceSessionView take_evidence_session_view(std::vector<ArtifactEvidenceBundle>& bundles,
                                               std::optional<std::string_view> request_filter);

}  // namespace ostrel::evidence
