// Citation anchors: the three passes, round-robin groups, and the identity
// keys by which cards and units count once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evidence/anchor_selection.hpp"

namespace ostrel::evidence {
namespace {

// Unit, claim, source and URL are built from id, so cards with different ids differ in these
// fields unless a test makes them agree. id is read several times and therefore copied, not moved.
EvidenceCard card(std::string id, std::string artifact_ref, std::optional<std::string> kind = "web_result") {
  return EvidenceCard{.id = id,
                      .citation_unit_id = "u_" + id,
                      .claim = "claim of " + id,
                      .source_type = "web",
                      .source_id = "web:" + id,
                      .url_or_path = "https://example.org/" + id,
                      .locator = "result",
                      .evidence_kind = std::move(kind),
                      .artifact_ref = std::move(artifact_ref)};
}

// Each aggregate gets its own artifact, tr_S1 for S1, and so forms a group of its own.
EvidenceCard aggregate(std::string id) { return card(id, "tr_" + id, "web_aggregate_summary"); }

std::vector<std::string> ids(const std::vector<EvidenceCard>& cards) {
  std::vector<std::string> out;
  for (const auto& c : cards) out.push_back(c.id);
  return out;
}

// Order is part of the result. At limit 10 the six aggregates first get four slots, then S7 and S8
// come in, and S5 and S6 fill up. At limit 1 their first share is zero, so S3 wins; with no other
// cards, the fill gives them every slot.
TEST(BalancedAnchors, PassesGiveAggregatesASmallShareThenOthersThenFill) {
  struct Case {
    const char* name;
    std::vector<EvidenceCard> cards;
    std::size_t limit;
    std::vector<std::string> expected;
  };
  std::vector<EvidenceCard> six_and_two;
  for (int i = 1; i <= 6; ++i) six_and_two.push_back(aggregate("S" + std::to_string(i)));
  six_and_two.push_back(card("S7", "tr_7"));
  six_and_two.push_back(card("S8", "tr_8"));
  std::vector<EvidenceCard> one_artifact;
  // Ten cards share one artifact and so one group; at limit 2 the second slot goes to S11, not S2.
  for (int i = 1; i <= 10; ++i) one_artifact.push_back(card("S" + std::to_string(i), "tr_big"));
  one_artifact.push_back(card("S11", "tr_small"));
  EvidenceCard metric = card("S9", "tr_m", "search_summary");
  EvidenceCard intermediate = card("S10", "tr_i");
  // The kind stays web_result, so it is the source_id naming an artifact that keeps this card out.
  intermediate.source_id = "artifact:tr_i";

  // In the last case S1 and s01 have different units and artifacts and clash only as markers: case
  // and leading zeros do not make a new one.
  const std::vector<Case> cases = {
      {"limit 1 leaves the aggregates no slot", {aggregate("S1"), aggregate("S2"), card("S3", "tr_3")}, 1, {"S3"}},
      {"four aggregates, the others, then the fill", six_and_two, 10,
       {"S1", "S2", "S3", "S4", "S7", "S8", "S5", "S6"}},
      {"only aggregates may take every slot", {aggregate("S1"), aggregate("S2"), aggregate("S3")}, 3,
       {"S1", "S2", "S3"}},
      {"one tool result's many cards do not crowd out another", one_artifact, 2, {"S1", "S11"}},
      {"limit 0", {card("S1", "tr_1")}, 0, {}},
      {"metric cards and intermediate details are never anchors", {metric, intermediate, card("S1", "tr_1")}, 5,
       {"S1"}},
      {"a marker id is chosen once across all passes",
       {aggregate("S1"), card("s01", "tr_x"), card("S2", "tr_y")}, 5, {"S1", "S2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(build_balanced_citation_anchor_cards(c.cards, c.limit)), c.expected) << c.name;
}

TEST(BalancedAnchors, RoundRobinOverGroupsSkipsChosenIdsAndRepeatedUnits) {
  std::vector<EvidenceCard> cards = {card("S1", "G1"), card("S2", "G1"), card("S3", "G1"), card("S4", "G2"),
                                     card("S5", "G3"), card("S6", "G3")};
  // Holds pointers into cards, so that vector must not grow while refs is in use.
  std::vector<const EvidenceCard*> refs;
  for (const auto& c : cards) refs.push_back(&c);
  // Captures refs by reference, so the last call sees the card inserted below.
  const auto pick = [&](const ChosenAnchorIds& chosen, std::size_t limit) {
    std::vector<std::string> out;
    for (const EvidenceCard* c : select_balanced_visible_cards(refs, chosen, limit)) out.push_back(c->id);
    return out;
  };
  // G1 holds S1 to S3, G2 holds S4, and G3 holds S5 and S6. One card per group gives S1, S4, S5;
  // the next round adds S2 and S6 and reaches 5.
  EXPECT_EQ(pick({}, 5), (std::vector<std::string>{"S1", "S4", "S5", "S2", "S6"}));
  // With S1 and S4 taken, G2 has nothing left. The rounds are S2, S5 and then S3, S6, which ends
  // below the limit.
  EXPECT_EQ(pick({"S4", "S1"}, 10), (std::vector<std::string>{"S2", "S5", "S3", "S6"}));
  EXPECT_TRUE(pick({}, 0).empty());

  // The same unit of the same artifact counts once, whatever its marker.
  EvidenceCard again = cards[0];
  // Only the marker changes; the unit u_S1 and the artifact G1 remain those of S1.
  again.id = "S9";
  refs.insert(refs.begin() + 1, &again);
  EXPECT_EQ(pick({}, 3), (std::vector<std::string>{"S1", "S4", "S5"}));
}

TEST(BalancedAnchors, GroupsFallBackFromArtifactToLocatorToUnitToTheCardAlone) {
  const auto bare = [](std::string id, std::string ref, std::optional<std::string> locator,
                       std::optional<std::string> unit) {
    EvidenceCard c = card(id, std::move(ref));
    c.artifact_locator = std::move(locator);
    c.citation_unit_id = std::move(unit);
    return c;
  };
  // A blank artifact reference groups by locator; then by unit; cards
  // without either stand alone.
  std::vector<EvidenceCard> cards = {bare("S1", " ", "loc", "u1"),     bare("S2", "", "loc", "u2"),
                                     bare("S3", " ", std::nullopt, "u3"), bare("S4", "", " ", "u4"),
                                     bare("S5", "", std::nullopt, std::nullopt), bare("S6", "", std::nullopt, std::nullopt)};
  std::vector<const EvidenceCard*> refs;
  for (const auto& c : cards) refs.push_back(&c);
  std::vector<std::string> first_round;
  // The limit equals the number of groups, so one round uses it up. S1 and S2 share loc, and S2
  // would have its turn only in a second round.
  for (const EvidenceCard* c : select_balanced_visible_cards(refs, {}, 5)) first_round.push_back(c->id);
  EXPECT_EQ(first_round, (std::vector<std::string>{"S1", "S3", "S4", "S5", "S6"}));
}

TEST(AnchorIdentityKeys, UnitsAndCards) {
  // With the artifact in the key, the same unit id in two artifacts gives two keys. A blank
  // artifact counts as none.
  EXPECT_EQ(citation_unit_identity_key(" u1 ", " tr_a "), "artifact:tr_a|unit:u1");
  EXPECT_EQ(citation_unit_identity_key(" u1 ", std::nullopt), "u1");
  EXPECT_EQ(citation_unit_identity_key(" u1 ", "  "), "u1");

  struct Case {
    EvidenceCard card;
    std::string expected;
  };
  // The key uses the first identity present: the unit, then an S marker in normal form (s03
  // becomes S3), then source type, id and locator. E1 is no S marker, so it takes the last form,
  // which keeps the spaces around w.
  const std::vector<Case> cases = {
      {{.id = "S1", .citation_unit_id = " cu_1 ", .artifact_ref = "tr_a"}, "citation_unit:artifact:tr_a|unit:cu_1"},
      {{.id = "S1", .citation_unit_id = "cu_1"}, "citation_unit:cu_1"},
      {{.id = "s03", .citation_unit_id = " "}, "marker:S3"},
      {{.id = "E1", .source_type = "web", .source_id = " w ", .locator = "result"}, "card:web| w |result"},
  };
  for (const Case& c : cases) EXPECT_EQ(request_scoped_source_identity_key(c.card), c.expected) << c.expected;
}

}  // namespace
}  // namespace ostrel::evidence
