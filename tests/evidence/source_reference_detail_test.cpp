// The detail of one source marker as get_source_reference_detail answers it,
// read from session folders laid out as turns leave them: stored tool
// results, the request's evidence card index and the answer text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "evidence/source_reference_command.hpp"
#include "evidence/source_reference_lookup.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_access.hpp"
#include "runtime/session_store.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/tool_results/artifact_folder.hpp"
#include "tools/tool_results/artifact_units.hpp"

namespace ostrel::evidence {
namespace {

namespace fs = std::filesystem;
using tools::ArtifactCitationUnit;
using Detail = std::optional<SourceReferenceDetail>;

// A sources-list line is matched to a unit by its locator as the line gives it
// ("locator: result"), so units that a text should find carry that form.
ArtifactCitationUnit web_unit(std::string name, std::string unit_id, std::string locator = "result") {
  const std::string url = "https://" + name + ".example/report";
  return ArtifactCitationUnit{.unit_id = std::move(unit_id),
                              .source_type = "web",
                              .source_id = "url:" + url,
                              .source_title = "Report " + name,
                              .canonical_url_or_path = url,
                              .locator = std::move(locator),
                              .claim_preview = "Findings of " + name + ".",
                              .confidence = 0.7F,
                              .citation_ready = true,
                              .evidence_kind = "web_result",
                              .artifact_source = "wire_result"};
}

std::string json_text(const SourceReferenceDetail& detail) { return infra::json_dump(infra::write_json(detail)); }

// Fixture with one temporary home, one session store and the live session "default" per test.
// store() and write_index() lay out files under that session, and ask() queries them through the
// command's implementation.
class SourceReferenceDetailTest : public ::testing::Test {
 protected:
  // value() throws when no state comes back, so a session that cannot be set up fails the test
  // before its body runs.
  SourceReferenceDetailTest() : session(runtime::get_session_state(sessions, "default").value()) {}

  // Writes one artifact: its folder, a manifest naming the request, step and creation time, then
  // its citation units. The units come by value because each is changed before it is saved.
  void store(const std::string& ref, const std::string& request_id, std::uint32_t step, const std::string& created_at,
             std::vector<ArtifactCitationUnit> units) {
    const fs::path folder = tools::artifact_folder(session, ref);
    fs::create_directories(folder);
    tools::ToolResultArtifactManifest manifest{.schema_version = tools::tool_result_manifest_schema_version,
                                               .artifact_ref = ref,
                                               .request_id = request_id,
                                               .step = step,
                                               .tool_call_id = "call_" + ref,
                                               .tool_name = "web_search",
                                               .tool_provider = "builtin",
                                               .status = "ok",
                                               .created_at = created_at,
                                               .wire_result_path = "wire_result.json",
                                               .citation_units_path = "citation_units.json",
                                               .metric_units_path = "metric_units.json"};
    // A fatal assertion leaves only store(), not the calling test, so a failed write here is
    // usually followed by further failures from the ask() calls that expected the artifact.
    ASSERT_TRUE(tools::write_manifest(folder, manifest));
    // web_unit leaves artifact_ref unset; setting it here keeps each unit tied to the manifest
    // written above, whichever ref the caller chose.
    for (auto& unit : units) unit.artifact_ref = ref;
    ASSERT_TRUE(tools::persist_tool_result_units(session, ref, units, {}));
  }

  // Takes the folder name as it stands on disk, not a request id. For an id with other characters
  // the caller has to pass the converted name, as with "r 1/x" and its folder "r_1_x".
  void write_index(const std::string& folder, const std::string& lines) {
    ostrel::test::write_text(index_dir() / folder / "evidence_cards.jsonl", lines);
  }
  fs::path index_dir() const { return session.session_dir / "source_index"; }

  // The defaults ask for a marker in session "default" with neither a request id nor answer text,
  // which is the widest search. Passing std::nullopt as the last argument tests a missing session
  // id.
  Detail ask(const std::string& source_id, std::optional<std::string> request_id = std::nullopt,
             std::optional<std::string> context_text = std::nullopt,
             std::optional<std::string> session_id = std::string("default")) {
    return get_source_reference_detail_impl(sessions, session_id, source_id, request_id, context_text);
  }

  // Declaration order matters: members are built from top to bottom, so the temporary home exists
  // before the store, and the store before the session that the constructor takes from it. They
  // are destroyed in reverse, the home last.
  ostrel::test::TempHome home;
  runtime::SessionStore sessions;
  runtime::SessionState session;
};

TEST_F(SourceReferenceDetailTest, MarkersNormaliseAndRefusedSessionIdsAnswerNullWithoutAFolder) {
  // The session's only unit, so S1 is the one marker that can be found and S2 already lies past
  // the end.
  store("tr_r1_1_a", "r1", 1, "2026-01-01T10:00:00Z", {web_unit("a", "cu_a")});
  struct Case {
    std::optional<std::string> session_id;
    std::string source_id;
    bool found;
  };
  // The marker may carry brackets, blanks or a small letter, but S0 and a word that merely starts
  // with "s" are no markers. The id with an embedded NUL is built with an explicit length of 3,
  // since a plain literal would end at "a".
  const Case cases[] = {
      {std::nullopt, "[s1]", true},
      {"  ", "s1", true},  // blank reads "default"
      {" default ", " [S1] ", true},
      {std::nullopt, "S0", false},
      {std::nullopt, "source", false},
      {std::nullopt, "S2", false},
      {"..", "S1", false},
      {std::string("a\0b", 3), "S1", false},
      {".session-trash-0123abcd", "S1", false},
      {"someone-else", "S1", false},  // known nowhere: answers nothing, gets no folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session_id.value_or("<none>") + " / " + c.source_id);
    const Detail detail = ask(c.source_id, std::nullopt, std::nullopt, c.session_id);
    ASSERT_EQ(detail.has_value(), c.found);
    if (!detail) continue;
    EXPECT_EQ(detail->id, "S1");
    EXPECT_EQ(detail->source_title, "Report a");
    EXPECT_EQ(detail->request_id, "r1");
    EXPECT_EQ(detail->step, 1u);
  }
  // Checked after all the cases have run, so a folder created by any refused or unknown session id
  // would show up here as a second entry.
  std::vector<std::string> folders;
  for (const auto& entry : fs::directory_iterator(*infra::sessions_dir()))
    if (entry.is_directory()) folders.push_back(entry.path().filename().string());
  ASSERT_EQ(folders.size(), 1u);
  // Only the end of the name is compared, which leaves room for something in front of the session
  // id.
  EXPECT_TRUE(folders[0].ends_with("default")) << folders[0];
  EXPECT_FALSE(runtime::find_session_state(sessions, "someone-else"));

  // A session that is not live but has its folder (as after a restart) is read from it.
  runtime::SessionStore restarted;
  EXPECT_TRUE(get_source_reference_detail_impl(restarted, std::string("default"), "S1", std::nullopt, std::nullopt));
}

TEST_F(SourceReferenceDetailTest, TheIndexAnswersWithItsLastMatchingLineCompletedFromTheRequestView) {
  // The manifest keeps the request id as given, "r 1/x", while the index folder below is "r_1_x".
  // The answer needs both: the line from the folder, and the unit from the request's stored
  // artifacts.
  store("tr_r1_3_a", "r 1/x", 3, "2026-01-01T10:00:00Z", {web_unit("a", "cu_a")});
  // Two lines match S1, with three unusable ones between them: text that is not JSON, an empty
  // line and bytes that are not valid UTF-8. Reading must go on past these, or the second claim
  // would never be reached. The last line also writes its marker as "[s1]", so stored ids are
  // normalised like asked ones.
  write_index("r_1_x",
              R"({"card":{"id":"S1","claim":"first claim","citation_unit_id":"cu_a","artifact_ref":"tr_r1_3_a"},"step":3})"
              "\n"
              "not json\n"
              "\n"
              "\xff\xfe\n"
              R"({"card":{"id":"[s1]","claim":" second claim ","citation_unit_id":"cu_a","artifact_ref":"tr_r1_3_a",)"
              R"("retrieved_at":"2026-02-02T00:00:00+00:00","confidence":0},"step":-1})"
              "\n");
  const Detail detail = ask("s1", " r 1/x ");
  ASSERT_TRUE(detail);
  // Shows two things at once: the later line wins over "first claim", and the blanks around its
  // text are trimmed.
  EXPECT_EQ(detail->claim, "second claim");
  EXPECT_EQ(detail->retrieved_at, "2026-02-02T00:00:00+00:00") << "the index's own time is kept";
  EXPECT_EQ(detail->request_id, "r_1_x") << "the index folder's name";
  EXPECT_EQ(detail->step, 3u) << "the line's step is unusable, so the unit's step fills it";
  EXPECT_FLOAT_EQ(detail->confidence, 0.7F) << "a confidence of 0 takes the unit's";
  // The index line has no title, address or artifact source, so these come from unit cu_a, which
  // the line names together with its artifact.
  EXPECT_EQ(detail->source_title, "Report a");
  EXPECT_EQ(detail->url_or_path, "https://a.example/report");
  EXPECT_EQ(detail->artifact_source, "wire_result");
  EXPECT_FALSE(detail->is_intermediate);
  // For a source that is not intermediate the key is left out of the JSON altogether, not written
  // as an empty list.
  EXPECT_EQ(json_text(*detail).find("related_source_ids"), std::string::npos);
}

TEST_F(SourceReferenceDetailTest, IndexLinesKeepTheirStepOnlyBelowTwoToThe32AndTheirUnitIdAsStored) {
  struct Case {
    std::string line;
    std::optional<std::uint32_t> step;
    std::optional<std::string> citation_unit_id;
    float confidence;
  };
  // 4294967295 is the largest value a 32-bit step holds and is kept; 4294967296 is one more and
  // must become absent, not wrap round to 0. Negative and fractional steps are absent too. A unit
  // id is not trimmed, an empty one stays present, and a number in its place counts as absent. The
  // last case puts the card's fields at the top level of the line.
  const Case cases[] = {
      {R"({"card":{"id":"S4","citation_unit_id":"","confidence":0.25},"step":7})", 7u, "", 0.25F},
      {R"({"card":{"id":"S4","citation_unit_id":" cu_1 "},"step":4294967295})", 4294967295u, " cu_1 ", 0},
      {R"({"card":{"id":"S4","citation_unit_id":5},"step":4294967296})", std::nullopt, std::nullopt, 0},
      {R"({"card":{"id":"S4","confidence":"high"},"step":-2})", std::nullopt, std::nullopt, 0},
      {R"({"card":{"id":"S4"},"step":1.5})", std::nullopt, std::nullopt, 0},
      {R"({"id":"S4","claim":"a card without its wrapper"})", std::nullopt, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    write_index("req", c.line + "\n");
    // Calls the lookup directly instead of ask(), so the values seen are those of the index line,
    // before any stored unit could fill the gaps.
    auto found = find_source_reference_by_request(index_dir(), "req", "S4");
    ASSERT_TRUE(found);
    // The second part of the result is the path of the index file that answered.
    EXPECT_EQ(found->second, index_dir() / "req" / "evidence_cards.jsonl");
    EXPECT_EQ(found->first.step, c.step);
    EXPECT_EQ(found->first.citation_unit_id, c.citation_unit_id);
    EXPECT_FLOAT_EQ(found->first.confidence, c.confidence);
  }
  // Three ways to find nothing: a marker that is not in the file, a blank request id, and a
  // request without an index folder. Each gives an empty result, not an error.
  EXPECT_FALSE(find_source_reference_by_request(index_dir(), "req", "S5"));
  EXPECT_FALSE(find_source_reference_by_request(index_dir(), "  ", "S4"));
  EXPECT_FALSE(find_source_reference_by_request(index_dir(), "missing", "S4"));
}

TEST_F(SourceReferenceDetailTest, AnIntermediateSourceListsCitableMarkersOfItsStepFirstThenHigherStepsThenLaterLines) {
  // A fragment without braces, spliced into the cards below, so that the citable ones differ only
  // in marker and step.
  const std::string web = R"("source_id":"url:https://x.example","locator":"result","claim":"c")";
  // S1 is the raw artifact output at step 2. S3 and S6 share its step, S5 is at step 3, S2 at step
  // 1 and S4 has none. S3 appears twice, and S7 is a metric at step 2.
  write_index("r1", R"({"card":{"id":"S1","source_id":"artifact:tr_r1_2_a","locator":"full_output","claim":"raw"},"step":2})"
                    "\n"
                    R"({"card":{"id":"S2",)" + web + R"(},"step":1})" "\n"
                    R"({"card":{"id":"S3",)" + web + R"(},"step":2})" "\n"
                    R"({"card":{"id":"S4",)" + web + R"(}})" "\n"
                    "garbage\n"
                    R"({"card":{"id":"S5",)" + web + R"(},"step":3})" "\n"
                    R"({"card":{"id":"S6",)" + web + R"(},"step":2})" "\n"
                    R"({"card":{"id":"S3",)" + web + R"(},"step":2})" "\n"
                    R"({"card":{"id":"S7","source_id":"metric:search","locator":"search_summary","claim":"m"},"step":2})"
                    "\n");
  const Detail detail = ask("S1", "r1");
  ASSERT_TRUE(detail);
  EXPECT_TRUE(detail->is_intermediate);
  // S3 and S6 share step 2 and come first, S5 at step 3 follows. S3 is listed once despite its two
  // lines. S7 is missing although its step would have put it among the first, so a metric does not
  // count as citable.
  EXPECT_EQ(detail->related_source_ids, (std::vector<std::string>{"S3", "S6", "S5"}));

  // Without a step of its own, no line shares its step: higher steps first, later lines first within one.
  write_index("r2", R"({"card":{"id":"S1","source_id":"artifact:tr","locator":"full_output","claim":"raw"}})" "\n"
                    R"({"card":{"id":"S2",)" + web + R"(}})" "\n"
                    R"({"card":{"id":"S3",)" + web + R"(},"step":1})" "\n"
                    R"({"card":{"id":"S4",)" + web + R"(}})" "\n");
  const Detail stepless = ask("S1", "r2");
  ASSERT_TRUE(stepless);
  // S3 leads as the only line with a step. S4 and S2 have none, so their position in the file
  // decides, the later line first.
  EXPECT_EQ(stepless->related_source_ids, (std::vector<std::string>{"S3", "S4", "S2"}));
}

TEST_F(SourceReferenceDetailTest, WithARequestIdTheAnswerTextThenTheRequestViewAnswerWhenTheIndexHasNoLine) {
  // Within r1 the view numbers the units S1 for a and S2 for b. Unit b carries the locator in the
  // form of the sources list, which lets the text's S2 line find it. No index is written in this
  // test, so the later ways of answering are reached.
  store("tr_r1_2_a", "r1", 2, "2026-01-01T10:00:00Z", {web_unit("a", "cu_a"), web_unit("b", "cu_b", "locator: result")});
  store("tr_r2_1_c", "r2", 1, "2026-01-02T10:00:00Z", {web_unit("c", "cu_c")});
  const std::string answer = "Both agree [S2] [S9].\n\n## Sources\n"
                             "- [S2] web \"Report b\", https://b.example/report, locator: result\n"
                             "- [S9] web \"Offline copy\", https://gone.example/page, locator: result\n";
  const Detail from_text = ask("S2", "r1", answer);
  ASSERT_TRUE(from_text);
  EXPECT_EQ(from_text->citation_unit_id, "cu_b") << "hydrated from r1's view";
  EXPECT_EQ(from_text->request_id, "r1");
  EXPECT_EQ(from_text->step, 2u);

  // S9 is listed in the text but no stored unit has its address. The answer then holds what the
  // line itself says, plus the request id that was asked for, and leaves unit id and step absent.
  const Detail unstored = ask("S9", "r1", answer);
  ASSERT_TRUE(unstored);
  EXPECT_EQ(unstored->url_or_path, "https://gone.example/page");
  EXPECT_EQ(unstored->request_id, "r1");
  EXPECT_FALSE(unstored->citation_unit_id || unstored->step);

  // Text made of blanks only counts as no text, so S1 comes from r2's own view, where c is the
  // first unit.
  const Detail from_view = ask("S1", "r2", "   ");
  ASSERT_TRUE(from_view);
  EXPECT_EQ(from_view->source_title, "Report c");
  EXPECT_EQ(from_view->request_id, "r2");
  // r2 holds a single unit, so its numbering ends at S1.
  EXPECT_FALSE(ask("S3", "r2"));
}

TEST_F(SourceReferenceDetailTest, WithoutARequestIdTheNewestRequestThatKnowsTheSourceAnswers) {
  // r1 numbers a as S1 and b as S2; the newer r2 holds only a, as its S1. The same marker can
  // therefore mean different sources, and the cases below show which one is taken.
  store("tr_r1_1_a", "r1", 1, "2026-01-01T10:00:00Z", {web_unit("a", "cu_a1", "locator: result"), web_unit("b", "cu_b")});
  store("tr_r2_5_a", "r2", 5, "2026-01-02T10:00:00Z", {web_unit("a", "cu_a2", "locator: result")});
  // Only the text knows S2 as a.example: hydrated from the newest request holding that unit.
  const std::string answer = "Text [S2] [S3].\n\n## Sources\n"
                             "- [S2] web \"Report a\", https://a.example/report, locator: result\n"
                             "- [S3] web \"Not stored\", https://gone.example/page, locator: result\n";
  struct Case {
    std::string marker;
    std::optional<std::string> context;
    std::string source_title;
    std::optional<std::string> unit;
    std::optional<std::string> request;
    std::optional<std::uint32_t> step;
  };
  // In the first case the text calls a.example S2 although r2 numbers it S1: the match goes by
  // source, not by number, and yields cu_a2. S3 is in the text but stored nowhere, so it has no
  // request id either. Text without a sources list is passed over, and the stored requests answer.
  const Case cases[] = {
      {"S2", answer, "Report a", "cu_a2", "r2", 5u},
      {"S3", answer, "Not stored", std::nullopt, std::nullopt, std::nullopt},
      {"S1", std::nullopt, "Report a", "cu_a2", "r2", 5u},  // r2's S1
      {"S2", std::nullopt, "Report b", "cu_b", "r1", 1u},   // only r1 numbers an S2
      {"S1", "no sources list here", "Report a", "cu_a2", "r2", 5u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker + " " + c.context.value_or("<no text>").substr(0, 12));
    const Detail detail = ask(c.marker, std::nullopt, c.context);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->source_title, c.source_title);
    EXPECT_EQ(detail->citation_unit_id, c.unit);
    EXPECT_EQ(detail->request_id, c.request);
    EXPECT_EQ(detail->step, c.step);
  }
  // Without the text S3 is unknown: r1 ends at S2 and r2 at S1.
  EXPECT_FALSE(ask("S3"));
}

// A blank stored request id filters nothing: its view holds every request's
// units, including those of the newer request whose view was built before it.
TEST_F(SourceReferenceDetailTest, WithoutARequestIdABlankRequestsViewStillHoldsTheOtherRequestsUnits) {
  // r1 is the newer request by its creation time, so its view is tried before the blank one's, and
  // it holds cu_a alone.
  store("tr_r1_1_a", "r1", 1, "2026-01-02T10:00:00Z", {web_unit("a", "cu_a")});
  store("tr_blank_2_b", "", 2, "2026-01-01T10:00:00Z", {web_unit("b", "cu_b")});
  const Detail newer = ask("S1");
  ASSERT_TRUE(newer);
  EXPECT_EQ(newer->citation_unit_id, "cu_a");
  // r1's view has no S2, so the search moves on to the blank request, whose view counts cu_a as
  // well and so reaches a second marker.
  const Detail blank = ask("S2");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->citation_unit_id, "cu_b");
  // The id is present and empty, which is not the same as an absent one.
  EXPECT_EQ(blank->request_id, "");
}

TEST(RequestIdsByRecency, NewestLatestCreationFirstAndTiesInIdOrder) {
  // Only the request id and the creation time are set; the order has to follow from these two.
  auto bundle = [](std::string request, std::string created_at) {
    ArtifactEvidenceBundle b;
    b.manifest.request_id = std::move(request);
    b.manifest.created_at = std::move(created_at);
    return b;
  };
  const std::vector<ArtifactEvidenceBundle> bundles{
      bundle("old", "2026-01-01T09:00:00Z"), bundle("b-tie", "2026-01-03T00:00:00Z"),
      bundle("old", "2026-01-04T00:00:00Z"),  // its latest artifact makes it the newest
      bundle("a-tie", "2026-01-03T00:00:00Z"), bundle("", "2026-01-02T00:00:00Z"),
      bundle("b-tie", "2026-01-02T00:00:00Z")};
  // Each request counts once, by its latest artifact: "old" has January 4, both ties have January
  // 3 and the blank id has January 2. Between the ties the id decides, so a-tie precedes b-tie
  // although its bundle comes later in the input.
  EXPECT_EQ(request_ids_by_recency(bundles), (std::vector<std::string>{"old", "a-tie", "b-tie", ""}));
}

TEST(SourceReferenceDetailJson, KeysComeInTheirOrderWithAbsentOnesLeftOutAndTheShortestConfidence) {
  // The empty unit id is set on purpose: a present but empty value must still be written. The
  // value 0.7F is not exactly 0.7, and widened to double it would print as 0.699999988..., so the
  // expected text also pins the short float form.
  SourceReferenceDetail detail{.id = "S3",
                               .citation_unit_id = "",
                               .claim = "c",
                               .source_type = "web",
                               .source_id = "url:u",
                               .source_title = "t",
                               .url_or_path = "u",
                               .locator = "result",
                               .retrieved_at = "r",
                               .confidence = 0.7F,
                               .artifact_ref = "tr",
                               .is_intermediate = true,
                               .related_source_ids = {"S1"},
                               .request_id = "r1",
                               .step = 2};
  EXPECT_EQ(json_text(detail),
            R"({"id":"S3","citation_unit_id":"","claim":"c","source_type":"web","source_id":"url:u","source_title":"t",)"
            R"("url_or_path":"u","locator":"result","retrieved_at":"r","confidence":0.7,"artifact_ref":"tr",)"
            R"("is_intermediate":true,"related_source_ids":["S1"],"request_id":"r1","step":2})");
  // JSON has no number for infinity, so null is expected. With the optional fields unset their
  // keys disappear, while plain strings stay as "" and is_intermediate stays as false.
  detail = SourceReferenceDetail{.id = "S1", .confidence = std::numeric_limits<float>::infinity()};
  EXPECT_EQ(json_text(detail), R"({"id":"S1","claim":"","source_type":"","source_id":"","source_title":"",)"
                               R"("url_or_path":"","locator":"","retrieved_at":"","confidence":null,)"
                               R"("is_intermediate":false})");
}

}  // namespace
}  // namespace ostrel::evidence
