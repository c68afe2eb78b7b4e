// One-shot OpenAI-compatible bodies and the classification of refused chat requests.
#include <gtest/gtest.h>

#include <optional>

#include "llm/openai/openai_error_classes.hpp"
#include "llm/openai/openai_one_shot_payloads.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;

// The empty system text is still sent as a message of its own, which keeps the user message at
// index 1.
TEST(OpenAiOneShotPayloads, TextAndTitleBodies) {
  Json body = build_openai_text_payload("m", "", "user", 500);
  // The two raw strings are joined by the compiler into one. Comparing the full dump also proves
  // that no further keys are sent.
  EXPECT_EQ(infra::json_dump(body),
            R"({"max_tokens":500,"messages":[{"content":"","role":"system"},{"content":"user","role":"user"}],)"
            R"("model":"m","stream":false})");
  // The title body takes no limit from its caller; 32 is set by the builder itself.
  Json title = build_openai_session_title_payload("m", "s", "u");
  EXPECT_EQ(title["max_tokens"], 32);
  EXPECT_EQ(title["stream"], false);
}

// The data wins over the URL when an image has both, and the image type matters only for data.
TEST(OpenAiOneShotPayloads, ImagesBecomeDataUrlsOrKeepTheirUrl) {
  // The first image has data but no type and falls back to image/png. The second names its type.
  // The third has no data, so its URL is passed on as it is.
  Json body = build_openai_multimodal_payload(
      "vision", "describe",
      {{.url = "ignored", .base64_data = "AAA"}, {.url = "u", .mime_type = "image/jpeg", .base64_data = "BBB"},
       {.url = "https://x/y.png"}},
      3200);
  const Json& system = body["messages"][0]["content"];
  // The length pins the fixed system text, so rewording it means updating this number.
  EXPECT_EQ(system.get<std::string>().size(), 202u);
  const Json& parts = body["messages"][1]["content"];
  // One text part and three image parts. The assertion ends the test on a mismatch, before the
  // parts are indexed.
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0], (Json{{"type", "text"}, {"text", "describe"}}));
  EXPECT_EQ(parts[1]["image_url"]["url"], "data:image/png;base64,AAA");
  EXPECT_EQ(parts[2]["image_url"]["url"], "data:image/jpeg;base64,BBB");
  EXPECT_EQ(parts[3]["image_url"]["url"], "https://x/y.png");
  // Without images the user content is still an array, with the text as its only part. Turning the
  // call down is left to the caller, as analyze_images does.
  EXPECT_EQ(build_openai_multimodal_payload("v", "p", {}, 1)["messages"][1]["content"].size(), 1u);
}

// A refusal is recognised by its status and its wording together. The table pairs matches with
// near misses: the right words under the wrong status, and the right status with only some of the
// words.
TEST(OpenAiRefusalClasses, EachClassifierKeepsToItsStatusesAndPhrases) {
  using Classifier = bool (*)(std::uint16_t, std::string_view);
  struct Case {
    Classifier classify;
    std::uint16_t status;
    std::string body;
    bool expected;
  };
  // Holds all the phrases of the missing-reasoning case in mixed letter case, so it also checks
  // that case is ignored. The last row of the table has two of the phrases and lacks the tool call
  // one, which is not enough.
  const std::string reasoning =
      "Assistant Tool Call Message lacks it: REASONING_CONTENT IS MISSING while Thinking is enabled";
  // Accepted statuses differ by classifier: 413 counts as too long, 422 counts for the stream
  // options but not for missing reasoning. A bare "this is too long" does not say what is too
  // long, and "include_usage is nice" names the option without refusing it, so neither matches.
  std::vector<Case> cases = {
      {is_input_too_long_error, 413, "Prompt Is Too Long", true},
      {is_input_too_long_error, 500, "prompt is too long", false},
      {is_input_too_long_error, 400, "VALIDATIONEXCEPTION: input TOO LONG", true},
      {is_input_too_long_error, 400, "exceeds the context length", true},
      {is_input_too_long_error, 400, "this is too long", false},
      {is_openai_tool_strict_unsupported_error, 400, "strict is not valid for tool", true},
      {is_openai_tool_strict_unsupported_error, 400, "strict: not allowed", true},
      {is_openai_tool_strict_unsupported_error, 400, "tool choice unsupported", false},
      {is_openai_tool_strict_unsupported_error, 500, "strict tool", false},
      {is_openai_tool_strict_unsupported_error, 400,
       "Invalid schema for function 'f': 'required' is required to be supplied and to be an array including every "
       "key in properties",
       true},
      {is_openai_tool_strict_unsupported_error, 400,
       "invalid schema for function f: additionalProperties is required to be supplied and to be false", true},
      {is_openai_stream_usage_options_unsupported_error, 422, "stream_options: not permitted", true},
      {is_openai_stream_usage_options_unsupported_error, 400, "include_usage is nice", false},
      {is_openai_stream_usage_options_unsupported_error, 400, "Unknown parameter: include_usage", true},
      {is_openai_stream_usage_options_unsupported_error, 503, "stream_options unsupported", false},
      {is_openai_missing_reasoning_content_error, 400, reasoning, true},
      {is_openai_missing_reasoning_content_error, 422, reasoning, false},
      {is_openai_missing_reasoning_content_error, 400, "thinking is enabled; reasoning_content is missing", false},
  };
  // The status and body are printed on failure, since the rows share a single expectation.
  for (const Case& c : cases) EXPECT_EQ(c.classify(c.status, c.body), c.expected) << c.status << " " << c.body;
}

// What the self-hosted OpenAI-compatible servers (and the Anthropic and
// Gemini services) answer when the prompt is longer than the model's window:
// each is an input-too-long refusal, and the window is read from the answer
// where it states one.
TEST(OpenAiRefusalClasses, TheServersWordingsOfATooLongPromptAndTheWindowTheyState) {
  // An empty window means that the answer states none. The refusal is recognised all the same, so
  // callers cannot rely on getting a number.
  struct Case {
    std::string server;
    std::string body;
    std::optional<std::uint64_t> window;
  };
  // Most of the bodies hold several numbers, and the window is not simply the first or the
  // largest. For "188240 + 21333 > 200000" it is the limit after the sign, 200000, and for "8290
  // tokens ... at most 8192" the smaller one. An overrun such as "by 98 tokens" is not a window,
  // so that row expects none.
  const std::vector<Case> cases = {
      {"vLLM", R"({"object":"error","message":"This model's maximum context length is 8192 tokens. However, you requested 8290 tokens (8290 in the messages, 0 in the completion). Please reduce the length of the messages or completion.","type":"BadRequestError","param":null,"code":400})", 8192},
      {"vLLM, newer", R"({"error":{"message":"The decoder prompt (length 9000) is longer than the maximum model length of 4096. Make sure that `max_model_len` is no smaller than the number of text tokens.","type":"BadRequestError"}})", 4096},
      {"transformers serve", R"({"detail":"The prompt has 8290 tokens, but the model takes at most 8192, prompt and answer (`--max-model-len`)."})", 8192},
      {"llama.cpp", R"({"error":{"code":400,"message":"the request exceeds the available context size, try increasing it","type":"exceed_context_size_error","n_prompt_tokens":9000,"n_ctx":8192}})", 8192},
      {"llama.cpp, newer", R"({"error":{"code":400,"message":"request (9000 tokens) exceeds the available context size (4096 tokens), try increasing it","type":"exceed_context_size_error"}})", 4096},
      {"Ollama", R"({"error":{"message":"prompt too long; exceeded max context length by 98 tokens","type":"invalid_request_error"}})", std::nullopt},
      {"LM Studio", R"({"error":"Trying to keep the first 9000 tokens when context the overflows. However, the model is loaded with context length of only 2048 tokens, which is not enough. Try to load the model with a larger context length, or provide a shorter input"})", 2048},
      {"text-generation-inference", R"({"error":"Input validation error: `inputs` tokens + `max_new_tokens` must be <= 4096. Given: 4000 `inputs` tokens and 200 `max_new_tokens`","error_type":"validation"})", 4096},
      {"SGLang", R"({"object":"error","message":"The input (9000 tokens) is longer than the model's context length (8192 tokens).","code":400})", 8192},
      {"OpenAI", R"({"error":{"message":"Input too large.","type":"invalid_request_error","code":"context_length_exceeded"}})", std::nullopt},
      {"Anthropic", R"({"type":"error","error":{"type":"invalid_request_error","message":"prompt is too long: 39723 tokens > 32768 maximum"}})", 32768},
      {"Anthropic, with the answer's limit", R"({"type":"error","error":{"type":"invalid_request_error","message":"input length and `max_tokens` exceed context limit: 188240 + 21333 > 200000, decrease input length or `max_tokens` and try again"}})", 200000},
      {"Gemini", R"({"error":{"code":400,"message":"The input token count (40039) exceeds the maximum number of tokens allowed (32768).","status":"INVALID_ARGUMENT"}})", 32768},
  };
  // The same body is tried with two statuses: 400 makes it a too-long refusal, 500 does not.
  // Reading the window takes no status, so callers have to classify first.
  for (const Case& c : cases) {
    EXPECT_TRUE(is_input_too_long_error(400, c.body)) << c.server;
    EXPECT_FALSE(is_input_too_long_error(500, c.body)) << c.server;
    EXPECT_EQ(context_window_from_error(c.body), c.window) << c.server;
  }
  // A refusal for another reason must not be taken for a long prompt, even with status 400.
  EXPECT_FALSE(is_input_too_long_error(400, R"({"detail":"Unknown model 'x'"})"));
  // The wording fits but the number is zero, which is treated as no window rather than passed on
  // as a limit of 0.
  EXPECT_EQ(context_window_from_error("maximum context length is 0 tokens"), std::nullopt);
  EXPECT_EQ(context_window_from_error("Incorrect API key provided"), std::nullopt);
}

}  // namespace
}  // namespace ostrel::llm
