// Cards read leniently from the JSON the step messages are given.
#include <gtest/gtest.h>

#include "evidence/evidence_cards.hpp"
#include "infra/text/json.hpp"

namespace ostrel::evidence {
namespace {

using infra::Json;

TEST(EvidenceCardsFromJson, MistypedOrMissingMembersReadAsEmpty) {
  // A number as id, a string as confidence and an array as locator each leave their member at its
  // default instead of failing the card; null leaves the patent number unset and the unknown
  // member is ignored. The support lacks its evidence kind and is still kept.
  const Json value = Json::parse(R"({"id": 7, "claim": "c", "source_type": "web", "confidence": "high",
      "patent_number": null, "evidence_kind": "web_result", "locator": ["x"], "extra": 1,
      "citation_support": {"claim": "s", "locator": "l", "artifact_ref": "tr_1"}})");
  const EvidenceCard card = evidence_card_from_json(value);
  EXPECT_EQ(card, (EvidenceCard{.claim = "c", .source_type = "web", .evidence_kind = "web_result",
                                .citation_support = CitationSupport{.claim = "s", .locator = "l",
                                                                    .artifact_ref = "tr_1"}}));
  // A support whose claim is a number, and which has no locator, is dropped as a whole, while the
  // card around it is still read.
  const Json bad_support = Json{{"claim", "c"}, {"citation_support", {{"claim", 3}}}};
  EXPECT_FALSE(evidence_card_from_json(bad_support).citation_support);
  // Elements that are no objects become default cards rather than being skipped, so the result has
  // one card per element.
  EXPECT_EQ(evidence_cards_from_json({Json("text"), Json::array()}), (std::vector<EvidenceCard>(2)));
}

}  // namespace
}  // namespace ostrel::evidence
