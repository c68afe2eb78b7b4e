#pragma once
// The evidence cards of one finished tool result, tried in a fixed order: a
// patent or paper fetch, a web search, a patent or paper search, a product
// patent data tool, a read-like `files` call. Cards come back without id,
// with one retrieval time for the whole call and with the stored artifact's
// provenance. Never fails: unusable input narrows the list.
#include <string_view>
#include <vector>

#include "evidence/evidence_card.hpp"
#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::evidence {

std::vector<EvidenceCard> build_evidence_cards_from_tool_result(const runtime::SessionState& session,
                                                                const llm::ToolUseRequest& call,
                                                                const infra::Json& result,
                                                                std::string_view artifact_ref);

// Fills what a card lacks: `artifact_source` "wire_result" always; with a
// non-blank reference also `artifact_ref` and the locator
// "session://<session id>/tool_results/<reference>" (both trimmed).
void attach_artifact_provenance(std::string_view session_id, std::vector<EvidenceCard>& cards,
                                std::string_view artifact_ref);

// The input's `action` is "cat", "head", "tail" or "grep", lower-cased but not trimmed.
bool is_files_read_like_action(const infra::Json& input);

}  // namespace ostrel::evidence
