// The conversation as OpenAI-compatible messages, the trailing-assistant trim and the prompt-cache marks.
#include <gtest/gtest.h>

#include "llm/openai/openai_messages.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;

// Sets only the role and the blocks. The blocks are taken by value and moved, so a test can write
// them as a braced list.
AnthropicMessage user(std::vector<ContentBlock> blocks) { return {"user", std::move(blocks)}; }
AnthropicMessage assistant(std::vector<ContentBlock> blocks) { return {"assistant", std::move(blocks)}; }

// One conversation holds the cases side by side; comparing the dumped messages as a list checks
// their order and also which ones disappear.
TEST(OpenAiMessages, ConversionFollowsRolesAndBlockOrder) {
  // The first user message becomes three: its two tool results come first, in order, then its text
  // and payload joined by a line break, although the text stood before them. Two thinking blocks
  // merge into "xy". The blank user message, the assistant message with only thinking and the one
  // with the role "Tool" yield nothing.
  std::vector<AnthropicMessage> conversation = {
      user({TextBlock{"a"}, ToolResultBlock{"t1", "one"}, ContextPayloadBlock{"k", Json{{"p", 1}}},
            ToolResultBlock{"t2", Json{{"ok", true}}, true}}),
      assistant({ThinkingBlock{"x"}, ThinkingBlock{"y"}, ToolUseBlock{"c1", "f", Json::object()}}),
      user({TextBlock{"  "}}),
      assistant({ThinkingBlock{"only thinking"}, TextBlock{" "}}),
      AnthropicMessage{"Tool", {TextBlock{"skipped"}}},
      assistant({TextBlock{"done"}}),
  };
  // An empty system prompt still yields a system message, so the conversation starts at index 1.
  auto out = convert_to_openai_messages_with_options("", conversation, false);
  std::vector<std::string> dumped;
  for (const Json& m : out) dumped.push_back(m.dump());
  EXPECT_EQ(dumped, (std::vector<std::string>{
                        R"({"content":"","role":"system"})",
                        R"({"content":"one","role":"tool","tool_call_id":"t1"})",
                        R"({"content":"{\"ok\":true}","role":"tool","tool_call_id":"t2"})",
                        R"({"content":"a\n{\"p\":1}","role":"user"})",
                        R"({"content":"","reasoning_content":"xy","role":"assistant","tool_calls":[{"function":{"arguments":"{}","name":"f"},"id":"c1","type":"function"}]})",
                        R"({"content":"done","role":"assistant"})",
                    }));
  // With the last argument true, an assistant message with tool calls but no thinking gets an
  // empty reasoning_content. With false, as in the check below, the key is absent.
  auto fallback = convert_to_openai_messages_with_options(
      "s", {assistant({TextBlock{"t"}, ToolUseBlock{"c", "f", Json{{"a", 1}}}})}, true);
  EXPECT_EQ(fallback[1]["reasoning_content"], "");
  EXPECT_EQ(fallback[1]["content"], "t");
  EXPECT_FALSE(convert_to_openai_messages_with_options("s", {assistant({ToolUseBlock{"c", "f", {}}})}, false)[1]
                   .contains("reasoning_content"));
}

// Only the run of assistant messages at the end is removed, and the number removed is returned
// beside the rest.
TEST(OpenAiMessages, TrailingAssistantMessagesAreTrimmed) {
  auto [kept, dropped] = trim_trailing_assistant_messages_for_openai_compat(
      {user({TextBlock{"q"}}), assistant({TextBlock{"1"}}), assistant({TextBlock{"2"}}), assistant({TextBlock{"3"}})});
  EXPECT_EQ(dropped, 3u);
  EXPECT_EQ(kept.size(), 1u);
  // When there are only assistant messages the whole list goes, so callers have to expect an empty
  // one.
  auto [none, all] = trim_trailing_assistant_messages_for_openai_compat({assistant({}), assistant({})});
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(all, 2u);
}

// Marking replaces a string content by an array of text blocks. Messages that are not marked keep
// their string, which is how the checks tell them apart.
TEST(OpenAiMessages, CacheMarksTheSystemPromptAndRecentTextAnswers) {
  std::vector<Json> messages = {
      Json{{"role", "system"}, {"content", "  system  "}},
      Json{{"role", "assistant"}, {"content", "old"}},
      Json{{"role", "assistant"}, {"content", "third"}},
      Json{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", Json::array()}},
      Json{{"role", "assistant"}, {"content", " "}},
      Json{{"role", "assistant"}, {"content", "newest"}},
  };
  mark_openai_compatible_system_message_for_anthropic_prompt_cache(messages);
  // The content is already an array by now, and the second pass must neither wrap it again nor add
  // another mark.
  mark_openai_compatible_system_message_for_anthropic_prompt_cache(messages);  // harmless twice
  EXPECT_EQ(messages[0]["content"],
            Json::parse(R"([{"cache_control":{"type":"ephemeral"},"text":"system","type":"text"}])"));
  // The two marks are handed out from the newest message backwards. The blank one and the one with
  // null content are passed over without using up a mark, so "newest" and "third" get them and
  // "old" does not.
  mark_recent_openai_compatible_ai_messages_for_anthropic_prompt_cache(messages, 2);
  EXPECT_EQ(messages[5]["content"][0]["text"], "newest");
  EXPECT_EQ(messages[2]["content"][0]["cache_control"]["type"], "ephemeral");
  EXPECT_EQ(messages[1]["content"], "old");
  EXPECT_EQ(messages[4]["content"], " ");

  // A blank system prompt becomes an empty array, not a block with empty text.
  std::vector<Json> blank = {Json{{"role", "system"}, {"content", " "}}};
  mark_openai_compatible_system_message_for_anthropic_prompt_cache(blank);
  EXPECT_EQ(blank[0]["content"], Json::array());
}

// The prompt is cut at its headings, and the parts meant to stay the same between requests are
// marked for the cache. The runtime part changes, so it stays last and unmarked.
TEST(OpenAiMessages, SystemPromptCacheBlocksMarkStableAndDynamicOnly) {
  const std::string prompt = "core\n\n## DYNAMIC CAPABILITIES\n- tools\n\n## RUNTIME\n- today";
  const Json cached{{"type", "ephemeral"}};
  EXPECT_EQ(Json(anthropic_text_blocks_from_prompt_cache_sections(prompt)),
            (Json{{{"type", "text"}, {"text", "core"}, {"cache_control", cached}},
                  {{"type", "text"}, {"text", "## DYNAMIC CAPABILITIES\n- tools"}, {"cache_control", cached}},
                  {{"type", "text"}, {"text", "## RUNTIME\n- today"}}}));
  // Without the dynamic heading nothing is cut, not even at the runtime heading.
  EXPECT_EQ(Json(anthropic_text_blocks_from_prompt_cache_sections(" core\n\n## RUNTIME\n- today ")),
            (Json{{{"type", "text"}, {"text", "core\n\n## RUNTIME\n- today"}, {"cache_control", cached}}}));

  // The same blocks for a Claude model behind an OpenAI-compatible endpoint.
  std::vector<Json> messages = {Json{{"role", "system"}, {"content", prompt}}};
  // Both paths have to give equal blocks, so a change to the sectioning shows up in both formats.
  mark_openai_compatible_system_message_for_anthropic_prompt_cache(messages);
  EXPECT_EQ(messages[0]["content"], Json(anthropic_text_blocks_from_prompt_cache_sections(prompt)));
}

}  // namespace
}  // namespace ostrel::llm
