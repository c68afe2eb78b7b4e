#pragma once
// Citation units: the durable, citable form of the evidence cards of one
// stored tool result, each naming the artifact it came from and how to read
// it back. Units keep the cards' order; ids are "cu_0001", "cu_0002", ...
#include <cstddef>
#include <string_view>
#include <vector>

#include "evidence/evidence_card.hpp"
#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "runtime/session_state.hpp"
#include "tools/tool_results/artifact_persist.hpp"
#include "tools/tool_results/citation_units.hpp"

namespace ostrel::evidence {

std::vector<tools::ArtifactCitationUnit> extract_citation_units_from_tool_result(
    const runtime::SessionState& session, const llm::ToolUseRequest& call, const infra::Json& result,
    const tools::PersistedToolResultArtifact& artifact);

// `position` counts from 0. The unit's `artifact_ref` is the reference as
// given; its read target and default locator use it trimmed.
tools::ArtifactCitationUnit citation_unit_from_card(const runtime::SessionState& session,
                                                    std::string_view artifact_ref, std::size_t position,
                                                    const EvidenceCard& card);

// By evidence kind (exact), else "web_result" for a source type of "web"
// (ASCII case ignored, not trimmed), else "fetch_record".
tools::CitationUnitKind citation_unit_kind_for(const EvidenceCard& card);

}  // namespace ostrel::evidence
