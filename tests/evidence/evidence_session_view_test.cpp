// The evidence session view: display cards projected from citation units,
// the unit maps, and the view rebuilt from a session's stored tool results.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "evidence/anchor_selection.hpp"
#include "evidence/artifact_evidence_bundles.hpp"
#include "evidence/evidence_session_view.hpp"
#include "evidence/identity_keys.hpp"
#include "infra/clock.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/tool_results/artifact_folder.hpp"
#include "tools/tool_results/artifact_units.hpp"

namespace ostrel::evidence {
namespace {

namespace fs = std::filesystem;
using tools::ArtifactCitationUnit;

// Unit id, title and address are all derived from the source id, so a card shows which unit it
// came from even where two source ids differ only in case. The artifact reference is a fixed tr_a,
// which store() later overwrites with the reference of the stored artifact.
ArtifactCitationUnit unit(std::string source_id, std::string claim = "a claim",
                          std::optional<std::string> kind = "web_result") {
  return ArtifactCitationUnit{.artifact_ref = "tr_a",
                              .unit_id = "cu_" + source_id,
                              .source_type = "web",
                              .source_id = source_id,
                              .source_title = "Title " + source_id,
                              .canonical_url_or_path = "https://example.org/" + source_id,
                              .locator = "result",
                              .claim_preview = std::move(claim),
                              .confidence = 0.7F,
                              .citation_ready = true,
                              .evidence_kind = std::move(kind)};
}

// Holds the global test clock still for as long as the object lives; the destructor hands over an
// empty function to take the override away again. Calling set() moves the time in the middle of a
// test.
struct FixedClock {
  explicit FixedClock(std::chrono::milliseconds at) { set(at); }
  ~FixedClock() { infra::set_clock_for_tests({}); }
  void set(std::chrono::milliseconds at) {
    // The time is captured by value because the stored function is called after set() has
    // returned.
    infra::set_clock_for_tests([at] { return infra::SystemTime(at); });
  }
};

TEST(DisplayCards, OneCardPerSourceInFirstAppearanceOrder) {
  struct Shown {
    std::string id;
    std::string source_id;
    std::string title;
    std::string claim;
  };
  struct Case {
    const char* name;
    std::vector<ArtifactCitationUnit> units;
    std::vector<Shown> expected;
  };
  ArtifactCitationUnit snippet = unit("doc", "from the file", "files_snippet");
  // Same source as the snippet once case is ignored, but of the weaker kind. The cases below use
  // the pair in both orders.
  ArtifactCitationUnit web_of_doc = unit("DOC", "from the web");
  ArtifactCitationUnit untitled = unit("u", "c");
  untitled.source_title = "  ";
  ArtifactCitationUnit not_ready = unit("n");
  not_ready.citation_ready = false;
  ArtifactCitationUnit no_url = unit("x");
  no_url.canonical_url_or_path = " ";
  ArtifactCitationUnit no_source = unit(" ");

  // A source takes its place and number when it is first seen, and later units change only the
  // content: US123, b, us123 gives S1 with the text of us123, then S2 for b. A files snippet is
  // the exception, as it is not replaced by a web unit. Numbers count cards and not units, so ok
  // is S1 although four rejected units come before it.
  const std::vector<Case> cases = {
      {"source ids differing in case are one source, holding the last unit",
       {unit("US123", "first"), unit("b"), unit("us123", "second")},
       {{"S1", "us123", "Title us123", "second"}, {"S2", "b", "Title b", "a claim"}}},
      {"a files snippet is not replaced by a web card", {snippet, web_of_doc}, {{"S1", "doc", "Title doc", "from the file"}}},
      {"a web card gives way to a files snippet, which keeps its id",
       {unit("a"), web_of_doc, snippet},
       {{"S1", "a", "Title a", "a claim"}, {"S2", "doc", "Title doc", "from the file"}}},
      {"a blank title becomes Untitled source", {untitled}, {{"S1", "u", "Untitled source", "c"}}},
      {"units without claim, address or source id, or not citation-ready, give no card",
       {unit("blank", " "), no_url, no_source, not_ready, unit("ok")},
       {{"S1", "ok", "Title ok", "a claim"}}},
  };
  for (const Case& c : cases) {
    const auto cards = project_display_cards_from_citation_units(c.units);
    // Has to stop the test on a mismatch, since the loop indexes the expected list by the position
    // of the card.
    ASSERT_EQ(cards.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < cards.size(); ++i) {
      EXPECT_EQ(cards[i].id, c.expected[i].id) << c.name;
      EXPECT_EQ(cards[i].source_id, c.expected[i].source_id) << c.name;
      EXPECT_EQ(cards[i].source_title, c.expected[i].title) << c.name;
      EXPECT_EQ(cards[i].claim, c.expected[i].claim) << c.name;
    }
  }
}

TEST(DisplayCards, ACardCarriesTheUnitDigestAndTheTimeOfProjection) {
  FixedClock clock(std::chrono::milliseconds(1'750'000'000'123));
  ArtifactCitationUnit patent = unit("pn:US1234567B2");
  patent.source_type = "patent";
  patent.patent_number = "US1234567B2";
  // With an empty reference the hashed text starts with a bar, as in
  // "|cu_pn:US1234567B2|pn:US1234567B2|result". The order is reference, unit id, source id,
  // locator.
  patent.artifact_ref = "";
  const EvidenceCard card = project_evidence_card_from_citation_unit(patent);
  // The id is empty because a single projection does not number its card; numbers such as S1 come
  // from projecting a list. The empty artifact reference is carried over as a present, empty value
  // and not as an unset one.
  EXPECT_EQ(card, (EvidenceCard{.id = "",
                                .citation_unit_id = "cu_pn:US1234567B2",
                                .claim = "a claim",
                                .source_type = "patent",
                                .source_id = "pn:US1234567B2",
                                .source_title = "Title pn:US1234567B2",
                                .url_or_path = "https://example.org/pn:US1234567B2",
                                .locator = "result",
                                .snippet_hash = "sha256:" + stable_sha256_hex("|cu_pn:US1234567B2|pn:US1234567B2|result"),
                                .retrieved_at = "2025-06-15T15:06:40.123+00:00",
                                .confidence = 0.7F,
                                .patent_number = "US1234567B2",
                                .evidence_kind = "web_result",
                                .artifact_ref = ""}));
}

TEST(EvidenceView, AppendsKeepUnitsMapsAndARestampedProjection) {
  FixedClock clock(std::chrono::milliseconds(1'000'000'000'000));
  EvidenceSessionView view;
  append_artifact_units_to_evidence_view(view, "r1", 2, {unit("a"), unit("b")}, {tools::ArtifactMetricUnit{.metric_unit_id = "m1"}});
  // Copied as strings because the next append builds the cards anew, after which the old values
  // could not be read from the view.
  const std::string first_stamp = view.display_cards.at(0).retrieved_at;
  const std::string first_hash = view.display_cards.at(0).snippet_hash;

  clock.set(std::chrono::milliseconds(1'000'000'005'000));
  // Same unit id and artifact reference as the first a, so the same identity key; only the claim
  // differs.
  ArtifactCitationUnit again = unit("a", "restated");
  append_artifact_units_to_evidence_view(view, "r2", 5, {again, unit("c")}, {});

  EXPECT_EQ(view.citation_units.size(), 4u) << "duplicates stay";
  EXPECT_EQ(view.metric_units.size(), 1u);
  // The key joins unit id and artifact reference. The unit list keeps both copies of a, but the
  // maps hold one entry per key and the later append wins: step 5 and r2 for cu_a, while cu_b
  // stays at step 2.
  const std::string key = citation_unit_identity_key("cu_a", "tr_a");
  EXPECT_EQ(view.unit_steps.at(key), 5u);
  EXPECT_EQ(view.unit_requests.at(key), "r2");
  EXPECT_EQ(view.unit_steps.at(citation_unit_identity_key("cu_b", "tr_a")), 2u);
  // Four units give three cards, because the second a refills S1 and c is numbered after b.
  ASSERT_EQ(view.display_cards.size(), 3u);
  EXPECT_EQ(view.display_cards[0].id, "S1");
  EXPECT_EQ(view.display_cards[0].claim, "restated");
  EXPECT_EQ(view.display_cards[2].id, "S3");
  EXPECT_EQ(view.display_cards[1].snippet_hash, project_display_cards_from_citation_units({unit("b")})[0].snippet_hash);
  // The claim has changed but the digest has not, since the claim is no part of the hashed text.
  // An equal snippet hash therefore does not mean an equal claim.
  EXPECT_EQ(view.display_cards[0].snippet_hash, first_hash);
  EXPECT_NE(view.display_cards[0].retrieved_at, first_stamp);
  // The card of b gets the new time too, although its unit was not in the second append, because
  // the whole list is projected again. With no milliseconds left over, the time is written without
  // a fraction.
  for (const auto& card : view.display_cards) EXPECT_EQ(card.retrieved_at, "2001-09-09T01:46:45+00:00");
  // Holds only because the clock stands still; with a running clock the times of the two
  // projections could differ.
  EXPECT_EQ(view.display_cards, project_display_cards_from_citation_units(view.citation_units));
}

// Stores artifacts on disk in the way the loader expects to find them, so these tests cover the
// path from folders to bundles to the view.
class StoredEvidence : public ::testing::Test {
 protected:
  StoredEvidence() {
    session_.id = "s1";
    session_.session_dir = home_.path() / "sessions" / "s1";
    fs::create_directories(session_.session_dir);
  }

  // Writes a readable artifact: folder, manifest, then units. Tests that need a broken one call
  // this first and then overwrite a single file. A failing ASSERT in here ends only this helper
  // and not the calling test.
  void store(std::string ref, std::string request_id, std::uint32_t step, std::string call, std::string created_at,
             std::vector<ArtifactCitationUnit> units) {
    const fs::path folder = tools::artifact_folder(session_, ref);
    fs::create_directories(folder);
    tools::ToolResultArtifactManifest manifest{.schema_version = tools::tool_result_manifest_schema_version,
                                               .artifact_ref = ref,
                                               .request_id = std::move(request_id),
                                               .step = step,
                                               .tool_call_id = std::move(call),
                                               .tool_name = "web_search",
                                               .tool_provider = "builtin",
                                               .status = "ok",
                                               .created_at = std::move(created_at),
                                               .wire_result_path = "wire_result.json",
                                               .citation_units_path = "citation_units.json",
                                               .metric_units_path = "metric_units.json"};
    ASSERT_TRUE(tools::write_manifest(folder, manifest));
    // The units come with tr_a as reference. Without this step the identity keys, which the tests
    // look up by the stored reference, would not be found.
    for (auto& u : units) u.artifact_ref = ref;
    // Each call adds exactly one metric unit, so the number of metric units in a view equals the
    // number of artifacts that were loaded.
    auto stored = tools::persist_tool_result_units(session_, ref, units,
                                                   {tools::ArtifactMetricUnit{.artifact_ref = ref, .metric_unit_id = "mu_" + ref}});
    ASSERT_TRUE(stored) << stored.error();
  }

  // Lists the references in the order the loader returns them, so comparing the result checks
  // order as well as selection.
  std::vector<std::string> refs(const std::optional<std::string_view>& filter) {
    std::vector<std::string> out;
    for (const auto& bundle : load_artifact_evidence_bundles(session_, filter)) out.push_back(bundle.manifest.artifact_ref);
    return out;
  }

  test::TempHome home_;
  runtime::SessionState session_;
};

TEST_F(StoredEvidence, ASessionWithoutToolResultsRebuildsAnEmptyView) {
  // There is no tool results folder yet; that gives an empty view and not an error.
  const EvidenceSessionView view = rebuild_evidence_session_view(session_, std::nullopt);
  EXPECT_TRUE(view.citation_units.empty() && view.metric_units.empty() && view.display_cards.empty() &&
              view.unit_steps.empty() && view.unit_requests.empty());
}

TEST_F(StoredEvidence, RebuildsFromReadableArtifactsInStepAndStoringOrder) {
  // Two artifacts of step 1, stored in the other order than their names sort.
  store("tr_r1_1_b", "r1", 1, "b", "2026-01-01T10:00:00Z", {unit("first"), unit("shared")});
  store("tr_r1_1_a", "r1", 1, "a", "2026-01-01T10:00:05Z", {unit("second")});
  // Shares step, time and call id with the artifact before it, so nothing but the reference is
  // left to order the two.
  store("tr_r1_1_c", "r1", 1, "a", "2026-01-01T10:00:05Z", {unit("third")});
  // Created an hour before the artifacts of step 1 and still expected after them, because the step
  // counts before the time. Its second unit repeats the source shared, to be merged across
  // artifacts.
  store("tr_r1_2_d", "r1", 2, "d", "2026-01-01T09:00:00Z", {unit("later step"), unit("shared", "again")});
  store("tr_r2_1_e", " r2 ", 1, "e", "2026-01-01T08:00:00Z", {unit("other request")});
  // Unreadable: a manifest that is no JSON, a folder without manifest, units that do not parse.
  store("tr_r1_1_bad", "r1", 1, "x", "2026-01-01T10:00:00Z", {unit("never")});
  // Only the manifest is damaged. The units beside it remain readable, which shows that an
  // artifact without a usable manifest is skipped as a whole.
  test::write_text(tools::artifact_folder(session_, "tr_r1_1_bad") / "manifest.json", "{not json");
  fs::create_directories(tools::tool_results_folder(session_) / "empty_folder");
  store("tr_r1_3_units", "r1", 3, "u", "2026-01-01T10:00:00Z", {unit("never either")});
  // This is valid JSON, but the object lacks the members of a unit. The artifact then disappears
  // from the result instead of being loaded without units.
  test::write_text(tools::artifact_folder(session_, "tr_r1_3_units") / "citation_units.json", "[{}]");
  test::write_text(tools::tool_results_folder(session_) / "stray_file", "{}");
  // The name is not valid UTF-8. Neither this folder nor the stray file may stop the loading of
  // the others.
  fs::create_directories(tools::tool_results_folder(session_) / std::string("\xff\xfe"));

  // Requests are not grouped: the order is by step and then by time, so the artifact of r2,
  // created at 08:00 in step 1, comes before those of r1.
  EXPECT_EQ(refs(std::nullopt),
            (std::vector<std::string>{"tr_r2_1_e", "tr_r1_1_b", "tr_r1_1_a", "tr_r1_1_c", "tr_r1_2_d"}));
  EXPECT_EQ(refs("  "), refs(std::nullopt)) << "a blank filter loads every request";
  // The filter is trimmed before the comparison, but the stored request id is not.
  EXPECT_EQ(refs(" r1 "), (std::vector<std::string>{"tr_r1_1_b", "tr_r1_1_a", "tr_r1_1_c", "tr_r1_2_d"}));
  EXPECT_TRUE(refs("r2").empty()) << "a stored id with blanks around it matches no filter";

  const EvidenceSessionView view = rebuild_evidence_session_view(session_, "r1");
  // Two units from b, one each from a and c, and two from d make six; the unreadable artifacts add
  // none. Four loaded artifacts give four metric units.
  ASSERT_EQ(view.citation_units.size(), 6u);
  EXPECT_EQ(view.metric_units.size(), 4u);
  std::vector<std::string> sources;
  for (const auto& card : view.display_cards) sources.push_back(card.id + " " + card.source_id + " " + card.claim);
  // The source shared keeps the place S2 from step 1 and shows the claim "again" from step 2. This
  // depends on the loading order, since the last unit of a source fills its card.
  EXPECT_EQ(sources, (std::vector<std::string>{"S1 first a claim", "S2 shared again", "S3 second a claim",
                                               "S4 third a claim", "S5 later step a claim"}));
  // The same unit id in two artifacts gives two entries, because the reference is part of the key.
  EXPECT_EQ(view.unit_steps.at(citation_unit_identity_key("cu_shared", "tr_r1_2_d")), 2u);
  EXPECT_EQ(view.unit_steps.at(citation_unit_identity_key("cu_shared", "tr_r1_1_b")), 1u);
  EXPECT_EQ(view.unit_requests.at(citation_unit_identity_key("cu_first", "tr_r1_1_b")), "r1");

  const EvidenceSessionView all = rebuild_evidence_session_view(session_, std::nullopt);
  // The request id is kept with its blanks, just as the manifest has it.
  EXPECT_EQ(all.unit_requests.at(citation_unit_identity_key("cu_other request", "tr_r2_1_e")), " r2 ");
  EXPECT_EQ(all.display_cards.front().source_id, "other request");
}

}  // namespace
}  // namespace ostrel::evidence

namespace ostrel::evidence {
namespace {

TEST_F(StoredEvidence, AFilterFindsItsRequestAlsoWhereTheManifestEscapesTheId) {
  store("tr_r1_1_plain", "r1", 1, "a", "2026-01-01T10:00:00Z", {unit("plain")});
  store("tr_r1_1_escaped", "r1", 1, "b", "2026-01-01T10:00:00Z", {unit("escaped")});
  // The id r10 begins with r1, so a filter that compared only the start of the id would wrongly
  // pick this artifact up.
  store("tr_r10_1_other", "r10", 1, "c", "2026-01-01T10:00:00Z", {unit("other")});
  const fs::path manifest = tools::artifact_folder(session_, "tr_r1_1_escaped") / "manifest.json";
  std::string text = test::read_text(manifest);
  const std::string stored = "\"request_id\": \"r1\"";
  // Guards the replacement below: if the manifest were written with other spacing, find would
  // return npos and replace would throw.
  ASSERT_NE(text.find(stored), std::string::npos) << text;
  // The doubled backslashes put the JSON escapes for r and 1 into the file. Parsed, the id is
  // still r1, but a plain text search of the manifest for r1 as the request id would miss it.
  text.replace(text.find(stored), stored.size(), "\"request_id\": \"\\u0072\\u0031\"");
  test::write_text(manifest, text);
  // Step and time are equal, so the call id decides: a comes before b, although the reference
  // ending in escaped sorts before the one ending in plain.
  EXPECT_EQ(refs("r1"), (std::vector<std::string>{"tr_r1_1_plain", "tr_r1_1_escaped"}));
  EXPECT_EQ(refs("r10"), (std::vector<std::string>{"tr_r10_1_other"}));
}

}  // namespace
}  // namespace ostrel::evidence
