/*
 * Turns evidence cards into the JSON registry of citation anchors for a step. The usable cards are
 * counted, the context window and that count give a budget, a balanced choice of cards is made
 * within it, and each chosen card becomes one anchor object. The functions keep no state, so equal
 * cards and an equal window give an equal budget.
 */
#include "chat/step_messages/citation_anchors.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "evidence/card_predicates.hpp"
#include "infra/text/utf8.hpp"
#include "infra/saturating.hpp"

namespace ostrel::chat {

namespace {

using infra::Json;

// Previews stay this short whatever the density reports.
constexpr std::uint64_t claim_preview_hard_limit = 64;
constexpr std::uint64_t anchor_chars_each = 74;
constexpr std::uint64_t max_anchors = 32;

bool is_usable(const evidence::EvidenceCard& card) {
  return !evidence::is_intermediate_source_detail(card.source_id, card.locator, card.claim) && !evidence::is_metric_source_card(card);
}

// The kind on the citation support wins over the card's own. A missing kind and one the table does
// not know both end as "source_card", so a new kind needs a row only if it should read
// differently.
std::string_view traceability_of(const evidence::EvidenceCard& card) {
  std::optional<std::string> kind = card.evidence_kind;
  if (card.citation_support && card.citation_support->evidence_kind) kind = card.citation_support->evidence_kind;
  if (!kind) return "source_card";
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> table{{
      {"web_result", "exact_fragment"},
      {"search_record", "exact_fragment"},
      {"fetch_excerpt", "exact_fragment"},
      {"files_snippet", "exact_fragment"},
      {"search_summary", "aggregate_metrics"},
      {"search_overlap", "aggregate_metrics"},
      {"web_aggregate_summary", "aggregate_summary"},
  }};
  for (const auto& [unit, traceability] : table)
    if (*kind == unit) return traceability;
  return "source_card";
}

// Summary cards show their title. Other cards, and summaries with a blank title, show the patent
// number if it is not blank, otherwise the source id.
std::string display_identifier_of(const evidence::EvidenceCard& card) {
  const bool summary_kind = card.evidence_kind == "search_summary" || card.evidence_kind == "search_overlap";
  if (const std::string_view title = infra::trim_whitespace(card.source_title); summary_kind && !title.empty())
    return std::string(title);
  if (card.patent_number)
    if (const std::string_view number = infra::trim_whitespace(*card.patent_number); !number.empty())
      return std::string(number);
  return std::string(infra::trim_whitespace(card.source_id));
}

std::string claim_preview(std::string_view claim, std::uint64_t claim_preview_chars) {
  const std::string_view trimmed = infra::trim_whitespace(claim);
  const std::uint64_t limit = std::min(claim_preview_chars, claim_preview_hard_limit);
  if (infra::utf8_char_count(trimmed) <= limit) return std::string(trimmed);
  // The dots count towards the limit: at 64, a longer claim keeps 61 characters plus "...". The
  // test for 3 keeps the unsigned subtraction from wrapping round. Cutting by characters and not
  // bytes avoids splitting a UTF-8 sequence.
  return std::string(infra::utf8_prefix(trimmed, limit >= 3 ? limit - 3 : 0)) + "...";
}

}  // namespace

// When no card is usable, intermediate details count after all and only metric cards stay out, so
// such a set can still get anchors.
std::uint64_t usable_card_count(const std::vector<evidence::EvidenceCard>& cards) {
  const auto usable = static_cast<std::uint64_t>(std::ranges::count_if(cards, is_usable));
  if (usable > 0) return usable;
  return static_cast<std::uint64_t>(
      std::ranges::count_if(cards, [](const evidence::EvidenceCard& card) { return !evidence::is_metric_source_card(card); }));
}

// Example: a window of 50000 gives a = 20000 and b = 1500, so c is 1500 and the cap 1500 / 74 =
// 20. With 10 cards available the count is 10 and the mode "standard". The floor of 1000 keeps the
// cap at 13 or more, and `max_anchors` holds it at 32 for large windows.
CitationAnchorBudget citation_anchor_budget(std::uint64_t context_window, std::uint64_t available) {
  const std::uint64_t a = std::max<std::uint64_t>(infra::saturating_mul(context_window, 6) / 100, 20000);
  const std::uint64_t b = std::max<std::uint64_t>(infra::saturating_mul(context_window, 3) / 100, 1000);
  const std::uint64_t c = std::min({a, b, std::uint64_t{48000}});
  CitationAnchorBudget budget;
  budget.cap = std::min(c / anchor_chars_each, max_anchors);
  budget.anchor_count = std::min(available, budget.cap);
  const std::uint64_t k = budget.anchor_count;
  // The mode follows the anchors really granted, not the cap, so few cards give "compact" even in
  // a large window. Zero cards land here too.
  if (k <= 8) {
    budget.mode = "compact";
    budget.claim_preview_chars = 80;
  } else if (k <= 12) {
    budget.mode = "standard";
    budget.claim_preview_chars = 120;
  } else if (k <= 16) {
    budget.mode = "expanded";
    budget.claim_preview_chars = 160;
  } else {
    budget.mode = "wide";
    budget.claim_preview_chars = 200;
  }
  return budget;
}

CitationAnchorRegistry build_citation_anchor_registry(const std::vector<evidence::EvidenceCard>& source_cards,
                                                      std::uint64_t context_window) {
  CitationAnchorRegistry result{.available = usable_card_count(source_cards)};
  const CitationAnchorBudget budget = citation_anchor_budget(context_window, result.available);
  const std::vector<evidence::EvidenceCard> anchors =
      evidence::build_balanced_citation_anchor_cards(source_cards, static_cast<std::size_t>(budget.anchor_count));
  // Without anchors `registry` is left unset, but `available` is still reported.
  if (anchors.empty()) return result;
  Json anchor_objects = Json::array();
  for (const evidence::EvidenceCard& card : anchors)
    anchor_objects.push_back(source_card_anchor_object(card, budget.claim_preview_chars));
  // `max_anchor_count` is the budget after limiting it to the available cards, while
  // `selected_anchor_count` is what the selection returned.
  result.registry = Json{{"mode", "citation_anchor_registry_v1"},
                         {"registry_budget",
                          {{"mode", budget.mode},
                           {"max_anchor_count", budget.anchor_count},
                           {"selected_anchor_count", anchors.size()},
                           {"available_anchor_count", result.available},
                           {"claim_preview_chars", budget.claim_preview_chars}}},
                         {"anchors", std::move(anchor_objects)}};
  return result;
}

Json source_card_anchor_object(const evidence::EvidenceCard& card, std::uint64_t claim_preview_chars) {
  // A claim from the citation support replaces the card's own, the same preference
  // `traceability_of` has for the evidence kind.
  const std::string& claim = card.citation_support ? card.citation_support->claim : card.claim;
  return {{"marker", card.id},
          {"source_type", card.source_type},
          {"traceability", traceability_of(card)},
          {"display_identifier", display_identifier_of(card)},
          {"title", card.source_title},
          {"locator", card.locator},
          {"artifact_ref", card.artifact_ref ? Json(*card.artifact_ref) : Json(nullptr)},
          {"claim_preview", claim_preview(claim, claim_preview_chars)}};
}

}  // namespace ostrel::chat
