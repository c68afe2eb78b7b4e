// Reading Gemini fragments, complete answers, usage and embeddings.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "llm/gemini/gemini_responses.hpp"
#include "llm/openai/openai_stream_parser.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;

// Keeps one state across several payloads, as a stream does, so a test can check what a later
// fragment adds to or leaves from an earlier one.
struct GeminiFold {
  GeminiStreamState state;
  std::stop_source stop;
  bool draft = false;

  GeminiPayloadProgress ok(std::string_view payload) {
    // The 7 turns up again in the expected ids, as in pending_tool_7_1. A failure is recorded
    // against the test and an empty progress returned, so the caller can go on without checking.
    auto result = handle_gemini_stream_payload(payload, state, stop.get_token(), draft, 7);
    EXPECT_TRUE(result.has_value()) << payload << ": " << (result ? "" : result.error());
    return result.value_or(GeminiPayloadProgress{});
  }
};

TEST(GeminiStreamPayloads, UsageOnlyGrowsAndNullMetadataCounts) {
  GeminiFold f;
  // Counts may arrive as numbers or as numeric strings, and the finish reason is trimmed before it
  // is kept.
  auto progress = f.ok(R"({"usageMetadata": {"promptTokenCount": 10, "candidatesTokenCount": "5"},
                            "candidates": [{"finishReason": " STOP "}]})");
  EXPECT_TRUE(progress.draft_texts.empty());
  // Each counter keeps its highest value: a prompt count of 3 after 10 leaves 10, the missing
  // output count leaves 5, and the cached count goes from 0 to 4.
  f.ok(R"({"usageMetadata": {"promptTokenCount": 3, "cachedContentTokenCount": 4}})");
  EXPECT_EQ(f.state.usage, (ProviderUsage{.input_tokens = 10, .output_tokens = 5, .cache_read_input_tokens = 4,
                                          .usage_observed = true}));
  EXPECT_EQ(f.state.finish_reason, "STOP");
  EXPECT_TRUE(provider_usage_from_gemini_response(Json::parse(R"({"usageMetadata": null})")).usage_observed);
  // The counters are also found at the top level, without a usageMetadata object around them.
  EXPECT_TRUE(provider_usage_from_gemini_response(Json::parse(R"({"totalTokenCount": 1})")).usage_observed);
  EXPECT_FALSE(provider_usage_from_gemini_response(Json::parse(R"({"candidates": []})")).usage_observed);
}

TEST(GeminiStreamPayloads, TextThoughtsAndFunctionCallsAcrossFragments) {
  GeminiFold f;
  // A part counts as a thought just when the flag is the boolean true. The string "true" does not
  // qualify, so "lo" joins the text and completes "Hello".
  f.ok(R"({"candidates": [{"content": {"parts": [{"text": "Hel"}, {"text": "hm", "thought": true},
                                                  {"text": "lo", "thought": "true"}]}}]})");
  EXPECT_EQ(f.state.text, "Hello");
  EXPECT_EQ(f.state.thinking, "hm");
  // A call may arrive before its name. It still gets an id at once, and that id stays when the
  // name follows.
  auto unnamed = f.ok(R"({"candidates": [{"content": {"parts": [{"functionCall": {"args": {"p": 1}}}]}}]})");
  EXPECT_EQ(unnamed.text_before_first_call, "Hello") << "the text so far, once, at the first call";
  EXPECT_EQ(unnamed.tool_ids_touched, std::vector<std::string>{"pending_tool_7_1"});
  // The first call takes the place of the nameless one and is merged into it, with its name
  // trimmed to "read". The second part holds both a text and a call, and both are used: "x" is
  // added to the text and the call opens a second builder.
  auto named = f.ok(R"({"candidates": [{"content": {"parts": [{"functionCall": {"name": " read ", "args": null}},
                                                                {"text": "x", "functionCall": {"name": "write"}}]}}]})");
  EXPECT_FALSE(named.text_before_first_call.has_value());
  ASSERT_EQ(f.state.tool_order, (std::vector<std::string>{"pending_tool_7_1", "pending_tool_7_2"}));
  EXPECT_EQ(f.state.builders["pending_tool_7_1"].name, "read");
  EXPECT_EQ(f.state.builders["pending_tool_7_1"].arguments, R"({"p":1})") << "null args keep the earlier ones";
  EXPECT_EQ(f.state.builders["pending_tool_7_2"].arguments, "{}") << "absent args are {}";
  EXPECT_EQ(f.state.text, "Hellox");
}

TEST(GeminiStreamPayloads, DraftStreamingAndFailures) {
  GeminiFold f;
  f.draft = true;
  // Draft texts list the answer text of this one payload; the thought beside it is folded into the
  // state but not offered for display.
  EXPECT_EQ(f.ok(R"({"candidates": [{"content": {"parts": [{"text": "a"}, {"text": "t", "thought": true}]}}]})").draft_texts,
            std::vector<std::string>{"a"});
  EXPECT_TRUE(f.ok(R"({"candidates": [{"content": {"parts": [{"functionCall": {"name": "n"}}]}}]})").draft_texts.empty());
  // The wording of a parse failure belongs to the JSON library, so the test asks just for some
  // message.
  auto bad = handle_gemini_stream_payload("{", f.state, f.stop.get_token(), true, 1);
  ASSERT_FALSE(bad.has_value());
  EXPECT_FALSE(bad.error().empty());
  f.stop.request_stop();
  // The payload is valid, so the requested stop is the one thing that can make this call fail.
  auto cancelled = handle_gemini_stream_payload("{}", f.state, f.stop.get_token(), true, 1);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), "E_REQUEST_CANCELLED");
  EXPECT_EQ(f.state.text, "a");
}

TEST(GeminiStreamPayloads, FunctionCallPositionsAreBounded) {
  // Puts the call behind that many empty text parts, so position is its zero-based index in the
  // parts array.
  auto payload_with_call_at = [](std::uint64_t position) {
    std::string parts;
    for (std::uint64_t i = 0; i < position; ++i) parts += R"({"text": ""},)";
    return R"({"candidates": [{"content": {"parts": [)" + parts + R"({"functionCall": {"name": "f"}}]}}]})";
  };
  GeminiFold last;
  last.ok(payload_with_call_at(max_stream_block_index));
  // The limit itself is allowed. The streamed id counts calls, not parts, so a call at part 4096
  // is still number 1.
  EXPECT_EQ(last.state.tool_order, std::vector<std::string>{"pending_tool_7_1"});

  GeminiFold beyond;
  auto refused = handle_gemini_stream_payload(payload_with_call_at(max_stream_block_index + 1), beyond.state,
                                              beyond.stop.get_token(), false, 7);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Gemini stream: function call at part 4097 is out of range (at most 4096)");
  // The refused call leaves no half-made builder behind in the state.
  EXPECT_TRUE(beyond.state.builders.empty());
}

TEST(GeminiCompleteAnswers, StateTextAndFinishReason) {
  Json answer = Json::parse(R"({"candidates": [{"finishReason": "STOP", "content": {"parts": [
      {"text": " a "}, {"text": "t", "thought": true}, {"functionCall": {"name": "one", "args": {"x": 1}}},
      {"text": "b "}, {"functionCall": {"name": "two"}}]}}]})");
  GeminiResponseState state = extract_gemini_non_stream_response_state(answer, 4);
  // For a complete answer the number is the one-based position among all parts: the calls are the
  // third and fifth parts, which gives 3 and 5.
  EXPECT_EQ(state.tool_order, (std::vector<std::string>{"pending_tool_4_3", "pending_tool_4_5"}));
  EXPECT_EQ(state.builders["pending_tool_4_3"].arguments, R"({"x":1})");
  EXPECT_EQ(state.builders["pending_tool_4_5"].arguments, "{}");
  EXPECT_EQ(state.text, " a b ");
  EXPECT_EQ(state.thinking, "t");
  EXPECT_EQ(state.finish_reason, "STOP");
  // The pieces " a " and "b " are joined as they are, without the thought and without trimming.
  // Blankness is tested separately: a text of spaces alone gives no value, as does an empty
  // candidate list.
  EXPECT_EQ(extract_gemini_generate_content_text(answer), " a b ");
  EXPECT_EQ(extract_gemini_generate_content_text(Json::parse(R"({"candidates": [{"content": {"parts": [{"text": "  "}]}}]})")),
            std::nullopt);
  EXPECT_EQ(extract_gemini_generate_content_text(Json::parse(R"({"candidates": []})")), std::nullopt);
  EXPECT_EQ(extract_gemini_finish_reason(Json::parse(R"({"candidates": [{"finishReason": "  "}]})")), std::nullopt);
}

TEST(GeminiAnswers, APromptBlockIsKeptWithItsReason) {
  GeminiFold f;
  f.ok(R"({"promptFeedback": {"blockReason": " SAFETY ", "safetyRatings": []}, "usageMetadata": {"promptTokenCount": 8}})");
  EXPECT_EQ(f.state.prompt_block_reason, "SAFETY");
  EXPECT_TRUE(f.state.text.empty());
  f.ok(R"({"promptFeedback": {"blockReason": ""}})");
  EXPECT_EQ(f.state.prompt_block_reason, "SAFETY") << "a blank reason does not clear it";

  EXPECT_EQ(extract_gemini_non_stream_response_state(Json::parse(R"({"promptFeedback": {"blockReason": "OTHER"}})"), 1)
                .prompt_block_reason,
            "OTHER");
  // A missing reason, a reason that is not a string, feedback that is not an object and no
  // feedback at all each read as "not blocked" instead of raising an error.
  for (const char* answer : {R"({"promptFeedback": {}})", R"({"promptFeedback": {"blockReason": 3}})",
                             R"({"promptFeedback": "SAFETY"})", R"({"candidates": []})"})
    EXPECT_FALSE(extract_gemini_prompt_block_reason(Json::parse(answer)).has_value()) << answer;
}

TEST(GeminiAnswers, ALineOutsideTheEventsFailsOnlyWhenItHoldsAnError) {
  EXPECT_EQ(gemini_bare_line_error(R"({"error": {"code": 429, "message": "Resource exhausted.", "status": "RESOURCE_EXHAUSTED"}})"),
            "Gemini stream error: Resource exhausted. (429, RESOURCE_EXHAUSTED)");
  // A line that does not parse, an ordinary answer and a null error are all passed over without a
  // failure.
  for (const char* line : {"{", R"({"candidates": [{"content": {"parts": [{"text": "x"}]}}]})", R"({"error": null})"})
    EXPECT_FALSE(gemini_bare_line_error(line).has_value()) << line;
}

TEST(GeminiEmbeddings, VectorShapesAndRefusals) {
  // Each item shows another accepted shape: values directly, values inside embedding, and
  // embedding as the array itself. 1e300 is beyond the range of float and becomes infinity; it is
  // not refused.
  auto vectors = extract_gemini_embeddings(
      Json::parse(R"({"embeddings": [{"values": [1, 0.5]}, {"embedding": {"values": [2]}}, {"embedding": [1e300]}]})"), 3);
  ASSERT_TRUE(vectors.has_value()) << vectors.error();
  EXPECT_EQ((*vectors)[0], (std::vector<float>{1.0f, 0.5f}));
  EXPECT_EQ((*vectors)[1], std::vector<float>{2.0f});
  EXPECT_EQ((*vectors)[2], std::vector<float>{std::numeric_limits<float>::infinity()});
  struct Case {
    std::string answer;
    std::size_t expected;
    std::string error;
  };
  // The list may also be called data. Strings that hold digits are not converted, and the number
  // of vectors has to equal the number of inputs, since a shorter list could not be matched to
  // them.
  for (const Case& c : std::vector<Case>{
           {R"({"embeddings": {}})", 1, "Gemini embedding API returned no embeddings array"},
           {R"({"data": [{"values": {}}]})", 1, "Gemini embedding API returned an item without values"},
           {R"({"data": [{}]})", 1, "Gemini embedding API returned an item without values"},
           {R"({"data": [{"values": ["1"]}]})", 1, "Gemini embedding API returned a non-numeric vector value"},
           {R"({"data": [{"values": [1]}, {"values": [2]}]})", 3, "Gemini embedding API returned 2 vectors for 3 inputs"},
       }) {
    auto result = extract_gemini_embeddings(Json::parse(c.answer), c.expected);
    ASSERT_FALSE(result.has_value()) << c.answer;
    EXPECT_EQ(result.error(), c.error);
  }
}

}  // namespace
}  // namespace ostrel::llm
