// The final answer's own checks: the model's search-statistic claims, the
// verification notice for unsourced scored recommendations, the texts of a
// filtered or empty answer, and the cards the finished answer cites.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evidence/final_answer_texts.hpp"

namespace ostrel::evidence {
namespace {

// Checks the text helpers for a finished answer on short inputs, mostly by comparing whole
// strings, so that spacing and line ends count as much as wording. The helpers are called
// independently of each other: one strips statistics, one appends a notice, some choose a text by
// language code, and the last turns [S1]-style markers into the cards they cite. The tables set
// triggering inputs beside near misses, which show where each rule stops.
TEST(SearchStatisticClaims, ModelStatisticsGoExceptUnderSources) {
  // A statistics heading takes its whole section with it, "more text" included, up to the next
  // heading, while a lone count line goes by itself. The last two rows show that text without
  // statistics still changes: outer white space is trimmed and CRLF becomes LF.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Intro\nreturned_count: 40\nOutro", "Intro\nOutro"},
      {"Body\n## Sources\nreturned_count: 40\n- [S1] x", "Body\n## Sources\nreturned_count: 40\n- [S1] x"},
      {"Lead\n\n## Search statistics\n\n- 40 hits\nmore text\n\n## Next\nkept", "Lead\n\n## Next\nkept"},
      {"## 检索统计\n命中 40\n# 结论\n好", "# 结论\n好"},
      {"\n\n  Plain answer.\n\n", "Plain answer."},
      {"a\r\nb\r\n", "a\nb"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(filter_search_statistic_claims(in), out);
  }
}

TEST(DecisionNotice, OnlyForUnsourcedScoredRecommendations) {
  // Holds just what the notice needs: a recommendation word, a scoring word and two table lines.
  // Rows of the unchanged table below take away one of these at a time.
  const std::string report = "We recommended A.\n| Option A | score 8 |\n| Option B | score 6 |";
  const std::string notice_en =
      "\n\n## Verification\n\n- No verifiable external sources were captured in this run; scores, rankings, and "
      "recommendations are based on methodology outputs, structured reasoning, or engineering estimates and should be "
      "validated with search, tests, or source documents.\n";
  // The notice starts with its own blank line, so trailing white space of the report has to go
  // first or the gap would vary with the input.
  EXPECT_EQ(append_methodology_only_decision_notice(report + "  \n", false, "en"), report + notice_en);
  EXPECT_TRUE(append_methodology_only_decision_notice(report, false, "cn").ends_with("## 验证\n\n- 本轮未捕获到可核验外部来源；评分、排序和推荐基于方法论产物、结构化推理或工程估算，需通过检索、实测或文件证据进一步验证。\n"));
  // The language code is trimmed and compared without regard to case here.
  EXPECT_TRUE(append_methodology_only_decision_notice(report, false, " JA ").find("## 検証\n\n- この実行では") != std::string::npos);
  struct Case {
    const char* name;
    std::string text;
    bool sources;
  };
  const std::vector<Case> unchanged = {
      {"captured sources", report, true},
      {"says so itself", report + "\nNo verifiable sources were found.", false},
      {"has a sources heading", report + "\n## Sources\n- none", false},
      {"one table line", "We recommended A.\n| Option A | score 8 |", false},
      {"no scoring word", "We recommended A.\n| Option A | 8 |\n| Option B | 6 |", false},
      {"no recommendation word", "| Option A | score 8 |\n| Option B | score 6 |", false},
  };
  for (const auto& c : unchanged) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(append_methodology_only_decision_notice(c.text, c.sources, "en"), c.text);
  }
  // The lower limit of the rule: "best" is enough as a recommendation word, and a bare bar counts
  // as a table line even without cells.
  EXPECT_TRUE(looks_like_scored_decision_report("best score\n|\n|"));
}

TEST(FinalAnswerTexts, LanguageFormsTestTheCodeTheirOwnWay) {
  struct Case {
    std::string code;
    std::string_view heading;
    std::string_view filter_reply_start;
    std::string_view empty_start;
  };
  // The three helpers disagree on purpose-built codes: "zh" gets a Chinese heading and
  // empty-answer text but an English filter reply, and "zh-CN" keeps only the Chinese heading.
  // Passing them all through one shared language check would change these rows.
  const std::vector<Case> cases = {
      {"en", "Verification", "The model provider", "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: The AI returned"},
      {"cn", "验证", "模型服务", "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: AI 这次"},
      {"zh", "验证", "The model provider", "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: AI 这次"},
      {"zh-CN", "验证", "The model provider", "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: The AI returned"},
      {"ja", "検証", "モデルプロバイダー", "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: AI は今回"},
      {" ja-JP", "検証", "The model provider", "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: The AI returned"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(verification_heading(c.code), c.heading);
    EXPECT_TRUE(content_filter_reply(c.code).starts_with(c.filter_reply_start));
    EXPECT_TRUE(empty_answer_message(false, c.code).starts_with(c.empty_start));
  }
  // The flag selects the cause: true says that content existed but failed the checks, false, as in
  // the loop above, that the AI returned nothing.
  EXPECT_EQ(empty_answer_message(true, "en"),
            "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: The AI's response did not pass safety or formatting checks, so there was "
            "nothing to display. Please adjust your question and try again.");
}

EvidenceCard answer_card(std::string id, std::string source_id, std::string type = "web") {
  // source_id is copied, not moved, because the title and URL initialised after it still read it.
  return {.id = std::move(id), .claim = "claim " + source_id, .source_type = std::move(type), .source_id = source_id,
          .source_title = "Title " + source_id, .url_or_path = "https://e.com/" + source_id};
}

TEST(FinalAnswerProvenance, FirstAppearanceOnceAndHiddenCardsNever) {
  // S2 is hidden by its "metric:" id although its type is web, S3 by its type. S4 occurs twice,
  // and the first card, "d", must win over "dup".
  const std::vector<EvidenceCard> cards = {answer_card("S1", "a"), answer_card("S2", "metric:b"),
                                           answer_card("S3", "c", "search_summary"),
                                           answer_card("S4", "d"), answer_card("S4", "dup")};
  const auto provenance = final_answer_provenance("Both [S4] and [S1], again [S4] [S1]; hidden [S2] [S3]; none [S9].", cards);
  ASSERT_EQ(provenance.size(), 2u);
  // Order follows the markers in the text, not the card list: [S4] is read before [S1], so "d"
  // precedes "a". [S9] matches no card and adds nothing.
  EXPECT_EQ(provenance[0].source_id, "d");
  EXPECT_EQ(provenance[1].source_id, "a");
  EXPECT_TRUE(final_answer_provenance("No markers here.", cards).empty());
}

}  // namespace
}  // namespace ostrel::evidence
