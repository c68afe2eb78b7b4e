// The final response pipeline as a whole: hidden markers, the layout of an
// answer with nothing to clean, the content-filter reply, the empty-answer
// failures and the cards the answer cites.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evidence/final_response_pipeline.hpp"

namespace ostrel::evidence {
namespace {

// Runs the final response pipeline from raw model text to either a prepared answer with its cited
// cards or an error message. PipelineInputs owns the lists, view, signals and session behind a
// request; a test sets the members it needs and then calls run(), which adds fixed ids and a fixed
// step. The returned std::expected carries the outcome: a filtered answer is a success with a
// replacement text, whereas an empty one is a failure whose error is the message itself.
struct PipelineInputs {
  std::vector<std::string> summaries;
  std::vector<std::string> outputs;
  std::vector<EvidenceCard> cards;
  EvidenceSessionView view;
  context_packs::TurnRuntimeSignals signals;
  runtime::SessionState session;

  std::expected<PreparedFinalResponse, std::string> run(std::string text, std::string_view language = "en",
                                                        std::optional<std::string> finish = std::nullopt) {
    // Only the text and finish reason are moved in. Everything else stays in this struct, which
    // outlives the call, so the inputs remain valid whether the request refers to them or copies
    // them.
    return prepare_final_response_text_with_provenance_and_diagnostics(
        {.request_id = "r1", .session_id = "s1", .step = 2, .final_text = std::move(text),
         .provider_finish_reason = std::move(finish), .tool_summary_lines = summaries, .output_paths = outputs,
         .evidence_cards = cards, .evidence_view = view, .evidence_mode = "balanced",
         .search_metrics_visibility = "internal_only", .reply_language = language, .runtime_signals = signals,
         .session_state = &session});
  }
};

// The type is web whatever prefix the source id has, so a test that wants a search summary card
// must set source_type itself.
EvidenceCard web_card(std::string id, std::string source_id) {
  return {.id = std::move(id), .claim = "Claim of " + source_id, .source_type = "web", .source_id = source_id,
          .source_title = "Title " + source_id, .url_or_path = "https://e.com/" + source_id, .locator = "result"};
}

TEST(FinalResponsePipeline, AnswerWithoutSourcesKeepsItsLayout) {
  PipelineInputs in;
  // Blank lines, a four-space code line and a two-space list item would each suffer if white space
  // were collapsed or lines re-indented. The output has to equal the input exactly, with no
  // sources section added.
  const auto out = in.run("Para one.\n\nCode:\n\n    return 1\n  - nested item");
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->text, "Para one.\n\nCode:\n\n    return 1\n  - nested item");
  EXPECT_TRUE(out->provenance.empty());
  EXPECT_TRUE(out->diagnostics.empty());
}

TEST(FinalResponsePipeline, MetricCardMarkersAreDroppedAndCitedCardsListedOnce) {
  PipelineInputs in;
  in.cards = {web_card("S1", "web:a"), web_card("S2", "metric:b")};
  in.cards[1].source_type = "search_summary";
  // The visible card is cited on both sides of the hidden one, so dropping [S2] must leave the
  // neighbouring [S1] markers usable.
  const auto out = in.run("Efficiency passed 26% [S1] and stability doubled [S2]. Again [S1].");
  ASSERT_TRUE(out) << out.error();
  // Cuts off the source list, whose own markers could blur the checks on the body. Without that
  // heading find() gives npos and substr() keeps the whole text.
  const std::string body = out->text.substr(0, out->text.find("## Sources"));
  EXPECT_EQ(body.find("stability doubled [S2]"), std::string::npos) << out->text;
  EXPECT_NE(body.find("26% [S1]"), std::string::npos) << out->text;
  // Has to stop the test here, because front() on an empty vector is undefined.
  ASSERT_FALSE(out->provenance.empty()) << out->text;
  EXPECT_EQ(out->provenance.front().source_id, "web:a");
  for (const auto& card : out->provenance) EXPECT_NE(card.source_id, "metric:b");
}

TEST(FinalResponsePipeline, FilteredAndEmptyAnswers) {
  struct Case {
    const char* name;
    std::string text;
    std::string language;
    std::optional<std::string> finish;
    bool ok;
    // Compared with the answer text when ok is true and with the error otherwise.
    std::string expected;
  };
  // The finish reason decides between equally blank answers: "content_filter" yields a reply,
  // "stop" a failure. Text that consisted only of internal tags is reported as failing the checks,
  // not as missing, unless the reason is "length", which takes precedence. The reference r1-2
  // joins the request id and step that run() supplies.
  const std::vector<Case> cases = {
      {"filter, English", "", "en", "content_filter", true,
       "The model provider's content filter stopped this answer, so there is nothing to show. Please rephrase your "
       "request and try again."},
      {"filter, cn", "  ", "cn", "content_filter", true, "模型服务的内容过滤拦截了这次回答，没有可展示的内容。请调整表述后重试。"},
      {"filter, zh is English", "", "zh", "content_filter", true,
       "The model provider's content filter stopped this answer, so there is nothing to show. Please rephrase your "
       "request and try again."},
      {"empty from the start", "", "en", "stop", false,
       "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: The AI returned no content this time. Please try again in a moment, or "
       "rephrase your question."},
      {"only internal tags", "<history_tail></history_tail>", "zh", std::nullopt, false,
       "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: AI 返回的内容未通过安全或格式检查，没有可展示的结果。请调整提问内容后重试。"},
      // What came before the output limit was cleaned away: the limit is the cause.
      {"cleaned away at the output limit", "<history_tail></history_tail>", "en", "length", false,
       "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: The model server stopped at its output limit before the AI wrote an answer. "
       "A reasoning model may have spent that room on its thinking, or the conversation left it too little: raise the "
       "answer limit (LLM_MAX_TOKENS), give the model a larger context window, or start a new chat. (Error "
       "reference: r1-2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh inputs for each case keep session state from one run out of the next.
    PipelineInputs in;
    const auto out = in.run(c.text, c.language, c.finish);
    ASSERT_EQ(out.has_value(), c.ok);
    EXPECT_EQ(c.ok ? out->text : out.error(), c.expected);
  }
}

TEST(FinalResponsePipeline, TheModelLayersDiagnosticNamesTheEmptyAnswer) {
  PipelineInputs in;
  const llm::EmptyResponseDiagnostic diagnostic{.request_id = "r1", .status = "final_answer_empty", .step = 2,
                                                .saw_stream_payload = true};
  // Calls the pipeline directly because run() has no way to pass a diagnostic.
  auto out = prepare_final_response_text_with_provenance_and_diagnostics(
      {.request_id = "r1", .session_id = "s1", .step = 2, .final_text = "", .tool_summary_lines = in.summaries,
       .output_paths = in.outputs, .evidence_cards = in.cards, .evidence_view = in.view,
       .reply_language = "en", .runtime_signals = in.signals, .empty_response_diagnostic = diagnostic});
  ASSERT_FALSE(out);
  // Comparing with user_message() instead of a literal ties the pipeline to the model layer's
  // wording, so rewording that message needs no change here.
  EXPECT_EQ(out.error(), llm::user_message(diagnostic, "en"));
}

}  // namespace
}  // namespace ostrel::evidence
