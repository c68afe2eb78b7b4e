// The quick reading of Anthropic delta events against the full parse: where it
// reads an event it must read it exactly as the full parse does and fold the
// stream to the same state, and every event it is not sure of must be left to
// the full parse.
#include "llm/anthropic/anthropic_delta_reading.hpp"

#include <gtest/gtest.h>

#include "llm/anthropic/anthropic_stream_events.hpp"

namespace ostrel::llm {
namespace {

struct DeltaCase {
  std::string data;
  bool plain;  // read without the full parse
};

const std::vector<DeltaCase>& delta_events() {
  static const std::vector<DeltaCase> cases = {
      // The shapes the service sends most.
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hello 是 テスト 😀"}})", true},
      {R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"path\": \"a"}})",
       true},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"hmm\n"}})", true},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"signature_delta","signature":"EqQB"}})", true},
      // Escapes, white space, fields in any order, unknown scalars, a missing index.
      {" { \"delta\" : { \"text\" : \"a\\\"b\\\\c\\u00e9\\ud83d\\ude00\\n\" , \"type\" : \"text_delta\" , \"x\": null } , "
       "\"index\" : 2 , \"extra\": true } ",
       true},
      {R"({"delta":{"type":"text_delta","text":"no index"}})", true},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta"}})", true},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"other_delta","text":"kept out"}})", true},
      {R"({"index":4097,"delta":{"type":"text_delta","text":"out of range"}})", true},
      // Left to the full parse: what the fold reads beside the delta, unusual values, repeats.
      {R"({"index":0,"delta":{"type":"text_delta","text":"a","stop_reason":"end_turn"}})", false},
      {R"({"index":0,"delta":{"type":"text_delta","text":"a"},"usage":{"output_tokens":3}})", false},
      {R"({"index":0,"delta":{"type":"text_delta","text":"a"},"message":{"stop_reason":"x"}})", false},
      {R"({"index":0,"delta":{"type":"text_delta","text":"a"},"stop_reason":"x"})", false},
      {R"({"index":-1,"delta":{"type":"text_delta","text":"negative"}})", false},
      {R"({"index":1.0,"delta":{"type":"text_delta","text":"fraction"}})", false},
      {R"({"index":"1","delta":{"type":"text_delta","text":"string index"}})", false},
      {R"({"index":0,"index":2,"delta":{"type":"text_delta","text":"repeated"}})", false},
      {R"({"index":0,"delta":{"type":"text_delta","text":"a","text":"b"}})", false},
      {R"({"index":0,"delta":{"type":"text_delta","text":7}})", false},
      {R"({"index":0,"delta":{"type":"text_delta","text":["a"]}})", false},
      {R"({"index":0,"delta":{"text":"no type"}})", false},
      {R"({"index":0})", false},
      {R"({"ind\u0065x":0,"delta":{"type":"text_delta","text":"escaped key"}})", false},
  };
  return cases;
}

TEST(AnthropicPlainDeltaReading, ReadsExactlyAsTheFullParseOrLeavesTheEventToIt) {
  for (const DeltaCase& c : delta_events()) {
    auto full = infra::parse_json_limited(c.data);
    ASSERT_TRUE(full) << c.data;
    auto plain = read_anthropic_plain_delta_event(c.data);
    EXPECT_EQ(plain.has_value(), c.plain) << c.data;
    if (plain) {
      EXPECT_EQ(*plain, read_anthropic_delta_value(*full)) << c.data;
    }
  }
}

TEST(AnthropicPlainDeltaReading, InvalidEventsFailWithTheParsersError) {
  for (const std::string& data : std::vector<std::string>{
           R"({"index":0,"delta":{"type":"text_delta","text":"a"})",
           R"({"index":0,"delta":{"type":"text_delta","text":"a"}} x)",
                           std::string(R"({"index":0,"delta":{"type":"text_delta","text":")") + "\xC3\x28\"}}",
                           std::string(R"({"index":0,"delta":{"type":"text_delta","text":"a)") + '\x01' + "\"}}"}) {
    EXPECT_FALSE(read_anthropic_plain_delta_event(data)) << data;
    AnthropicStreamState state;
    auto folded = handle_anthropic_stream_event("content_block_delta", data, state, {}, true);
    ASSERT_FALSE(folded) << data;
    EXPECT_EQ(folded.error(), infra::parse_json_limited(data).error());
  }
}

// Every case above folded in turn, after a text and a tool-use block start:
// the quick path and the full parse answer alike and leave the same state.
TEST(AnthropicPlainDeltaReading, AStreamFoldedQuicklyLeavesTheSameStateAndProgress) {
  AnthropicStreamState quick;
  AnthropicStreamState full;
  const std::vector<std::pair<std::string, std::string>> starts = {
      {"message_start", R"({"type":"message_start","message":{"usage":{"input_tokens":12}}})"},
      {"content_block_start", R"({"index":0,"content_block":{"type":"text","text":""}})"},
      {"content_block_start", R"({"index":1,"content_block":{"type":"tool_use","id":"t1","name":"files","input":{}}})"},
  };
  for (const auto& [event, data] : starts) {
    ASSERT_TRUE(handle_anthropic_stream_event(event, data, quick, {}, true));
    ASSERT_TRUE(handle_anthropic_stream_frame(event, *infra::parse_json_limited(data), full, {}, true));
  }
  for (const DeltaCase& c : delta_events()) {
    auto a = handle_anthropic_stream_event("content_block_delta", c.data, quick, {}, true);
    auto b = handle_anthropic_stream_frame("content_block_delta", *infra::parse_json_limited(c.data), full, {}, true);
    EXPECT_EQ(a, b) << c.data;
    EXPECT_TRUE(quick == full) << c.data;
  }
  EXPECT_EQ(quick.stop_reason, "x");
  EXPECT_EQ(quick.usage.output_tokens, 0u) << "usage counts only from the message events";
  EXPECT_NE(quick.text.find("Hello 是 テスト 😀a\"b\\cé😀\nno index"), std::string::npos);
  const auto* tool = std::get_if<AnthropicToolUseBuilder>(&*quick.blocks[1]);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->input_json, "{\"path\": \"a");
}

TEST(AnthropicPlainDeltaReading, ABlockIndexPastTheBoundFailsOnTheQuickPathAsOnTheFullOne) {
  AnthropicStreamState state;
  auto folded = handle_anthropic_stream_event(
      "content_block_delta", R"({"index":4097,"delta":{"type":"text_delta","text":"a"}})", state, {}, true);
  ASSERT_FALSE(folded);
  EXPECT_EQ(folded.error(), "Anthropic stream block index 4097 is out of range");
  EXPECT_TRUE(state.blocks.empty());
}

}  // namespace
}  // namespace ostrel::llm
