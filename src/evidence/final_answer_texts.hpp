#pragma once
// The final answer's own checks and texts: removing search statistics the
// model wrote itself, the verification notice for a scored recommendation
// made without any captured source, the texts shown for a filtered or empty
// answer, and the cards the finished answer cites. Pure; patterns are
// compiled once per process.
#include <string>
#include <string_view>
#include <vector>

#include "evidence/evidence_card.hpp"

namespace ostrel::evidence {

// Drops model-written search-statistic lines and "Search statistics" sections,
// keeping everything from the first sources heading on; the result is trimmed.
std::string filter_search_statistic_claims(std::string_view text);

// A recommendation word, a scoring word and at least two table lines.
bool looks_like_scored_decision_report(std::string_view text);

std::string_view verification_heading(std::string_view reply_language);
std::string_view methodology_only_decision_notice(std::string_view reply_language);

// The verification notice appended when there is no captured source at all,
// no sources heading, no admission of missing sources and the text reads like
// a scored decision report; otherwise the text unchanged.
std::string append_methodology_only_decision_notice(std::string_view text, bool has_captured_sources,
                                                    std::string_view reply_language);

// What the user sees when the provider's content filter stopped the answer.
std::string_view content_filter_reply(std::string_view reply_language);

// "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: " with the "filtered" text when the model
// wrote something that the clean-up removed, else the "no content" text.
std::string empty_answer_message(bool model_wrote_text, std::string_view reply_language);

// The cards the answer cites: the sources it lists itself when it has such a
// list, else the visible cards its markers name, once each in order of first
// appearance.
std::vector<EvidenceCard> final_answer_provenance(std::string_view text, const std::vector<EvidenceCard>& cards);

// Neither an intermediate source detail nor a metric card.
bool is_visible_source_card(const EvidenceCard& card);

}  // namespace ostrel::evidence
