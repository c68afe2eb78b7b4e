// Web evidence cards from a normalised web search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evidence/web_evidence_cards.hpp"
#include "infra/text/json.hpp"

namespace ostrel::evidence {
namespace {

using infra::Json;
using tools::NormalizedWebSearchLikeResult;
using tools::NormalizedWebSearchRow;
using tools::WebSearchReference;

// Rows with references give a card for each reference that has an address, and the row's own
// address is not used. Here the first row gives two cards, its blank third reference none, the
// next two rows one each, and the row with no address none, so four in all.
TEST(WebEvidenceCards, OneCardPerReferenceOrOnePerHit) {
  NormalizedWebSearchLikeResult result;
  result.rows.push_back(NormalizedWebSearchRow{
      {WebSearchReference{"Review", "https://r1", std::nullopt}, WebSearchReference{std::nullopt, "https://r2", "Own"},
       WebSearchReference{" ", "  ", "no link"}},
      "https://row",
      "Row excerpt",
      Json{{"title", "Row title"}}});
  result.rows.push_back(NormalizedWebSearchRow{{}, " https://plain ", std::nullopt, Json{{"title", " Plain "}}});
  result.rows.push_back(NormalizedWebSearchRow{{}, "https://untitled", "Only excerpt", Json::object()});
  result.rows.push_back(NormalizedWebSearchRow{{}, std::nullopt, "No link", Json{{"title", "T"}}});

  const auto cards = into_evidence_cards(result, "2024-06-01T10:00:00Z");
  // This must stop the test on a mismatch, because the loop below indexes expected by the card
  // count.
  ASSERT_EQ(cards.size(), 4u);
  struct Expected {
    std::string title, url, locator, claim;
  };
  // Missing fields fall back: a reference without an excerpt takes the row's, and a card without a
  // title shows its address. With no excerpt at all, the trimmed title becomes the claim, as for
  // "Plain".
  const std::vector<Expected> expected = {{"Review", "https://r1", "reference", "Row excerpt"},
                                          {"https://r2", "https://r2", "reference", "Own"},
                                          {"Plain", "https://plain", "result", "Plain"},
                                          {"https://untitled", "https://untitled", "result", "Only excerpt"}};
  for (std::size_t i = 0; i < cards.size(); ++i) {
    EXPECT_EQ(cards[i].source_title, expected[i].title) << i;
    EXPECT_EQ(cards[i].url_or_path, expected[i].url) << i;
    EXPECT_EQ(cards[i].canonical_url, expected[i].url) << i;
    EXPECT_EQ(cards[i].locator, expected[i].locator) << i;
    EXPECT_EQ(cards[i].claim, expected[i].claim) << i;
    EXPECT_EQ(cards[i].source_type, "web");
    EXPECT_EQ(cards[i].evidence_kind, "web_result");
    EXPECT_FLOAT_EQ(cards[i].confidence, 0.7F);
    EXPECT_EQ(cards[i].retrieved_at, "2024-06-01T10:00:00Z");
    EXPECT_TRUE(cards[i].id.empty());
  }
}

TEST(WebEvidenceCards, SourceIdAndSnippetHashDigestKindUrlAndClaim) {
  // Address and claim are padded with blanks here to show that both are trimmed before hashing,
  // although the stored claim keeps its blanks.
  const auto card = build_web_evidence_card("web", "T", " https://a ", "result", 0.7F, " claim ", "now", "web_result");
  // SHA-256 of "web_result|https://a|claim".
  EXPECT_EQ(card.snippet_hash, "sha256:a0797f554e89c4655d31258718157d308838905d85c91561d10f1702a95a9711");
  // The source id carries the first twelve hex digits of the snippet hash, so equal digests also
  // mean equal source ids.
  EXPECT_EQ(card.source_id, "web:a0797f554e89");
  EXPECT_EQ(card.claim, " claim ") << "the claim is kept as given";
  const auto same = build_web_evidence_card("web", "Other", "https://a", "reference", 0.1F, "claim", "x", "web_result");
  EXPECT_EQ(same.snippet_hash, card.snippet_hash) << "title, locator and time are not part of the digest";
  EXPECT_EQ(same.source_id, card.source_id);
  EXPECT_FALSE(card.citation_unit_id || card.patent_id || card.patent_number || card.citation_support ||
               card.artifact_ref || card.artifact_source || card.artifact_locator);
  // Address and claim match the first card once trimmed, so only the evidence kind can change the
  // digest.
  const auto other = build_web_evidence_card("web", "T", "https://a", "result", 0.7F, "claim", "now", "other_kind");
  EXPECT_NE(other.snippet_hash, card.snippet_hash);
}

}  // namespace
}  // namespace ostrel::evidence
