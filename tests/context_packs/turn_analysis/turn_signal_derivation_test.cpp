// The turn's runtime signals from its text, scope, attachments and the
// worksets of the session's recent requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context_packs/turn_analysis/turn_signal_derivation.hpp"
#include "context_packs/turn_analysis/turn_worksets.hpp"
#include "context_packs/turn_context_index.hpp"

namespace ostrel::context_packs {
namespace {

using infra::Json;

// Derives the runtime signals of whole turns, then tests the steps beneath: document seeds,
// reference tokens, relevance scores, and the worksets rebuilt from an index's stored records and
// diagnostics. A Turn starts from neutral values, so a case names only the inputs it changes, and
// derive() passes them on as a conversation of one user message. The history tests fill a
// TurnContextIndex by hand; its diagnostics say which requests count and in what order, and its
// records supply each request's files, links and results.
struct Turn {
  std::string text;
  RetrievalPolicyState scope = {};
  std::vector<app::ChatAttachmentInput> attachments = {};
  std::optional<TurnContextIndex> index = std::nullopt;
  TurnContinuityFacts continuity = {};
  std::string tag = "general";
};

// The text goes in twice, inside the message and as an argument of its own, while the attachments
// travel only with the message. Earlier turns can therefore show up only through the continuity
// facts and the index.
TurnRuntimeSignals derive(const Turn& turn) {
  const std::vector<app::ChatMessageInput> messages = {{"user", turn.text, turn.attachments}};
  return derive_turn_runtime_signals(messages, turn.text, turn.scope, turn.continuity, turn.tag, turn.index);
}

TEST(TurnSignals, TheTextScopeAndAttachmentsOfATurnWithoutHistory) {
  struct Case {
    const char* name;
    Turn turn;
    std::string summary;
  };
  // Each summary holds all ten signals, so a case also fails when an unrelated signal moves.
  // Against the first turn, the two patents close the boundary and lower the verification risk
  // from medium to low, while commitment and output rise to medium and comparison to high. The
  // setup turn has a URL in its scope and still gives exactly the first turn's line.
  const std::vector<Case> cases = {
      {"a first turn", {"hello there"},
       "working_set_relevance=low evidence_boundary=open answer_commitment=low verification_risk=medium "
       "deep_read_pressure=low artifact_reuse_ready=false continuation_strength=low mixed_evidence=false "
       "comparison_pressure=low output_commitment=low"},
      {"two named patents compared",
       {"compare US1234567B2 with EP7654321A1", {.task_kind = "compare", .patent_numbers = {"US1234567B2", "EP7654321A1"}}},
       "working_set_relevance=low evidence_boundary=closed answer_commitment=medium verification_risk=low "
       "deep_read_pressure=low artifact_reuse_ready=false continuation_strength=low mixed_evidence=false "
       "comparison_pressure=high output_commitment=medium"},
      {"a setup turn leaves the scope's URLs out",
       {R"({"mcpServers": {"docs": {"url": "https://example.com/mcp"}}})", {.urls = {"https://example.com/mcp"}}},
       "working_set_relevance=low evidence_boundary=open answer_commitment=low verification_risk=medium "
       "deep_read_pressure=low artifact_reuse_ready=false continuation_strength=low mixed_evidence=false "
       "comparison_pressure=low output_commitment=low"},
      {"a text attachment is a document seed",
       {"what does it say", {}, {{.name = "notes.txt", .path = "/u/notes.txt"}}},
       "working_set_relevance=low evidence_boundary=closed answer_commitment=low verification_risk=low "
       "deep_read_pressure=low artifact_reuse_ready=false continuation_strength=low mixed_evidence=false "
       "comparison_pressure=low output_commitment=low"},
      {"patents and the public web together",
       {"patents on the web", {.patent_paper_intent = true, .public_web_intent = true}},
       "working_set_relevance=low evidence_boundary=mixed answer_commitment=low verification_risk=medium "
       "deep_read_pressure=low artifact_reuse_ready=false continuation_strength=low mixed_evidence=true "
       "comparison_pressure=low output_commitment=low"},
      {"a close read", {"read the full text of claim 1"},
       "working_set_relevance=low evidence_boundary=open answer_commitment=low verification_risk=medium "
       "deep_read_pressure=high artifact_reuse_ready=false continuation_strength=low mixed_evidence=false "
       "comparison_pressure=low output_commitment=low"},
  };
  for (const auto& c : cases) EXPECT_EQ(derive(c.turn).log_summary(), c.summary) << c.name;
}

TEST(TurnSignals, DatedOrCurrentFactsRaiseCommitmentAndRisk) {
  struct Case {
    const char* text;
    bool time_sensitive;
  };
  // Four digits that form a year are found even inside a longer run, so 12024 counts through its
  // 2024. A year as far ahead as 2099 counts too, while 1899 and the three digits of 210 do not.
  // The word "latest" is enough without any year.
  for (const auto& c : std::vector<Case>{{"the latest filings", true}, {"filings from 2024", true},
                                         {"filings up to 2099", true}, {"a run 12024 of digits", true},
                                         {"filings from 1899", false}, {"filings from 210", false}}) {
    const TurnRuntimeSignals s = derive({c.text});
    EXPECT_EQ(s.answer_commitment == SignalLevel::high, c.time_sensitive) << c.text;
    // These turns name no source, so the risk is medium to begin with and a dated or current fact
    // lifts it to high.
    EXPECT_EQ(s.verification_risk, c.time_sensitive ? SignalLevel::high : SignalLevel::medium) << c.text;
  }
}

TEST(TurnSignals, DocumentSeedsAreAttachmentsWithAPathThatAreNoImageOrPackage) {
  struct Case {
    app::ChatAttachmentInput attachment;
    bool seed;
  };
  // A blank path counts as no path. Images are told by their extension in any case or by their
  // MIME type, which is trimmed and compared without case: "/u/scan" has no extension and is ruled
  // out by " Image/TIFF" alone. A file without an extension or a MIME type, such as README, is
  // still a seed.
  const std::vector<Case> cases = {
      {{.name = "a", .path = "/u/a.txt"}, true},        {{.name = "a", .path = "/u/README"}, true},
      {{.name = "a", .path = "/u/a.PNG"}, false},       {{.name = "a", .path = "/u/a.jpeg"}, false},
      {{.name = "a", .path = "/u/a.zip"}, false},       {{.name = "a", .path = "  "}, false},
      {{.name = "a", .path = "/u/scan", .mime_type = " Image/TIFF"}, false},
      {{.name = "a", .path = "/u/a.pdf", .mime_type = "application/pdf"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(attachment_is_document_seed(c.attachment), c.seed) << c.attachment.path;
}

TEST(TurnSignals, AReferenceTokenAddsItsFileNameAndAStemOfAtLeastTwoBytes) {
  struct Case {
    const char* value;
    TokenSet tokens;
  };
  // The value is trimmed and lowercased first, then its file name and stem join the whole path.
  // For "/tmp/a.pdf" the stem is the single byte "a" and is left out, as it would match far too
  // much. A blank value adds nothing.
  const std::vector<Case> cases = {
      {" /docs/Report.PDF ", {"/docs/report.pdf", "report.pdf", "report"}},
      {"/tmp/a.pdf", {"/tmp/a.pdf", "a.pdf"}},
      {"US1234567B2", {"us1234567b2"}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    TokenSet tokens;
    insert_reference_token(tokens, c.value);
    EXPECT_EQ(tokens, c.tokens) << c.value;
  }
  // Hyphens and slashes inside a word stay, brackets and commas around it go, and the lone "a" is
  // dropped while the two-character Chinese word is kept.
  EXPECT_EQ(token_set("Solid-state (2024) 电池, a x/y"), (TokenSet{"solid-state", "2024", "电池", "x/y"}));
}

TEST(TurnSignals, TheTwoNewestWorksetsAddABonusWhenBothReachTheMediumMark) {
  struct Case {
    std::vector<double> scores;
    SignalLevel level;
  };
  // The bonus of 0.08 goes on the better score: 0.5 becomes 0.58 and 0.66 becomes 0.74, which is
  // high where 0.69 alone is still medium. In the fourth case the newest score, 0.3, is below the
  // medium mark, so the two good older ones earn no bonus and the best stays at 0.66, medium.
  const std::vector<Case> cases = {
      {{0.45, 0.5}, SignalLevel::medium},  // 0.58
      {{0.65, 0.66}, SignalLevel::high},   // 0.74
      {{0.69}, SignalLevel::medium},       // no bonus alone
      {{0.3, 0.65, 0.66}, SignalLevel::medium},
      {{0.39}, SignalLevel::low},
  };
  for (const auto& c : cases) {
    std::vector<ScoredWorkset> scored;
    // Ages count from 1 for the newest workset, so the first score in a case belongs to the most
    // recent request.
    for (std::size_t i = 0; i < c.scores.size(); ++i)
      scored.push_back({.age = static_cast<std::uint32_t>(i + 1), .score = c.scores[i], .has_artifacts = true});
    const WorkingSetRelevance relevance = working_set_relevance(scored, false);
    EXPECT_EQ(relevance.level, c.level) << c.scores.size() << " " << c.scores.back();
    // All the worksets here have artifacts and this call has no document seed, so readiness
    // depends on the level alone.
    EXPECT_EQ(relevance.artifact_reuse_ready, c.level != SignalLevel::low);
    EXPECT_FALSE(working_set_relevance(scored, true).artifact_reuse_ready) << "never with a document seed";
  }
}

// Builds a stored call of the tool "files" for one request. All of them share the call id "c",
// which does no harm here because the tests put them straight into index.records and no replacing
// by call id takes place.
ToolContinuityRecord continuity_record(std::string request, Json input, Json digest = Json::object(),
                            std::vector<std::string> key_refs = {}) {
  return {.request_id = std::move(request), .tool_call_id = "c", .tool_name = "files", .input = std::move(input),
          .result_digest = std::move(digest), .key_refs = std::move(key_refs)};
}

TEST(TurnSignals, HistoryIsTheSixNewestRequestsOfTheDiagnosticsEachOnce) {
  TurnContextIndex index;
  for (int i = 1; i <= 8; ++i) {
    const std::string id = "r" + std::to_string(i);
    // The record's request id has spaces around it and the diagnostic's has none, so the two meet
    // only if the ids are trimmed before they are compared.
    index.records.push_back(continuity_record(" " + id + " ", {{"path_ref", "@session/" + id + ".md"}}));
    index.turn_diagnostics.push_back({.request_id = id});
  }
  // Read from the newest end, the empty id is skipped, " r7 " becomes r7 and comes first, then r8
  // follows. The older r7 is a repeat and is passed over, so r6 to r3 fill the remaining four of
  // the six places and r2 and r1 fall out.
  index.turn_diagnostics.push_back({.request_id = " r7 "});
  index.turn_diagnostics.push_back({.request_id = ""});
  const auto worksets = historical_turn_worksets(index);
  ASSERT_EQ(worksets.size(), 6u);
  std::vector<std::string> names;
  // The set is sorted, so its last token is the bare file name: "@session/r7.md" sorts before
  // "r7", and "r7" before "r7.md".
  for (const auto& w : worksets) names.push_back(*w.reference_tokens.rbegin());
  EXPECT_EQ(names, (std::vector<std::string>{"r7.md", "r8.md", "r6.md", "r5.md", "r4.md", "r3.md"}));
  // Ages follow the place in the result, not the place in the diagnostics, so they run from 1 to 6
  // without gaps.
  EXPECT_EQ(worksets[0].age, 1u);
  EXPECT_EQ(worksets[5].age, 6u);
  EXPECT_TRUE(worksets[0].has_anchor);
  // A path in the input gives an anchor, but the empty result digest shows no artifact.
  EXPECT_FALSE(worksets[0].has_artifacts);
}

TEST(TurnSignals, AWorksetsSourceArtifactsAndQuestionFormComeFromItsStoredCalls) {
  TurnContextIndex index;
  // Both calls belong to r1 and must merge into one workset. The manifest path is a number and
  // does not count as an artifact, so the file count of 2 in the other digest has to supply it.
  index.records = {continuity_record("r1", {{"path_ref", "@upload:brief.pdf"}}, {{"manifest_path", 7}}),
                   continuity_record("r1", {{"url", "https://example.com/a"}}, {{"session_file_paths_count", 2}})};
  // The helper names every tool "files"; renaming the second call gives the request a web source
  // beside its document.
  index.records[1].tool_name = "web_fetch";
  TurnRuntimeSignals stored;
  // This is the only stored signal moved away from its default, and the workset's question form is
  // expected to follow it.
  stored.deep_read_pressure = SignalLevel::medium;
  index.turn_diagnostics = {{.request_id = "r1", .runtime_signals = stored}};
  const auto worksets = historical_turn_worksets(index);
  ASSERT_EQ(worksets.size(), 1u);
  EXPECT_EQ(worksets[0].evidence_source, EvidenceSource::mixed) << "a document and the web";
  EXPECT_TRUE(worksets[0].has_artifacts) << "a positive file count; the non-string manifest is skipped";
  EXPECT_EQ(worksets[0].question_form, QuestionForm::deep_read);
  EXPECT_TRUE(worksets[0].reference_tokens.contains("@upload:brief.pdf"));
  EXPECT_TRUE(worksets[0].reference_tokens.contains("https://example.com/a"));
}

TEST(TurnSignals, ATurnPointingBackAtTheLastRequestsFileReusesItsWork) {
  TurnContextIndex index;
  index.records = {continuity_record("r1", {{"action", "write"}, {"path_ref", "@session/notes.md"}}, Json::object(),
                          {"@session/notes.md"})};
  // The file is both in the request's record and among the session's key references, as it would
  // be after a normal append.
  index.key_refs = {"@session/notes.md"};
  index.turn_diagnostics = {{.request_id = "r1", .setup = TurnDiagSetup{}, .runtime_signals = TurnRuntimeSignals{}}};
  // The scope and the attachments stay empty, so the words "this file" can only point at the
  // stored work of r1.
  const TurnRuntimeSignals s =
      derive({"summarize this file", {}, {}, index,
              {.user_turn_count = 2, .has_continuity_records = true, .has_continuity_summaries = true}});
  EXPECT_EQ(s.working_set_relevance, SignalLevel::medium);
  EXPECT_TRUE(s.artifact_reuse_ready);
  EXPECT_EQ(s.continuation_strength, SignalLevel::medium);
  EXPECT_EQ(s.deep_read_pressure, SignalLevel::medium) << "a pointer with reusable work";

  // The text and the index are the same, but the continuity facts are left at their defaults and a
  // new document is attached.
  const TurnRuntimeSignals seeded = derive({"summarize this file", {}, {{.name = "new.txt", .path = "/u/new.txt"}}, index});
  EXPECT_EQ(seeded.working_set_relevance, SignalLevel::low) << "an attached document sets the old work aside";
  EXPECT_FALSE(seeded.artifact_reuse_ready);
}

}  // namespace
}  // namespace ostrel::context_packs
