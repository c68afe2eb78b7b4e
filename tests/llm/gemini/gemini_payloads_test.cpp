// Gemini request bodies: chat steps, one-shot texts and image analyses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infra/log/log.hpp"
#include "llm/gemini/gemini_payloads.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;

// Both arguments are taken by value and moved on, so a braced list at the call site becomes the
// block vector without a named temporary.
AnthropicMessage message(std::string role, std::vector<ContentBlock> blocks) {
  return AnthropicMessage{.role = std::move(role), .content = std::move(blocks)};
}

// The property carries its own description, "where", so the compaction test can tell a nested
// description being stripped from the top-level one being shortened.
ToolDefinition tool(std::string name) {
  return ToolDefinition{.name = std::move(name),
                        .description = "Reads a file from the workspace",
                        .input_schema = Json{{"type", "object"},
                                             {"properties", {{"path", {{"type", "string"}, {"description", "where"}}}}}}};
}

TEST(GeminiChatPayload, ConversationBecomesContentsWithNamedFunctionResponses) {
  // The blocks cover what each role may carry. A user turn keeps text, context payloads (dumped to
  // a JSON string) and tool results; an assistant turn keeps text, even empty text, and calls. The
  // rest is dropped, and a message left with no parts, like the last two, adds no entry to
  // contents. A function response carries a name instead of an id, so the name comes from the
  // latest earlier call with that id: c1 answers as read_file first and as renamed after the
  // second call. An id without a call becomes "tool".
  std::vector<AnthropicMessage> messages = {
      message("user", {TextBlock{"hi"}, ThinkingBlock{"skip"}, ContextPayloadBlock{"registry_v1", Json{{"a", 1}}},
                       ToolUseBlock{"x", "y", Json::object()}}),
      message("assistant", {ThinkingBlock{"why"}, TextBlock{""}, ToolUseBlock{"c1", "read_file", Json{{"path", "a"}}},
                            ToolResultBlock{"c1", "dropped", std::nullopt}, ContextPayloadBlock{"k", "dropped"}}),
      message("user", {ToolResultBlock{"c1", Json{{"ok", true}}, false}, ToolResultBlock{"unknown", "text", std::nullopt}}),
      message("assistant", {ToolUseBlock{"c1", "renamed", Json::array()}}),
      message("user", {ToolResultBlock{"c1", "after", true}}),
      message("user", {ThinkingBlock{"only thinking"}}),
      message("assistant", {ToolResultBlock{"c1", "only a result", std::nullopt}}),
  };
  // With no tools given, the body has neither a tools nor a toolConfig key, which the comparison
  // below and the two searches confirm.
  Json body = build_gemini_chat_payload("", messages, {}, 1234, {});
  Json expected = Json::parse(R"({
    "systemInstruction": {"parts": [{"text": ""}]},
    "generationConfig": {"maxOutputTokens": 1234},
    "contents": [
      {"role": "user", "parts": [{"text": "hi"}, {"text": "{\"a\":1}"}]},
      {"role": "model", "parts": [{"text": ""}, {"functionCall": {"name": "read_file", "args": {"path": "a"}}}]},
      {"role": "user", "parts": [
        {"functionResponse": {"name": "read_file", "response": {"content": "{\"ok\":true}", "is_error": false}}},
        {"functionResponse": {"name": "tool", "response": {"content": "text"}}}]},
      {"role": "model", "parts": [{"functionCall": {"name": "renamed", "args": []}}]},
      {"role": "user", "parts": [{"functionResponse": {"name": "renamed", "response": {"content": "after", "is_error": true}}}]}
    ]})");
  EXPECT_EQ(body, expected) << body.dump(2);
  EXPECT_EQ(body.dump().find("tools"), std::string::npos);
  EXPECT_EQ(body.dump().find("toolConfig"), std::string::npos);
}

TEST(GeminiChatPayload, UnknownRolesAreSkippedWithOneLogLineEach) {
  test::TempHome home;
  home.set_env("OSTREL_LOG_PROFILE", "debug");
  // The log state is reset once the temporary home and the profile are in place and before
  // anything is logged, so the lines land in this home's app.log. The reset at the end runs while
  // that home still exists.
  infra::reset_log_state_for_tests();
  Json body = build_gemini_chat_payload("sys", {message("system", {TextBlock{"a"}}), message("tool", {TextBlock{"b"}})},
                                        {}, 10, {});
  // Skipping every message still leaves an empty array here, not null or a missing key.
  EXPECT_EQ(body["contents"], Json::array());
  EXPECT_EQ(body["systemInstruction"]["parts"][0]["text"], "sys");
  std::string log = test::read_text(home.user_data_root() / "app.log");
  EXPECT_NE(log.find("[llm] Skip unsupported message role in Gemini conversion: system"), std::string::npos) << log;
  EXPECT_NE(log.find("[llm] Skip unsupported message role in Gemini conversion: tool"), std::string::npos) << log;
  infra::reset_log_state_for_tests();
}

TEST(GeminiChatPayload, ToolsAreCompactedFlattenedAndCalledAutomatically) {
  // The limit counts the characters kept, not the dots added: five characters of "Reads a file
  // from the workspace" give "Reads", and the result is "Reads...", eight characters long.
  ToolSchemaCompactionPolicy policy{.max_description_chars = 5, .strip_nested_descriptions = true};
  Json one_of_tool = Json{{"oneOf", Json::array({Json{{"type", "object"}, {"properties", {{"a", {{"type", "string"}}}}}}})}};
  Json body = build_gemini_chat_payload("s", {}, {tool("read_file"), {"pick", "", one_of_tool}}, 10, policy);
  Json declarations = body["tools"][0]["functionDeclarations"];
  ASSERT_EQ(body["tools"].size(), 1u);
  ASSERT_EQ(declarations.size(), 2u);
  EXPECT_EQ(declarations[0], Json::parse(R"({"name": "read_file", "description": "Reads...",
      "parameters": {"type": "object", "properties": {"path": {"type": "string"}}}})"));
  EXPECT_EQ(declarations[1]["name"], "pick");
  // Just the absence of oneOf is checked, so the flattening may choose another shape for the
  // merged parameters without breaking this test.
  EXPECT_FALSE(declarations[1]["parameters"].contains("oneOf")) << declarations[1].dump();
  EXPECT_EQ(body["toolConfig"], Json::parse(R"({"functionCallingConfig": {"mode": "AUTO"}})"));
  // An empty tool list converts to an empty array, not to null.
  EXPECT_EQ(convert_tools_to_gemini_with_policy({}, policy), Json::array());
}

TEST(GeminiOneShotPayloads, TextAndImageBodies) {
  // System and user text pass through with their outer spaces, unlike the image instruction below,
  // where "  look  " becomes "look".
  EXPECT_EQ(build_gemini_text_payload(" sys ", " user ", 32), Json::parse(R"({
      "systemInstruction": {"parts": [{"text": " sys "}]},
      "contents": [{"role": "user", "parts": [{"text": " user "}]}],
      "generationConfig": {"maxOutputTokens": 32}})"));

  // Three ways to supply an image. With base64 data the bytes go inline, and a missing MIME type
  // falls back to image/png even though the first URL ends in .gif. Without data the URL itself is
  // sent as fileUri, and its type has to come from the extension: .JPG is matched without regard
  // to case and with the query ignored, yet the query stays in the URI.
  auto body = build_gemini_multimodal_payload(
      "  look  ",
      {VisionInput{.url = "https://i.example/a.gif", .mime_type = std::nullopt, .base64_data = "QUJD"},
       VisionInput{.url = "", .mime_type = "image/jpeg", .base64_data = "REVG"},
       VisionInput{.url = "https://i.example/b.JPG?x=1", .mime_type = std::nullopt, .base64_data = std::nullopt}},
      3200);
  ASSERT_TRUE(body.has_value()) << body.error();
  Json parts = (*body)["contents"][0]["parts"];
  EXPECT_EQ(parts[0]["text"],
            "User instruction:\nlook\n\nAnalyze the attached image(s). Provide a compact, task-oriented summary for a "
            "downstream chat model.");
  EXPECT_EQ(parts[1], Json::parse(R"({"inlineData": {"mimeType": "image/png", "data": "QUJD"}})"));
  EXPECT_EQ(parts[2], Json::parse(R"({"inlineData": {"mimeType": "image/jpeg", "data": "REVG"}})"));
  EXPECT_EQ(parts[3], Json::parse(R"({"fileData": {"mimeType": "image/jpeg", "fileUri": "https://i.example/b.JPG?x=1"}})"));
  EXPECT_EQ((*body)["systemInstruction"]["parts"][0]["text"], std::string(kMultimodalSystemText));
  // Pins the length of the system text, so an edit to the constant has to be matched here.
  EXPECT_EQ(kMultimodalSystemText.size(), 202u);
  EXPECT_EQ((*body)["generationConfig"]["maxOutputTokens"], 3200);

  // With neither data nor a type that can be worked out there is no PNG fallback: the whole body
  // is refused, and the error names the URL.
  auto refused = build_gemini_multimodal_payload("", {VisionInput{.url = "https://i.example/c.tiff"}}, 1);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Gemini image input requires a supported MIME type: https://i.example/c.tiff");
}

TEST(VisionInputs, MimeTypeAndBlankInstruction) {
  struct Case {
    VisionInput image;
    std::optional<std::string> expected;
  };
  // A given MIME type wins as it stands, even an unknown one. Otherwise the extension decides,
  // after the fragment and a trailing slash are removed and the case is ignored. A bare ".png"
  // without a stem, an extension outside the supported set, an empty URL and a local path all give
  // no type.
  for (const Case& c : std::vector<Case>{
           {{.url = "https://i.example/x.tiff", .mime_type = "whatever/kind"}, "whatever/kind"},
           {{.url = "https://i.example/dir/photo.JPEG#top"}, "image/jpeg"},
           {{.url = "https://i.example/a.webp/"}, "image/webp"},
           {{.url = "https://i.example/.png"}, std::nullopt},
           {{.url = "https://i.example/a.tiff"}, std::nullopt},
           {{.url = ""}, std::nullopt},
           {{.url = "/home/me/a.png"}, std::nullopt},
       }) {
    EXPECT_EQ(resolve_vision_input_mime(c.image), c.expected) << c.image.url;
  }
  // An instruction of nothing but whitespace is trimmed to empty and replaced by a fixed sentence,
  // so the heading is not left without text.
  EXPECT_EQ(build_multimodal_user_prompt(" \n\t "),
            "User instruction:\nNo explicit instruction provided.\n\nAnalyze the attached image(s). Provide a compact, "
            "task-oriented summary for a downstream chat model.");
}

}  // namespace
}  // namespace ostrel::llm
