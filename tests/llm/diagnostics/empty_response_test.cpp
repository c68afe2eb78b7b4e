// A step without content: its logged diagnostic and the message the user
// reads in their language.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "llm/diagnostics/empty_response.hpp"
#include "log_fixture.hpp"

namespace ostrel::llm {
namespace {

// Checks how user_message picks one root cause for a diagnostic and words it in English, Chinese
// or Japanese, and how log_empty_chat_model_response turns the facts of a step into a diagnostic
// and log entries. The message tests build their diagnostics directly through this helper and need
// no log; the log test alone sets up a temporary home. The helper fixes request r1 and step 3,
// which is where the reference r1-3 at the end of the messages comes from. Causes are tried in a
// fixed order and the first match wins, so many cases carry signs of several causes at once.
EmptyResponseDiagnostic diagnostic(std::string status, std::optional<std::string> finish, bool saw_payload,
                                   std::optional<std::string> error = std::nullopt, std::uint64_t thinking = 0) {
  EmptyResponseDiagnostic d;
  d.request_id = "r1";
  d.step = 3;
  d.status = std::move(status);
  d.provider_finish_reason = std::move(finish);
  d.saw_stream_payload = saw_payload;
  d.error = std::move(error);
  d.thinking_chars = thinking;
  return d;
}

TEST(EmptyResponseMessage, RootCauseRulesInOrder) {
  // The expected text is compared as a prefix, so a row may give just enough of the sentence to
  // tell its cause from the others.
  struct Case {
    EmptyResponseDiagnostic d;
    std::string sentence_start;
  };
  // Order matters wherever a row fits two rules. A reset connection beats SAFETY, an empty replay
  // beats a refusal but yields to the output limit, and "Blocked" beats the missing payload. With
  // 120 thinking characters, "stop" blames the reasoning while "max_tokens" still blames the
  // limit. The safety reasons and the without-payload status match in any letter case.
  const std::vector<Case> cases = {
      {diagnostic("completed", "SAFETY", true, "connection reset"), "The connection was unstable"},
      // The server answered the stream: a replay it left unanswered is a wait that ended, not the network.
      {diagnostic("openai_empty_stream_non_stream_replay_failed", std::nullopt, true,
                  "non-stream replay failed: no answer within 90 seconds"),
       "The model service ended its streamed answer without any content, and the same request sent again without "
       "streaming got no answer within 90 seconds (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait, at most "
       "600 seconds). A server that answers one request at a time may still be busy with another chat or reading a "
       "long prompt: try again once it is free, or raise LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS."},
      {diagnostic("gemini_empty_stream_non_stream_replay_failed", std::nullopt, true,
                  "non-stream replay failed network_error: Connection refused"),
       "The connection was unstable"},
      {diagnostic("completed", "SAFETY", true), "This request triggered a content safety policy"},
      {diagnostic("openai_stream_stall_non_stream_replay_empty_result", "refusal", true), "The AI service retried"},
      // A replay stopped at the output limit says so, not that retrying failed.
      {diagnostic("openai_stream_stall_non_stream_replay_empty_result", "length", false),
       "The model server stopped at its output limit"},
      {diagnostic("gemini_non_stream_replay_empty_result", "MAX_TOKENS", true),
       "The model server stopped at its output limit"},
      {diagnostic("completed", "content_filter", true), "This request triggered a content safety policy"},
      {diagnostic("completed", "Blocked", false), "This request triggered a content safety policy"},
      {diagnostic("completed", "refusal", true), "The AI declined this request"},
      // Not trimmed: a padded refusal falls through to the later rules.
      {diagnostic("completed", " refusal", true), "The AI ended its response"},
      {diagnostic("ended_WITHOUT_PAYLOAD", "stop", true), "No response data was received"},
      {diagnostic("completed", std::nullopt, false), "No response data was received"},
      {diagnostic("completed", "stop", true, std::nullopt, 120), "The AI only finished its internal reasoning"},
      // Stopped at the output limit on each wire, reasoning cut with it or not.
      {diagnostic("completed", "length", true), "The model server stopped at its output limit"},
      {diagnostic("completed", "max_tokens", true, std::nullopt, 120), "The model server stopped at its output limit"},
      {diagnostic("completed", "MAX_TOKENS", true), "The model server stopped at its output limit"},
      {diagnostic("completed", "stop", true), "The AI ended its response but produced no content."},
      {diagnostic("completed", std::nullopt, true), "The AI returned no content this time."},
  };
  for (const Case& c : cases) {
    auto message = user_message(c.d, "en");
    EXPECT_TRUE(message.starts_with("EMPTY_MODEL_RESPONSE_ROOT_CAUSE: " + c.sentence_start)) << message;
    // The reference joins request id and step with a dash and closes the message whichever cause
    // was chosen.
    EXPECT_TRUE(message.ends_with(" (Error reference: r1-3)")) << message;
  }
}

TEST(EmptyResponseMessage, LanguagesAndReference) {
  auto d = diagnostic("completed", std::nullopt, true);
  EXPECT_EQ(user_message(d, "en"),
            "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: The AI returned no content this time. Please try again in a moment. "
            "(Error reference: r1-3)");
  // The Chinese and Japanese texts use their own full-width brackets for the reference, but a
  // plain space still separates the cause from the advice.
  EXPECT_EQ(user_message(d, "zh"), "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: AI 这次没有返回任何内容。 请稍后重试。（错误参考号：r1-3）");
  // "cn" is accepted as another name for "zh".
  EXPECT_EQ(user_message(d, "cn"), user_message(d, "zh"));
  EXPECT_EQ(user_message(d, "ja"),
            "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: AI は今回、内容を返しませんでした。 しばらくしてから再試行してください。"
            "（エラー参照番号：r1-3）");
  // Codes are compared exactly: a region suffix, capitals, an unknown language or no language at
  // all give the English text.
  for (const char* english : {"", "en-US", "zh-CN", "JA", "fr"}) EXPECT_EQ(user_message(d, english), user_message(d, "en"));
}

// The provider's own words come before the generic causes: a blocked
// prompt names its block reason even after a replay or a failed one, and a
// refusal carries its explanation.
TEST(EmptyResponseMessage, TheProvidersReasonIsShownInEachLanguage) {
  // The failed replay and its error would each point to a generic cause, so this diagnostic shows
  // that the block reason is looked at before both.
  auto blocked = diagnostic("gemini_empty_stream_non_stream_replay_failed", std::nullopt, true, "reset");
  blocked.prompt_block_reason = "PROHIBITED_CONTENT";
  auto refused = diagnostic("anthropic_stream_empty_result", "refusal", true);
  refused.refusal_explanation = "Not something I can help with.";
  // The same status as the refusal above with a different finish reason, so only the reason can
  // decide whether the explanation is used.
  auto explained_elsewhere = diagnostic("anthropic_stream_empty_result", "end_turn", true);
  explained_elsewhere.refusal_explanation = "ignored";

  // The block reason appears as the provider sent it in all three languages; only the sentence
  // around it is translated.
  EXPECT_EQ(user_message(blocked, "en"),
            "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: The AI service blocked this request before answering (block reason: "
            "PROHIBITED_CONTENT). Please adjust your question and try again. (Error reference: r1-3)");
  EXPECT_EQ(user_message(blocked, "zh"),
            "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: AI 服务在回答之前拦截了这次请求（拦截原因：PROHIBITED_CONTENT）。 "
            "请调整提问内容后重试。（错误参考号：r1-3）");
  EXPECT_EQ(user_message(blocked, "ja"),
            "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: AI サービスは回答する前にこのリクエストをブロックしました（ブロック理由："
            "PROHIBITED_CONTENT）。 質問内容を調整してから再試行してください。（エラー参照番号：r1-3）");
  EXPECT_EQ(user_message(refused, "en"),
            "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: The AI declined this request: Not something I can help with. Please "
            "adjust your question and try again. (Error reference: r1-3)");
  // The explanation is inserted untranslated and ends the sentence with its own full stop, without
  // a Japanese one after it.
  EXPECT_EQ(user_message(refused, "ja"),
            "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: AI はこのリクエストを拒否しました：Not something I can help with. "
            "質問内容を調整してから再試行してください。（エラー参照番号：r1-3）");
  EXPECT_TRUE(user_message(explained_elsewhere, "en").starts_with("EMPTY_MODEL_RESPONSE_ROOT_CAUSE: The AI ended"))
      << "an explanation counts only for a refusal";

  // A replay's wait that ended names its seconds and its setting in every language.
  const auto unanswered = diagnostic("openai_empty_stream_non_stream_replay_failed", std::nullopt, true,
                                     "non-stream replay failed: no answer within 240 seconds");
  for (const char* language : {"en", "zh", "ja"}) {
    const std::string message = user_message(unanswered, language);
    EXPECT_NE(message.find("240"), std::string::npos) << message;
    EXPECT_NE(message.find("LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS"), std::string::npos) << message;
  }
}

TEST(EmptyResponseLog, EventAndLineCarryTheFacts) {
  // The release profile shows that the event and the plain line do not depend on debug logging.
  test::LoggedHome logged("release");
  EmptyResponseFacts facts;
  facts.provider = "openai";
  facts.endpoint_group = "openai_chat_completions";
  facts.request_id = "req-9";
  facts.step = 2;
  facts.attempt = 1;
  facts.status = "stream_completed";
  facts.saw_stream_payload = true;
  facts.usage.input_tokens = 40;
  facts.usage.usage_observed = true;
  facts.error = std::string(300, 'e');
  auto d = log_empty_chat_model_response(facts);
  // The 300-character error is cut to its first 240 characters and the marker is added after them,
  // making the stored text longer than 240. The returned diagnostic already holds the cut form.
  EXPECT_EQ(d.error, std::string(240, 'e') + "...[truncated]");
  EXPECT_EQ(d.request_id, "req-9");
  EXPECT_EQ(d.usage.input_tokens, 40u);

  auto log = logged.log();
  EXPECT_NE(log.find("\"event\":\"api.empty_response\""), std::string::npos) << log;
  // The facts leave the finish reason unset, which both the event and the text line write as
  // "none".
  EXPECT_NE(log.find("\"provider_finish_reason\":\"none\""), std::string::npos) << log;
  // The space after 40 belongs to the search, so a longer number that starts with 40 would not
  // match.
  EXPECT_NE(log.find("provider_usage_observed=true provider_input_tokens=40 "), std::string::npos) << log;
  EXPECT_NE(log.find("[llm] empty chat model response provider=openai endpoint_group=openai_chat_completions "
                     "request=req-9 step=2 attempt=1 status=stream_completed finish_reason=none"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace ostrel::llm
