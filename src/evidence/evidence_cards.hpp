#pragma once
// The evidence cards of a request as the step messages read them, before the
// evidence module arrives: a card read leniently from its JSON form, a card
// counts as metrics when it is a search summary or overlap, no card is an
// intermediate detail, every card of the request is a source card, and
// balancing takes the citable sources in turn.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/evidence_units.hpp"
#include "infra/text/json.hpp"

namespace ostrel::evidence {

struct CitationSupport {
  std::string claim;
  std::optional<std::string> locator;
  std::optional<std::string> evidence_kind;
  std::optional<std::string> artifact_ref;
};

struct EvidenceCard {
  std::string id;
  std::string claim;
  std::string source_type;
  std::string source_id;
  std::string source_title;
  std::string locator;
  std::optional<std::string> patent_number;
  std::optional<std::string> evidence_kind;
  std::optional<CitationSupport> citation_support;
  std::optional<std::string> artifact_ref;
};

// Missing or mistyped members read as empty or absent.
EvidenceCard evidence_card_from_json(const infra::Json& value);
std::vector<EvidenceCard> evidence_cards_from_json(const std::vector<infra::Json>& values);

bool is_intermediate_source_detail(std::string_view source_id, std::string_view locator, std::string_view claim);
bool is_metric_source_card(const EvidenceCard& card);

std::vector<EvidenceCard> build_request_scoped_source_cards(const std::vector<EvidenceCard>& cards,
                                                            const EvidenceSessionView& view);

// At most `limit` cards, metric cards left out: one card of each source in
// the order the sources first appear, then a second of each, and so on.
std::vector<EvidenceCard> build_balanced_citation_anchor_cards(const std::vector<EvidenceCard>& cards,
                                                               std::size_t limit);

}  // namespace ostrel::evidence
