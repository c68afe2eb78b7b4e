#pragma once
// The final response pipeline: the model's last text becomes the answer the
// user sees (markers checked and renumbered, patent citations repaired, the
// sources block and the system's own sections appended), together with the
// cards it cites and the citation warnings raised on the way. Depends only on
// its arguments; writes nothing but log output.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context_packs/turn_analysis/turn_runtime_signals.hpp"
#include "evidence/citation_contract.hpp"
#include "evidence/evidence_card.hpp"
#include "evidence/evidence_session_view.hpp"
#include "llm/diagnostics/empty_response.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::evidence {

struct FinalResponseArguments {
  std::string_view request_id;
  std::string_view session_id;  // only its hash is logged
  std::uint32_t step = 0;
  std::string final_text;
  std::optional<std::string> provider_finish_reason;
  const std::vector<std::string>& tool_summary_lines;
  const std::vector<std::string>& output_paths;
  const std::vector<EvidenceCard>& evidence_cards;
  const EvidenceSessionView& evidence_view;
  // Corrects the search-result counts the answer states against those the
  // turn's tool results showed (the chat side owns that evidence).
  std::function<std::string(std::string)> enforce_cited_counts;
  std::string_view evidence_mode;
  std::string_view search_metrics_visibility;
  std::string_view reply_language;
  const context_packs::TurnRuntimeSignals& runtime_signals;
  const runtime::SessionState* session_state = nullptr;
  std::optional<llm::EmptyResponseDiagnostic> empty_response_diagnostic;
};

struct PreparedFinalResponse {
  std::string text;
  std::vector<EvidenceCard> provenance;     // the cards the answer cites, `id` their marker
  std::vector<CitationWarning> diagnostics;  // unresolved patent metadata first, then the contract's
};

// Fails only when nothing is left to show; the message is for the user.
std::expected<PreparedFinalResponse, std::string> prepare_final_response_text_with_provenance_and_diagnostics(
    FinalResponseArguments arguments);

}  // namespace ostrel::evidence
