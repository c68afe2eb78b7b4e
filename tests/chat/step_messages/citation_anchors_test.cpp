/*
 * Checks how evidence cards become citation anchors: first the budget worked out from window size
 * and card count, then the registry built under that budget, then the object a single card turns
 * into. The helpers derive source, locator and artifact reference from an index, so the expected
 * counts and order can be worked out by hand. The tests share no state, but the registry test
 * expects the same numbers that the budget test pins for 30 cards in a 64000 window.
 */
#include "chat/step_messages/citation_anchors.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <tuple>

namespace ostrel::chat {
namespace {

using infra::Json;

evidence::EvidenceCard card(std::string id, std::string source_id, std::string claim = "a claim") {
  return {.id = std::move(id), .claim = std::move(claim), .source_type = "web", .source_id = std::move(source_id)};
}

// Distinct passages (locators) of `sources` sources, each source one stored tool result.
std::vector<evidence::EvidenceCard> cards_from(int count, int sources) {
  std::vector<evidence::EvidenceCard> cards;
  // Sources rotate with the index, so neighbouring cards differ in source: with 3 sources, card 4
  // is E4 from src1 with locator p4 and artifact tr_1. `sources` must not be zero, as it is the
  // divisor.
  for (int i = 0; i < count; ++i) {
    cards.push_back(card("E" + std::to_string(i), "src" + std::to_string(i % sources)));
    cards.back().locator = "p" + std::to_string(i);
    cards.back().artifact_ref = "tr_" + std::to_string(i % sources);
  }
  return cards;
}

TEST(CitationAnchorBudget, ScalesWithTheWindowAndTheCards) {
  struct Case {
    std::uint64_t window, available, cap, count;
    std::string_view mode;
    std::uint64_t preview;
  };
  // The count is the smaller of available and cap: at 64000, 30 cards give 25 and 9 give 9. The
  // mode follows that count, with 8 still compact, 9 standard, 13 expanded and 17 wide. The cap is
  // 32 at 128000 and at the two larger windows, and the last row would also show arithmetic that
  // wraps.
  const std::vector<Case> cases = {
      {64000, 30, 25, 25, "wide", 200},     {64000, 0, 25, 0, "compact", 80},
      {64000, 8, 25, 8, "compact", 80},     {64000, 9, 25, 9, "standard", 120},
      {64000, 13, 25, 13, "expanded", 160}, {64000, 17, 25, 17, "wide", 200},
      {128000, 40, 32, 32, "wide", 200},    {1000000, 40, 32, 32, "wide", 200},
      {std::numeric_limits<std::uint64_t>::max(), 40, 32, 32, "wide", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.window) + " / " + std::to_string(c.available));
    const CitationAnchorBudget budget = citation_anchor_budget(c.window, c.available);
    EXPECT_EQ(budget.cap, c.cap);
    EXPECT_EQ(budget.anchor_count, c.count);
    EXPECT_EQ(budget.mode, c.mode);
    EXPECT_EQ(budget.claim_preview_chars, c.preview);
  }
}

TEST(CitationAnchorRegistry, BalancesSourcesAndReportsItsBudget) {
  std::vector<evidence::EvidenceCard> cards = cards_from(30, 3);
  // Its search_summary kind keeps this card out of the count: 31 cards go in and 30 are available.
  cards.push_back({.id = "M1", .source_id = "metrics", .evidence_kind = "search_summary"});
  const CitationAnchorRegistry built = build_citation_anchor_registry(cards, 64000);
  EXPECT_EQ(built.available, 30u) << "metric cards are not citable";
  // Ends the test when no registry was made, because the next line dereferences it.
  ASSERT_TRUE(built.registry);
  const Json& registry = *built.registry;
  EXPECT_EQ(registry["mode"], "citation_anchor_registry_v1");
  EXPECT_EQ(registry["registry_budget"], (Json{{"mode", "wide"},
                                               {"max_anchor_count", 25},
                                               {"selected_anchor_count", 25},
                                               {"available_anchor_count", 30},
                                               {"claim_preview_chars", 200}}));
  ASSERT_EQ(registry["anchors"].size(), 25u);
  std::map<std::string, int> per_source;
  for (const Json& anchor : registry["anchors"]) ++per_source[anchor["display_identifier"].get<std::string>()];
  // 25 anchors over 3 sources make 8 full rounds and one more, which goes to the first source.
  EXPECT_EQ(per_source, (std::map<std::string, int>{{"src0", 9}, {"src1", 8}, {"src2", 8}}));
  EXPECT_EQ(registry["anchors"][0]["marker"], "E0");
  EXPECT_EQ(registry["anchors"][1]["marker"], "E1") << "the sources take turns";
}

TEST(CitationAnchorRegistry, NoneWithoutUsableCards) {
  EXPECT_FALSE(build_citation_anchor_registry({}, 64000).registry);
  // A list with cards but no citable one ends like an empty list, with no registry at all rather
  // than one with zero anchors.
  const CitationAnchorRegistry only_metrics =
      build_citation_anchor_registry({{.id = "M", .evidence_kind = "search_overlap"}}, 64000);
  EXPECT_FALSE(only_metrics.registry);
  EXPECT_EQ(only_metrics.available, 0u);
}

TEST(SourceCardAnchor, ShowsTraceabilityIdentifierAndShortPreview) {
  const std::string claim70(70, 'c');
  // The outer spaces go first, then the 70 letters are cut to 61 plus three dots, 64 characters in
  // all. The larger preview sizes do not lengthen it.
  for (std::uint64_t preview : {80u, 120u, 160u, 200u}) {
    const Json anchor = source_card_anchor_object(card("E1", "s", "  " + claim70 + " "), preview);
    EXPECT_EQ(anchor["claim_preview"], std::string(61, 'c') + "...");
  }
  // The edge of that cut: 64 characters still fit and stay whole.
  const Json exactly64 = source_card_anchor_object(card("E1", "s", std::string(64, 'x')), 80);
  EXPECT_EQ(exactly64["claim_preview"], std::string(64, 'x'));

  // The citation_support values win over the card's own: its claim replaces "card claim", and its
  // search_summary kind gives aggregate_metrics although the card says web_result. The trimmed
  // patent number wins over source_id as the identifier.
  evidence::EvidenceCard full{.id = "E7",
                    .claim = "card claim",
                    .source_type = "patent",
                    .source_id = " US123 ",
                    .source_title = "A title",
                    .locator = "p. 4",
                    .patent_number = " US 1,234 ",
                    .evidence_kind = "web_result",
                    .citation_support = evidence::CitationSupport{.claim = "support claim", .evidence_kind = "search_summary"},
                    .artifact_ref = "tr_r1_1_c1"};
  // Comparing the whole object also fails on an extra or missing key.
  EXPECT_EQ(source_card_anchor_object(full, 80), (Json{{"marker", "E7"},
                                                       {"source_type", "patent"},
                                                       {"traceability", "aggregate_metrics"},
                                                       {"display_identifier", "US 1,234"},
                                                       {"title", "A title"},
                                                       {"locator", "p. 4"},
                                                       {"artifact_ref", "tr_r1_1_c1"},
                                                       {"claim_preview", "support claim"}}));

  // Without a patent number the identifier is the trimmed source_id, except for search_overlap,
  // which shows the title. An unknown kind and no kind both fall back to source_card.
  const std::vector<std::tuple<std::optional<std::string>, std::string, std::string>> kinds = {
      {"fetch_excerpt", "exact_fragment", "US123"},
      {"files_snippet", "exact_fragment", "US123"},
      {"web_aggregate_summary", "aggregate_summary", "US123"},
      {"search_overlap", "aggregate_metrics", "A title"},
      {"something_else", "source_card", "US123"},
      {std::nullopt, "source_card", "US123"},
  };
  for (const auto& [kind, traceability, identifier] : kinds) {
    SCOPED_TRACE(kind.value_or("(none)"));
    evidence::EvidenceCard plain{.id = "E", .source_id = " US123 ", .source_title = " A title ", .evidence_kind = kind};
    const Json anchor = source_card_anchor_object(plain, 80);
    EXPECT_EQ(anchor["traceability"], traceability);
    EXPECT_EQ(anchor["display_identifier"], identifier);
    EXPECT_EQ(anchor["artifact_ref"], Json(nullptr));
  }
}

}  // namespace
}  // namespace ostrel::chat
