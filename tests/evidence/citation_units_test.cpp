// Citation units from evidence cards: ids, unit kinds, citability, read
// targets and the default artifact fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evidence/citation_units.hpp"
#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::evidence {
namespace {

using tools::CitationUnitKind;

// Sets just the id. The session's other members keep their defaults, which is enough here because
// the expected artifact locators are built from the session id and the artifact reference.
runtime::SessionState session_with_id(std::string id) {
  runtime::SessionState session;
  session.id = std::move(id);
  return session;
}

// Leaves id, confidence and the artifact fields at their defaults, so a test that needs them sets
// them on the returned card. Passing std::nullopt as kind gives a card without an evidence kind,
// which is a different case from a kind that is not matched.
EvidenceCard card_of(std::optional<std::string> kind, std::string source_type) {
  return EvidenceCard{.claim = "claim",
                      .source_type = std::move(source_type),
                      .source_id = "patent:x",
                      .locator = "search_result",
                      .evidence_kind = std::move(kind)};
}

TEST(CitationUnitKinds, FollowTheCardKindElseTheWebSourceType) {
  struct Case {
    std::optional<std::string> kind;
    std::string source_type;
    CitationUnitKind expected;
  };
  // The kind is tried first and is matched by exact case: files_snippet wins over source type
  // patent, while Search_Record matches nothing. What is left depends on the source type, compared
  // without regard to case but not trimmed: "Web" and "WEB" give web_result, "web " and "website"
  // give fetch_record. A card of kind fetch_record also takes this second path, so with source
  // type "Web" it becomes a web_result.
  const std::vector<Case> cases = {
      {"search_record", "patent", CitationUnitKind::search_record},
      {"fetch_excerpt", "web", CitationUnitKind::fetch_excerpt},
      {"files_snippet", "patent", CitationUnitKind::files_snippet},
      {"web_result", "patent", CitationUnitKind::web_result},
      {"web_aggregate_summary", "web", CitationUnitKind::web_result},
      {"fetch_record", "Web", CitationUnitKind::web_result},
      {"fetch_record", "web ", CitationUnitKind::fetch_record},
      {"fetch_record", "website", CitationUnitKind::fetch_record},
      {"fetch_record", "patent", CitationUnitKind::fetch_record},
      {"Search_Record", "paper", CitationUnitKind::fetch_record},
      {std::nullopt, "WEB", CitationUnitKind::web_result},
      {std::nullopt, "internal_doc", CitationUnitKind::fetch_record},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind.value_or("<none>") + " / " + c.source_type);
    EXPECT_EQ(citation_unit_kind_for(card_of(c.kind, c.source_type)), c.expected);
  }
}

TEST(CitationUnits, CarryTheCardAndDefaultTheArtifactFields) {
  // The blanks around the id are deliberate: the locators expected below contain s1 without them.
  const auto session = session_with_id(" s1 ");
  EvidenceCard card = card_of("search_record", "patent");
  card.id = "S9";
  card.url_or_path = "https://p.example/1";
  card.patent_id = "abc";
  card.confidence = 0.84F;
  // The index counts from zero and the unit id from one, so 0 gives cu_0001. The padded reference
  // is kept as it stands in the unit's own artifact_ref, but is trimmed for the read target and
  // the locator, the two places that are used to find the artifact.
  const auto unit = citation_unit_from_card(session, "  tr_r_1_c  ", 0, card);
  EXPECT_EQ(unit.artifact_ref, "  tr_r_1_c  ");
  EXPECT_EQ(unit.unit_id, "cu_0001");
  EXPECT_EQ(unit.read_target.artifact_ref, "tr_r_1_c");
  EXPECT_EQ(unit.read_target.source, tools::ToolResultRawSource::wire_result);
  EXPECT_EQ(unit.artifact_source, "wire_result");
  EXPECT_EQ(unit.artifact_locator, "session://s1/tool_results/tr_r_1_c");
  EXPECT_EQ(unit.canonical_url_or_path, "https://p.example/1");
  EXPECT_EQ(unit.claim_preview, "claim");
  EXPECT_TRUE(unit.citation_ready);

  // The written form: declared order, absent optionals left out, the read
  // target without limits, the confidence in its shortest form.
  const std::string written = infra::json_dump(infra::write_json(unit));
  // Compared as text, so member order counts as well as values. The empty source_title is still
  // written because it is a plain string, whereas the unset patent number is left out. The
  // confidence is a float: widened to double first, 0.84F would print as 0.8399999737739563.
  EXPECT_EQ(written,
            R"({"artifact_ref":"  tr_r_1_c  ","unit_id":"cu_0001","unit_kind":"search_record","source_type":"patent",)"
            R"("source_id":"patent:x","source_title":"","canonical_url_or_path":"https://p.example/1",)"
            R"("locator":"search_result","claim_preview":"claim","confidence":0.84,"citation_ready":true,)"
            R"("read_target":{"artifact_ref":"tr_r_1_c","source":"wire_result"},"patent_id":"abc",)"
            R"("evidence_kind":"search_record","artifact_source":"wire_result",)"
            R"("artifact_locator":"session://s1/tool_results/tr_r_1_c"})");

  // A card's own artifact fields win; a blank reference leaves the locator's tail empty.
  card.artifact_source = "primary_payload";
  card.artifact_locator = "session://other/x";
  const auto own = citation_unit_from_card(session, "", 0, card);
  EXPECT_EQ(own.artifact_source, "primary_payload");
  EXPECT_EQ(own.artifact_locator, "session://other/x");
  // Each artifact field falls back on its own: the card still names primary_payload as its source
  // while the missing locator is derived again from the session id.
  card.artifact_locator.reset();
  EXPECT_EQ(citation_unit_from_card(session, " ", 0, card).artifact_locator, "session://s1/tool_results/");
}

// The id is the index plus one, padded to at least four digits and never cut: 9998 gives cu_9999
// and 9999 gives cu_10000. Past that point ids no longer sort as text in number order, since
// cu_10000 comes before cu_9999.
TEST(CitationUnits, IdsArePaddedToFourDigitsAndGrowPastThem) {
  const auto session = session_with_id("s");
  const EvidenceCard card = card_of("search_record", "patent");
  EXPECT_EQ(citation_unit_from_card(session, "tr", 1, card).unit_id, "cu_0002");
  EXPECT_EQ(citation_unit_from_card(session, "tr", 9998, card).unit_id, "cu_9999");
  EXPECT_EQ(citation_unit_from_card(session, "tr", 9999, card).unit_id, "cu_10000");
  EXPECT_EQ(citation_unit_from_card(session, "tr", 123456, card).unit_id, "cu_123457");
}

TEST(CitationUnits, IntermediateDetailsAreNotCitationReady) {
  const auto session = session_with_id("s");
  struct Case {
    std::string source_id, locator, claim;
    bool ready;
  };
  // The claim is the same in each row, so readiness turns on the source id and the locator. The
  // search_summary and search_overlap rows differ from the ready row in the locator alone; the
  // other two carry an artifact: or metric: source id.
  const std::vector<Case> cases = {
      {"patent:x", "search_result", "A claim", true},
      {"patent:x", "search_summary", "A claim", false},
      {"artifact:tr_1", "result", "A claim", false},
      {"metric:x", "result", "A claim", false},
      {"patent:x", "search_overlap", "A claim", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source_id + " " + c.locator);
    // Source type, title and address stay empty, and the first row is still expected to be ready,
    // so citation_ready does not promise that these are filled.
    EvidenceCard card{.claim = c.claim, .source_id = c.source_id, .locator = c.locator};
    EXPECT_EQ(citation_unit_from_card(session, "tr", 0, card).citation_ready, c.ready);
  }
}

}  // namespace
}  // namespace ostrel::evidence
