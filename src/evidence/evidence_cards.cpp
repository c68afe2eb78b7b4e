#include "evidence/evidence_cards.hpp"

#include <algorithm>

#include "infra/text/json_members.hpp"

namespace ostrel::evidence {

namespace {

using infra::Json;

std::optional<std::string> optional_text_of(const Json& object, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

EvidenceCard evidence_card_from_json(const Json& value) {
  EvidenceCard card;
  if (!value.is_object()) return card;
  card.id = infra::text_member_or_empty(value, "id");
  card.claim = infra::text_member_or_empty(value, "claim");
  card.source_type = infra::text_member_or_empty(value, "source_type");
  card.source_id = infra::text_member_or_empty(value, "source_id");
  card.source_title = infra::text_member_or_empty(value, "source_title");
  card.locator = infra::text_member_or_empty(value, "locator");
  card.patent_number = optional_text_of(value, "patent_number");
  card.evidence_kind = optional_text_of(value, "evidence_kind");
  card.artifact_ref = optional_text_of(value, "artifact_ref");
  if (auto support = value.find("citation_support"); support != value.end() && support->is_object())
    card.citation_support = CitationSupport{.claim = infra::text_member_or_empty(*support, "claim"),
                                            .locator = optional_text_of(*support, "locator"),
                                            .evidence_kind = optional_text_of(*support, "evidence_kind"),
                                            .artifact_ref = optional_text_of(*support, "artifact_ref")};
  return card;
}

std::vector<EvidenceCard> evidence_cards_from_json(const std::vector<Json>& values) {
  std::vector<EvidenceCard> cards;
  cards.reserve(values.size());
  for (const Json& value : values) cards.push_back(evidence_card_from_json(value));
  return cards;
}

bool is_intermediate_source_detail(std::string_view, std::string_view, std::string_view) { return false; }

bool is_metric_source_card(const EvidenceCard& card) {
  return card.evidence_kind == "search_summary" || card.evidence_kind == "search_overlap";
}

std::vector<EvidenceCard> build_request_scoped_source_cards(const std::vector<EvidenceCard>& cards,
                                                            const EvidenceSessionView&) {
  return cards;
}

std::vector<EvidenceCard> build_balanced_citation_anchor_cards(const std::vector<EvidenceCard>& cards,
                                                               std::size_t limit) {
  std::vector<std::string> sources;
  std::vector<std::vector<const EvidenceCard*>> by_source;
  for (const EvidenceCard& card : cards) {
    if (is_metric_source_card(card)) continue;
    auto found = std::ranges::find(sources, card.source_id);
    if (found == sources.end()) {
      sources.push_back(card.source_id);
      by_source.emplace_back();
      found = sources.end() - 1;
    }
    by_source[static_cast<std::size_t>(found - sources.begin())].push_back(&card);
  }
  std::vector<EvidenceCard> chosen;
  for (std::size_t round = 0; chosen.size() < limit; ++round) {
    bool any = false;
    for (const auto& group : by_source) {
      if (round >= group.size()) continue;
      any = true;
      if (chosen.size() == limit) break;
      chosen.push_back(*group[round]);
    }
    if (!any) break;
  }
  return chosen;
}

}  // namespace ostrel::evidence
