// Anthropic one-shot bodies, block conversion and prompt-cache marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/anthropic/anthropic_payloads.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;

TEST(AnthropicCacheMarks, OnlyObjectsAreMarkedAndOnlyOnce) {
  // Arrays, strings, numbers and null have no place for the mark and must come through unchanged.
  for (Json value : {Json::array({1}), Json("text"), Json(3), Json(nullptr)}) {
    Json before = value;
    mark_anthropic_cache_control(value);
    EXPECT_EQ(value, before);
  }
  // An existing mark is replaced whole, not merged: the ttl must be gone afterwards, and a second
  // call must change nothing more.
  Json block{{"type", "text"}, {"cache_control", {{"type", "persistent"}, {"ttl", "1h"}}}};
  mark_anthropic_cache_control(block);
  mark_anthropic_cache_control(block);
  EXPECT_EQ(block["cache_control"], Json::parse(R"({"type": "ephemeral"})"));

  // Text that is blank after trimming gives no block at all, even when a cache mark is asked for.
  EXPECT_FALSE(anthropic_text_system_block(" \n\t", true).has_value());
  EXPECT_EQ(anthropic_text_system_block("  word  \n", false), Json::parse(R"({"type": "text", "text": "word"})"));
  EXPECT_EQ(anthropic_text_system_block("w", true),
            Json::parse(R"({"type": "text", "text": "w", "cache_control": {"type": "ephemeral"}})"));
}

TEST(AnthropicBlocks, EachKindAsSent) {
  // No expected value means the block is left out of what is sent, as for thinking.
  struct Case {
    ContentBlock block;
    std::optional<Json> expected;
  };
  // A tool result's content goes out as a string: a JSON object is dumped compactly into it, while
  // a string is passed on without extra quotes. is_error appears when it was set, even to false,
  // and is absent when it was not.
  for (const Case& c : std::vector<Case>{
           {TextBlock{"hi"}, Json::parse(R"({"type": "text", "text": "hi"})")},
           {ThinkingBlock{"why"}, std::nullopt},
           {ToolUseBlock{"c1", "read", Json{{"p", 1}}},
            Json::parse(R"({"type": "tool_use", "id": "c1", "name": "read", "input": {"p": 1}})")},
           {ToolResultBlock{"c1", Json{{"ok", true}}, std::nullopt},
            Json::parse(R"({"type": "tool_result", "tool_use_id": "c1", "content": "{\"ok\":true}"})")},
           {ToolResultBlock{"c1", "plain", false},
            Json::parse(R"({"type": "tool_result", "tool_use_id": "c1", "content": "plain", "is_error": false})")},
           {ContextPayloadBlock{"progress_v1", Json{{"a", 1}}}, Json::parse(R"({"type": "text", "text": "{\"a\":1}"})")},
       }) {
    EXPECT_EQ(anthropic_content_block_value(c.block), c.expected);
  }
}

TEST(AnthropicOneShotPayloads, TextAndImageBodiesWithSortedKeys) {
  // Comparing the dumped text, not the parsed value, also pins the key order. The system text
  // keeps its outer spaces here, unlike in anthropic_text_system_block, and an empty user text is
  // still sent as a part.
  EXPECT_EQ(build_anthropic_text_payload("claude-x", " sys ", "", 32).dump(),
            R"({"max_tokens":32,"messages":[{"content":[{"text":"","type":"text"}],"role":"user"}],)"
            R"("model":"claude-x","stream":false,"system":[{"text":" sys ","type":"text"}]})");

  // The first image has both an address and data: the data wins, and its missing media type falls
  // back to image/png. The second has no data, so its address is sent and its media type is
  // dropped.
  Json vision = build_anthropic_multimodal_payload(
      "m", "look",
      {VisionInput{.url = "https://i.example/a.jpg", .mime_type = std::nullopt, .base64_data = "QUJD"},
       VisionInput{.url = "https://i.example/b.tiff", .mime_type = "image/tiff"}},
      3200);
  Json content = vision["messages"][0]["content"];
  ASSERT_EQ(content.size(), 3u);
  EXPECT_EQ(content[0]["text"], build_multimodal_user_prompt("look"));
  EXPECT_EQ(content[1], Json::parse(R"({"type": "image", "source": {"type": "base64", "media_type": "image/png", "data": "QUJD"}})"));
  EXPECT_EQ(content[2], Json::parse(R"({"type": "image", "source": {"type": "url", "url": "https://i.example/b.tiff"}})"));
  EXPECT_EQ(vision["system"], Json::array({Json{{"type", "text"}, {"text", std::string(kMultimodalSystemText)}}}));
  EXPECT_EQ(vision["stream"], false);
  // With no prompt and no images the message still carries one content part.
  EXPECT_EQ(build_anthropic_multimodal_payload("m", "", {}, 1)["messages"][0]["content"].size(), 1u);
}

}  // namespace
}  // namespace ostrel::llm
