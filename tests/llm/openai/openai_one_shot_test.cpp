// One-shot OpenAI-compatible bodies and the classification of refused chat requests.
#include <gtest/gtest.h>

#include "llm/openai/openai_error_classes.hpp"
#include "llm/openai/openai_one_shot_payloads.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;

TEST(OpenAiOneShotPayloads, TextAndTitleBodies) {
  Json body = build_openai_text_payload("m", "", "user", 500);
  EXPECT_EQ(infra::json_dump(body),
            R"({"max_tokens":500,"messages":[{"content":"","role":"system"},{"content":"user","role":"user"}],)"
            R"("model":"m","stream":false})");
  Json title = build_openai_session_title_payload("m", "s", "u");
  EXPECT_EQ(title["max_tokens"], 32);
  EXPECT_EQ(title["stream"], false);
}

TEST(OpenAiOneShotPayloads, ImagesBecomeDataUrlsOrKeepTheirUrl) {
  Json body = build_openai_multimodal_payload(
      "vision", "describe",
      {{.url = "ignored", .base64_data = "AAA"}, {.url = "u", .mime_type = "image/jpeg", .base64_data = "BBB"},
       {.url = "https://x/y.png"}},
      3200);
  const Json& system = body["messages"][0]["content"];
  EXPECT_EQ(system.get<std::string>().size(), 202u);
  const Json& parts = body["messages"][1]["content"];
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0], (Json{{"type", "text"}, {"text", "describe"}}));
  EXPECT_EQ(parts[1]["image_url"]["url"], "data:image/png;base64,AAA");
  EXPECT_EQ(parts[2]["image_url"]["url"], "data:image/jpeg;base64,BBB");
  EXPECT_EQ(parts[3]["image_url"]["url"], "https://x/y.png");
  EXPECT_EQ(build_openai_multimodal_payload("v", "p", {}, 1)["messages"][1]["content"].size(), 1u);
}

TEST(OpenAiRefusalClasses, EachClassifierKeepsToItsStatusesAndPhrases) {
  using Classifier = bool (*)(std::uint16_t, std::string_view);
  struct Case {
    Classifier classify;
    std::uint16_t status;
    std::string body;
    bool expected;
  };
  const std::string reasoning =
      "Assistant Tool Call Message lacks it: REASONING_CONTENT IS MISSING while Thinking is enabled";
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
  for (const Case& c : cases) EXPECT_EQ(c.classify(c.status, c.body), c.expected) << c.status << " " << c.body;
}

}  // namespace
}  // namespace ostrel::llm
