// The request's numbered sources: patent identities, preference ranks,
// support priorities, merges, and numbering from a view or from cards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evidence/evidence_session_view.hpp"
#include "evidence/request_scoped_source_cards.hpp"

namespace ostrel::evidence {
namespace {

using Identity = PatentSourceIdentity;
using Kind = PatentSourceIdentity::Kind;

// These helpers do not normalise, so expected values must be written in final form: patent ids in
// lower case, patent numbers in upper case without blanks.
Identity id_of(std::string value) { return {Kind::PatentId, std::move(value)}; }
Identity number_of(std::string value) { return {Kind::PatentNumber, std::move(value)}; }

// The default source id and URL yield no identity, so a test controls merging through the two
// optional arguments alone. The default kind and locator give the lowest non-zero preference rank.
EvidenceCard patent(std::string id, std::optional<std::string> patent_id, std::optional<std::string> number,
                    std::string kind = "search_record", std::string locator = "search_result") {
  // The claim reads kind before the last initialiser moves from it. Braced initialisers are
  // evaluated in the order written, so the move must stay behind that use.
  return EvidenceCard{.id = std::move(id),
                      .claim = "claim of " + kind,
                      .source_type = "patent",
                      .source_id = "pn:x",
                      .source_title = "Quillop patent something",
                      .url_or_path = "https://patents.example.net/p",
                      .locator = std::move(locator),
                      .patent_id = std::move(patent_id),
                      .patent_number = std::move(number),
                      .evidence_kind = std::move(kind)};
}

// The markers are returned in list order, so one comparison shows which cards survived and at
// which position.
std::vector<std::string> ids(const RequestScopedSourceCards& sources) {
  std::vector<std::string> out;
  for (const auto& card : sources.cards) out.push_back(card.id);
  return out;
}

// Both text forms are trimmed and their prefixes match in any case, but the values are normalised
// differently: a pn: value must form a valid patent number, whereas a patent: value is only
// lower-cased and must not be blank.
TEST(PatentIdentities, FromSourceIdsUrlsAndCards) {
  struct Case {
    const char* name;
    std::optional<Identity> got;
    std::optional<Identity> expected;
  };
  // The URL parameter is matched by its whole name, so xpatentId does not count, and it is also
  // found inside a fragment. Quotes and trailing punctuation are stripped before the emptiness
  // check, which is why "ABC)." gives abc and ".)" gives nothing.
  const std::vector<Case> cases = {
      {"pn: prefix, any case, blanks inside", Identity::from_source_id(" PN:US 1234567 "), number_of("US1234567")},
      {"pn: number that does not normalise", Identity::from_source_id("pn:us12"), std::nullopt},
      {"patent: prefix", Identity::from_source_id("Patent: ABC-1 "), id_of("abc-1")},
      {"patent: with nothing after it", Identity::from_source_id("patent: "), std::nullopt},
      {"too short", Identity::from_source_id("pn"), std::nullopt},
      {"other prefix", Identity::from_source_id("web:abc"), std::nullopt},
      {"URL parameter with trailing punctuation", Identity::from_patent_url("https://x.example/p?patentId=ABC)."), id_of("abc")},
      {"URL parameter in a fragment", Identity::from_patent_url("https://x.example/#/d?a=1&PATENTID='Q9'&b=2"), id_of("q9")},
      {"URL parameter of only punctuation", Identity::from_patent_url("https://x.example/?patentId=.)"), std::nullopt},
      {"URL without the parameter", Identity::from_patent_url("https://x.example/?xpatentId=1"), std::nullopt},
      {"patent id", Identity::from_patent_id("  AbC "), id_of("abc")},
      {"blank patent id", Identity::from_patent_id("  "), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;

  // The id p-1 occurs in the patent id, the source id and url_or_path, but is listed once, at its
  // first place. The number follows, and the different id from canonical_url comes last, so one
  // card can carry two patent ids.
  EvidenceCard card = patent("S1", "P-1", "us 1234567 b2");
  card.source_id = "patent:p-1";
  card.canonical_url = "https://x.example/?patentId=P-2";
  card.url_or_path = "https://x.example/?patentId=p-1";
  EXPECT_EQ(Identity::identities_from_card(card),
            (std::vector<Identity>{id_of("p-1"), number_of("US1234567B2"), id_of("p-2")}));
  // The source type is compared without regard to case. "Web" switches off even the identities
  // that the patent fields and URLs would give, and "PATENT" brings back all three.
  card.source_type = "Web";
  EXPECT_TRUE(Identity::identities_from_card(card).empty()) << "only patent cards have identities";
  card.source_type = "PATENT";
  EXPECT_EQ(Identity::identities_from_card(card).size(), 3u);
}

// The two scales run in opposite directions: a higher rank means fuller content, while a lower
// priority means better support. A card can rank high and still have no priority, as a fetched
// record does.
TEST(PatentPreference, RanksAndSupportPriorities) {
  struct Case {
    std::optional<std::string> kind;
    std::string locator;
    std::string url;
    int rank;
    std::optional<int> priority;
  };
  // The highest matching rule decides the rank. An excerpt whose locator is "document" gets 4
  // rather than 3, and a fetched record at "description" gets 3 rather than 2. A URL ending in
  // .md, in any case and with blanks after it, is enough for rank 4 without a kind or locator.
  const std::vector<Case> cases = {
      {"fetch_excerpt", " Document ", "https://x", 4, 0},
      {std::nullopt, "", "https://x/doc.MD ", 4, std::nullopt},
      {"FETCH_EXCERPT", "p", "u", 3, 0},
      {std::nullopt, "claims", "u", 3, std::nullopt},
      {"fetch_record", "description", "u", 3, std::nullopt},
      {"fetch_record", "p", "u", 2, std::nullopt},
      {std::nullopt, "bibliography", "u", 2, std::nullopt},
      {"Search_Record", "p", "u", 1, 1},
      {std::nullopt, "SEARCH_RESULT", "u", 1, 1},
      {"web_result", " search_result", "u", 1, std::nullopt},  // the rank trims the locator, the priority does not
      {std::nullopt, "", "", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EvidenceCard card{.url_or_path = c.url, .locator = c.locator, .evidence_kind = c.kind};
    EXPECT_EQ(PatentSourcePreference::from_card(card).rank, c.rank) << c.locator << " " << c.url;
    EXPECT_EQ(citation_support_priority(c.kind, c.locator), c.priority) << c.locator;
  }

  // Support is built from the card's own claim, locator, kind and artifact reference, but only
  // when kind and locator have a priority.
  EvidenceCard search = patent("S1", std::nullopt, "US1234567", "search_record");
  search.artifact_ref = "tr_1";
  EXPECT_EQ(citation_support_from_card(search),
            (CitationSupport{.claim = "claim of search_record", .locator = "search_result",
                             .evidence_kind = "search_record", .artifact_ref = "tr_1"}));
  // Support already stored on the card takes precedence over anything derived from its fields.
  search.citation_support = CitationSupport{.claim = "own"};
  EXPECT_EQ(citation_support_from_card(search)->claim, "own");
  // A web result has no priority, so no support is made up for it.
  EXPECT_FALSE(citation_support_from_card(EvidenceCard{.locator = "result", .evidence_kind = "web_result"}));

  // A title is generic when it is blank or only says which patent was fetched. The phrase needs an
  // identifier behind it, and "Fetched patents of X" shows that a mere shared beginning does not
  // count.
  for (const char* generic : {"", "   ", "Fetched patent US1", "quillop patent X1234"})
    EXPECT_TRUE(is_generic_patent_source_title(generic)) << generic;
  for (const char* named : {"Fetched patent", "Fetched patents of X", "Cell stack"})
    EXPECT_FALSE(is_generic_patent_source_title(named)) << named;
}

// The surviving card keeps the marker and position of the first, so citations already using S1
// stay valid, while content and support are chosen separately: content by rank, support by
// priority.
TEST(SourceCardMerges, SamePatentMergesIntoTheFirstMarkerWithTheFullerContent) {
  RequestScopedSourceCards sources;
  EvidenceCard search = patent("S1", std::nullopt, "US1234567", "search_record");
  sources.push(search);
  // The blank in the number is removed by normalising, so both cards share the identity US1234567.
  // This card ranks 4 against 1 for the search card, so its URL and title replace the earlier
  // ones.
  EvidenceCard fetched = patent("S2", "PID-9", "US 1234567", "fetch_excerpt", "document");
  fetched.source_title = "Cell stack";
  fetched.url_or_path = "https://x.example/US1234567.md";
  sources.push(fetched);
  ASSERT_EQ(ids(sources), (std::vector<std::string>{"S1"}));
  const EvidenceCard& merged = sources.cards[0];
  EXPECT_EQ(merged.url_or_path, "https://x.example/US1234567.md");
  EXPECT_EQ(merged.source_title, "Cell stack");
  // The source id is rebuilt from the merged identities. A patent id is preferred to a number, so
  // the id that only the second card knew becomes the source id.
  EXPECT_EQ(merged.source_id, "patent:pid-9");
  EXPECT_EQ(merged.citation_support->evidence_kind, "fetch_excerpt") << "the better support wins";

  // A fetched card without support keeps the search record's support.
  RequestScopedSourceCards plain;
  plain.push(search);
  // The locator "document" gives this card rank 4, so its evidence kind wins, but fetch_record has
  // no support priority. Dropping the older support along with the older content would leave the
  // merged card with none.
  plain.push(patent("S2", std::nullopt, "US1234567", "fetch_record", "document"));
  ASSERT_EQ(plain.cards.size(), 1u);
  EXPECT_EQ(plain.cards[0].citation_support->evidence_kind, "search_record");
  EXPECT_EQ(plain.cards[0].evidence_kind, "fetch_record");
  // Neither card has a patent id, so the normalised number supplies the source id.
  EXPECT_EQ(plain.cards[0].source_id, "pn:US1234567");

  // A tie keeps the earlier card's content.
  RequestScopedSourceCards tie;
  EvidenceCard first = patent("S1", std::nullopt, "US7654321");
  first.claim = "first claim";
  EvidenceCard second = patent("S2", std::nullopt, "US7654321");
  second.claim = "second claim";
  // Both cards have rank 1, so replacing content requires a strictly higher rank.
  tie.push(first);
  tie.push(second);
  ASSERT_EQ(tie.cards.size(), 1u);
  EXPECT_EQ(tie.cards[0].claim, "first claim");
}

TEST(SourceCardMerges, ThreeWayMergesAmbiguousNumbersAndOtherCards) {
  // A new card matching one card by number and another by id merges all
  // three into the lower position; later cards move up.
  RequestScopedSourceCards three;
  // Up to the third push there are three separate cards at positions 0, 1 and 2. The fourth
  // matches position 0 by number and position 1 by id, which proves that both describe one patent.
  // Position 1 is removed, so the web card moves from 2 to 1.
  three.push(patent("S1", std::nullopt, "US1111111"));
  three.push(patent("S2", "PID-2", std::nullopt));
  three.push(EvidenceCard{.id = "S3", .source_type = "web", .source_id = "web:a", .url_or_path = "https://a"});
  three.push(patent("S4", "pid-2", "US1111111", "fetch_excerpt", "claims"));
  EXPECT_EQ(ids(three), (std::vector<std::string>{"S1", "S3"}));
  EXPECT_EQ(three.cards[0].evidence_kind, "fetch_excerpt");
  // Both identities must now point at position 0. An entry still holding 1 would send the next
  // push with pid-2 to the web card.
  EXPECT_EQ(three.patent_index.at(id_of("pid-2")), 0u);
  EXPECT_EQ(three.patent_index.at(number_of("US1111111")), 0u);

  // Different patent ids never merge; their shared number leaves the index,
  // so a third card with only that number is appended.
  RequestScopedSourceCards ambiguous;
  ambiguous.push(patent("S1", "A", "US2222222"));
  ambiguous.push(patent("S2", "B", "US2222222"));
  EXPECT_EQ(ids(ambiguous), (std::vector<std::string>{"S1", "S2"}));
  // If the number stayed in the index, the next card would join one of two distinct patents with
  // nothing to tell which is right.
  EXPECT_FALSE(ambiguous.patent_index.contains(number_of("US2222222")));
  ambiguous.push(patent("S3", std::nullopt, "US2222222"));
  EXPECT_EQ(ids(ambiguous), (std::vector<std::string>{"S1", "S2", "S3"}));

  // Cards that are not patents never merge, not even with equal addresses.
  RequestScopedSourceCards web;
  // The URL contains a patentId that would be read as an identity on a patent card, but the type
  // web prevents that. Both copies also keep the id S1, since push itself does not renumber.
  const EvidenceCard page{.id = "S1", .source_type = "web", .source_id = "web:a", .url_or_path = "https://x/?patentId=1"};
  web.push(page);
  web.push(page);
  EXPECT_EQ(web.cards.size(), 2u);
  EXPECT_TRUE(web.patent_index.empty());

  // The index rebuilt from the cards matches the one kept by the pushes.
  auto kept = three.patent_index;
  // The index was copied beforehand, so this compares the incrementally kept positions with
  // freshly computed ones. The two must agree after a merge has shifted cards.
  three.rebuild_patent_index();
  EXPECT_EQ(three.patent_index, kept);
}

// The first card keeps S2. The second normalises to the same marker, which is now taken, and gets
// the lowest free one, S1. "x" is no marker at all and gets S3. The search summary and the card
// with an artifact: source id are left out.
TEST(SourceCardNumbering, FromCardsKeepsFreeMarkersAndSkipsDetails) {
  EvidenceCard metric{.id = "S5", .source_type = "search_summary", .source_id = "metric:1"};
  EvidenceCard detail{.id = "S6", .source_type = "web", .source_id = "artifact:tr_1"};
  const std::vector<EvidenceCard> cards = {
      {.id = "S2", .source_id = "a"}, {.id = "s2", .source_id = "b"}, {.id = "x", .source_id = "c"}, metric, detail};
  EXPECT_EQ(ids(build_request_scoped_source_cards(cards, nullptr)), (std::vector<std::string>{"S2", "S1", "S3"}));

  EvidenceSessionView not_ready;
  // The only unit in this view is not ready for citation, so the view supplies no cards and
  // numbering falls back to the given ones, with the same result as for a null view.
  append_artifact_units_to_evidence_view(not_ready, "r1", 1, {{.unit_id = "u", .source_id = "z", .citation_ready = false}}, {});
  EXPECT_EQ(ids(build_request_scoped_source_cards(cards, &not_ready)), (std::vector<std::string>{"S2", "S1", "S3"}));
}

// Cards built from a view are numbered as they are added, so the order of units and of the append
// calls fixes the markers a reader sees.
TEST(SourceCardNumbering, FromAViewUnitCardsAreNumberedAndMergesConsumeNoNumber) {
  const auto unit = [](std::string id, std::string type, std::optional<std::string> patent_id,
                       std::optional<std::string> number) {
    // The id is copied rather than moved because the source id and URL are built from it as well.
    return tools::ArtifactCitationUnit{.artifact_ref = "tr_1", .unit_id = id, .source_type = std::move(type),
                                       .source_id = "s_" + id, .canonical_url_or_path = "https://x/" + id,
                                       .claim_preview = "c", .citation_ready = true,
                                       .patent_id = std::move(patent_id), .patent_number = std::move(number)};
  };
  EvidenceSessionView view;
  append_artifact_units_to_evidence_view(view, "r1", 1,
                                         {unit("a", "patent", std::nullopt, "US1111111"), unit("b", "web", std::nullopt, std::nullopt),
                                          unit("c", "patent", std::nullopt, "US1111111")},
                                         {});
  // Unit d comes from a second append and must continue the numbering. Units a and c share a
  // number and become S1, b is S2, so d gets S3 and not S4.
  append_artifact_units_to_evidence_view(view, "r1", 2, {unit("d", "web", std::nullopt, std::nullopt)}, {});
  // The card passed here must not show up: once the view has citable units, the separate card list
  // is not used.
  const auto from_view = build_request_scoped_source_cards({EvidenceCard{.id = "S9", .source_id = "ignored"}}, &view);
  EXPECT_EQ(ids(from_view), (std::vector<std::string>{"S1", "S2", "S3"}));
  EXPECT_EQ(from_view.cards[2].citation_unit_id, "d");

  // A merge that removes a card before the last leaves "S3" held by the
  // fourth card's predecessor; the next unit card takes the lowest free id.
  EvidenceSessionView merged;
  append_artifact_units_to_evidence_view(
      merged, "r1", 1,
      {unit("a", "patent", std::nullopt, "US1111111"), unit("b", "patent", "P2", std::nullopt),
       unit("c", "web", std::nullopt, std::nullopt), unit("d", "patent", "p2", "US1111111"),
       unit("e", "web", std::nullopt, std::nullopt)},
      {});
  // Units a, b and c first get S1, S2 and S3. Unit d matches a by number and b by id, so all three
  // become S1 and S2 is freed. Numbering e by the card count would give S3 a second time. Taking
  // the lowest free id gives S2, so list order and marker order differ.
  const auto renumbered = build_request_scoped_source_cards({}, &merged);
  EXPECT_EQ(ids(renumbered), (std::vector<std::string>{"S1", "S3", "S2"}));
}

}  // namespace
}  // namespace ostrel::evidence
