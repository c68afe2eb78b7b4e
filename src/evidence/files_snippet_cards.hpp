#pragma once
// Cards from what a read-like `files` call showed of documents the session
// downloaded: a snippet is cited only when the document's metadata file
// names it and an earlier search bundle of the session gives its address.
#include <string_view>
#include <vector>

#include "evidence/evidence_card.hpp"
#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::evidence {

// Documents (and their metadata files) outside the session folder give no card.
std::vector<EvidenceCard> build_files_snippet_cards(const runtime::SessionState& session,
                                                    const llm::ToolUseRequest& call, const infra::Json& result,
                                                    std::string_view retrieved_at);

}  // namespace ostrel::evidence
