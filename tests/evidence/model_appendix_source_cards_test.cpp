// Source cards read back from an answer's sources list: scoring, matching
// with its fallbacks, cards of lines alone and marker order.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "evidence/identity_keys.hpp"
#include "evidence/model_appendix_source_cards.hpp"
#include "infra/clock.hpp"

namespace ostrel::evidence {
namespace {

// Follows a sources-list line from score to finished card. The scoring test rates one parsed entry
// against one card, the next builds a card from a line with no request card behind it, and the
// matching test runs both over a whole appendix, where a line either takes over a request card or
// falls back to a card of its own. The last test does the same with no request cards at all.
// Expected lists are compared in order, so they check the sorting by marker as well.
EvidenceCard web(std::string id, std::string url, std::string title = "Page") {
  // The title is copied into source_id before it is moved into source_title, because designated
  // initializers run in member order. Two cards with the same title therefore share a source_id.
  return EvidenceCard{.id = std::move(id), .claim = "a claim", .source_type = "web", .source_id = "web:" + title,
                      .source_title = std::move(title), .url_or_path = std::move(url), .locator = "result"};
}

std::vector<std::string> card_ids(const std::vector<EvidenceCard>& cards) {
  std::vector<std::string> out;
  for (const auto& card : cards) out.push_back(card.id);
  return out;
}

TEST(ModelAppendixScore, UrlDecidesThenTheBestOtherCriterion) {
  EvidenceCard patent{.source_type = "patent", .source_id = "pn:US1234567B2", .source_title = "Cell stack",
                      .url_or_path = "https://p.example/US1234567B2", .locator = "claims", .patent_number = "US1234567B2"};
  struct Case {
    const char* line;
    unsigned score;
  };
  // The expected scores show how criteria combine. The URL gives 100 despite a capital in the host
  // and a trailing slash, and an equal locator adds 10. Without a URL, the title scores 70 under
  // "web" and 80 under "patent", the card's own type; the locator goes from 78 to 88 the same way.
  const std::vector<Case> cases = {
      {"- [S1] web x, https://P.example/US1234567B2/", 100},
      {"- [S1] paper x, https://p.example/US1234567B2, locator: claims", 110},
      {"- [S1] patent US1234567B2", 90},
      {"- [S1] patent y, locator: claims", 88},  // the locator, key word included
      {"- [S1] web y, locator: claims", 78},
      {"- [S1] patent x, \"Cell Stack\"", 80},
      {"- [S1] web x, \"Cell Stack\"", 70},
      {"- [S1] web pn:us1234567b2", 75},
      {"- [S1] web other", 0},
  };
  // The parser keeps the key word in its locator key, so the card has to hold the same full text
  // for the locator rows to match.
  patent.locator = "locator: claims";
  for (const Case& c : cases) {
    const auto entry = parse_model_source_entry(c.line);
    ASSERT_TRUE(entry) << c.line;
    EXPECT_EQ(score_model_source_entry_against_card(*entry, patent), c.score) << c.line;
  }
}

TEST(ModelAppendixCards, ACardOfTheLineAlone) {
  // The clock is pinned because a line without a retrieval time takes the current one:
  // 1'700'000'000 seconds is 2023-11-14T22:13:20 UTC, the value expected of the bare card below.
  infra::set_clock_for_tests([] { return infra::SystemTime(std::chrono::seconds(1'700'000'000)); });
  // Of the two retrieved_at values the last one counts, and its closing dots are cut. The claim
  // and the hash still cover the entry text unchanged, dots included.
  const auto patent = build_request_scoped_source_card_from_line(
      "- [S3] patent CN115000000A, https://p.example/x, retrieved_at: a, retrieved_at: 2026-01-02..");
  ASSERT_TRUE(patent);
  EXPECT_EQ(*patent, (EvidenceCard{.id = "S3",
                                   .claim = "patent CN115000000A, https://p.example/x, retrieved_at: a, retrieved_at: 2026-01-02..",
                                   .source_type = "patent",
                                   .source_id = "pn:CN115000000A",
                                   .source_title = "CN115000000A",
                                   .url_or_path = "https://p.example/x",
                                   .locator = "model-authored source entry",
                                   .snippet_hash = "sha256:" + stable_sha256_hex("patent CN115000000A, https://p.example/x, "
                                                                                 "retrieved_at: a, retrieved_at: 2026-01-02.."),
                                   .retrieved_at = "2026-01-02",
                                   .confidence = 0.0F,
                                   .patent_number = "CN115000000A",
                                   .canonical_url = "https://p.example/x",
                                   .evidence_kind = "model_sources_appendix"}));

  // With no known type word the type becomes "source", the text itself serves as the id, and the
  // marker is read in lower case.
  const auto bare = build_request_scoped_source_card_from_line("- [s2] something said");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->source_type, "source");
  EXPECT_EQ(bare->source_id, "model:something said");
  EXPECT_EQ(bare->source_title, "Source detail");
  EXPECT_EQ(bare->retrieved_at, "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(build_request_scoped_source_card_from_line("- [S4] news Daily, \"  \"")->source_title, "Daily");

  // These lines give no card for different reasons: S0 and P2 are not usable markers, the summary,
  // artifact and provenance texts describe tool output rather than a source, and the last line
  // lacks its list bullet.
  for (const char* refused : {"- [S0] web a", "- [P2] web a", "- [S1] search summary: 3 hits", "- [S1] 检索汇总: 3",
                              "- [S1] artifact:tr_1 matched_total=4", "- [S1] tool provenance: files", "[S1] web a"})
    EXPECT_FALSE(build_request_scoped_source_card_from_line(refused)) << refused;
  infra::set_clock_for_tests({});
}

TEST(ModelAppendixCards, MatchingKeepsPatentMarkersAndFallsBackInTurn) {
  EvidenceCard patent{.id = "S4", .claim = " ", .source_type = "patent", .source_id = "pn:US1234567B2",
                      .source_title = "Cell stack", .url_or_path = "https://p.example/US1234567B2",
                      .locator = "search_result", .patent_number = "US1234567B2"};
  std::vector<EvidenceCard> request = {web("S1", "https://a.example/1", "Alpha"),
                                             web("S2", "https://b.example/2", "Twin"),
                                             web("S3", "https://c.example/3", "Twin"), patent};
  // Both Twin cards start with the source_id "web:Twin". Changing one makes them distinct sources,
  // so a title match alone can no longer choose between them.
  request[2].source_id = "web:other twin";
  const std::string answer =
      "Body.\n## Sources\n"
      "- [S1] patent US1234567B2\n"           // the patent card, which keeps S4
      "- [S7] web x, https://a.example/1\n"   // Alpha, renumbered to S7
      "- [S2] web x, \"Twin\"\n"              // a tie of two sources: the card carrying S2
      "- [S9] web x, \"Twin\"\n"              // a tie, no card carries S9: a card of the line
      "- [S7] web again\n"                    // S7 listed before
      "- [S10] tool provenance: files\n"      // nothing matches and the line gives no card
      "- [S8] web z, https://a.example/1\n";  // Alpha again: S8 is a new id, so it is pushed
  const auto cards = build_request_scoped_source_cards_from_model_appendix(answer, request);
  // S1 is absent although a line carries it: the patent number on that line outweighs the marker,
  // and the patent card keeps S4. The order follows the marker numbers, not the lines.
  EXPECT_EQ(card_ids(cards), (std::vector<std::string>{"S2", "S4", "S7", "S8", "S9"}));
  EXPECT_EQ(cards[1].claim, "patent US1234567B2") << "a blank claim takes the entry text";
  // The card keeps its own title, not the "x" of the line, and the later S7 line has not replaced
  // it.
  EXPECT_EQ(cards[2].source_title, "Alpha");
  // The evidence kind shows that S9 was built from its line and is neither of the Twin cards.
  EXPECT_EQ(cards[4].evidence_kind, "model_sources_appendix");

  // Two copies of one source tie without ambiguity: the first is taken.
  request[2].source_id = "WEB:Twin";
  // "WEB:Twin" and "web:Twin" differ only in case and count as one source.
  EXPECT_EQ(build_request_scoped_source_cards_from_model_appendix("Sources\n- [S9] web x, \"Twin\"", request)[0].url_or_path,
            "https://b.example/2");

  // A tool-provenance line whose marker names a request card still yields that card.
  EXPECT_EQ(
      card_ids(build_request_scoped_source_cards_from_model_appendix("Sources\n- [S1] tool provenance: x", request)),
            (std::vector<std::string>{"S1"}));
  EXPECT_TRUE(build_request_scoped_source_cards_from_model_appendix("No sources here.", request).empty());
}

TEST(ModelAppendixCards, CardsOfTextAloneInMarkerOrder) {
  const auto cards = build_request_scoped_source_cards_from_text(
      "Text\nSources:\n- [S10] web a\n- [S9] web b\n- [S9] web c\n- [S0] web d\n- [S2] web e\n");
  // Markers sort by number; as plain strings S10 would come before S2. S0 is refused here too.
  EXPECT_EQ(card_ids(cards), (std::vector<std::string>{"S2", "S9", "S10"}));
  // The first of the two S9 lines wins.
  EXPECT_EQ(cards[1].claim, "web b");
}

}  // namespace
}  // namespace ostrel::evidence
