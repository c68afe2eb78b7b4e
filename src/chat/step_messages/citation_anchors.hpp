#pragma once
// The small set of sources a step offers the model to cite: how many usable
// cards the request has, how many anchors the context window affords, and
// the anchor registry of the working set. Pure.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "evidence/anchor_selection.hpp"
#include "infra/text/json.hpp"

namespace ostrel::chat {

// Cards that are neither intermediate details nor metrics; when there are
// none, the cards that are not metrics.
std::uint64_t usable_card_count(const std::vector<evidence::EvidenceCard>& cards);

struct CitationAnchorBudget {
  std::uint64_t cap = 0;
  std::uint64_t anchor_count = 0;
  std::string_view mode;  // "compact", "standard", "expanded", "wide"
  std::uint64_t claim_preview_chars = 0;
};

// The anchor count and density for a context window of `context_window`
// tokens and `available` usable cards.
CitationAnchorBudget citation_anchor_budget(std::uint64_t context_window, std::uint64_t available);

struct CitationAnchorRegistry {
  std::optional<infra::Json> registry;  // none when no anchor was chosen
  std::uint64_t available = 0;
};

CitationAnchorRegistry build_citation_anchor_registry(const std::vector<evidence::EvidenceCard>& source_cards,
                                                      std::uint64_t context_window);

infra::Json source_card_anchor_object(const evidence::EvidenceCard& card, std::uint64_t claim_preview_chars);

}  // namespace ostrel::chat
