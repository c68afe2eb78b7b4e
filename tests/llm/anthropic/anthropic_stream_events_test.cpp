// Folding Anthropic stream events into the step's state.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "llm/anthropic/anthropic_stream_events.hpp"

namespace ostrel::llm {
namespace {

// Drives one stream: successive calls fold into the same state, so a test reads as a list of
// events in order of arrival. Each Fold has its own stop source, so cancelling one leaves other
// tests alone.
struct Fold {
  AnthropicStreamState state;
  std::stop_source stop;
  bool draft = true;

  // An unexpected failure is recorded with its event and data, and an empty progress is returned
  // so that the test can go on.
  AnthropicEventProgress ok(std::string_view event, std::string_view data) {
    auto result = handle_anthropic_stream_event(event, data, state, stop.get_token(), draft);
    EXPECT_TRUE(result.has_value()) << event << " " << data << ": " << (result ? "" : result.error());
    return result.value_or(AnthropicEventProgress{});
  }
  // If the event is accepted after all, the empty string returned also fails a comparison with the
  // expected message.
  std::string error(std::string_view event, std::string_view data) {
    auto result = handle_anthropic_stream_event(event, data, state, stop.get_token(), draft);
    EXPECT_FALSE(result.has_value()) << data;
    return result ? std::string() : result.error();
  }
};

TEST(AnthropicStreamEvents, UsageGrowsAndStopReasonIsKept) {
  Fold f;
  f.ok("message_start", R"({"message": {"usage": {"input_tokens": 12, "output_tokens": 1}, "stop_reason": null}})");
  EXPECT_FALSE(f.state.stop_reason.has_value());
  // The stop reason is stored trimmed, as "tool_use".
  f.ok("message_delta", R"({"delta": {"stop_reason": " tool_use "}, "usage": {"output_tokens": 80}})");
  // Counts sent as strings are read as numbers, and a lower count does not replace a higher one:
  // output stays at 80 against "7", while cache reads go to 30. The empty stop reason does not
  // clear the one already kept.
  f.ok("message_delta", R"({"usage": {"output_tokens": "7", "cache_read_input_tokens": "30"}, "stop_reason": ""})");
  EXPECT_EQ(f.state.usage, (ProviderUsage{.input_tokens = 12, .output_tokens = 80, .cache_read_input_tokens = 30,
                                          .usage_observed = true}));
  EXPECT_EQ(f.state.stop_reason, "tool_use");
  f.ok("ping", "{}");
  EXPECT_TRUE(f.state.blocks.empty());

  // Only the message events carry the call's counts; an event of another
  // name, even an unknown one holding usage, a stop reason or no JSON at all,
  // changes nothing.
  const AnthropicStreamState before = f.state;
  f.ok("content_block_stop", R"({"index": 0, "usage": {"input_tokens": 99, "output_tokens": 99}})");
  f.ok("message_metrics", R"({"usage": {"input_tokens": 99, "output_tokens": 99}, "stop_reason": "max_tokens"})");
  f.ok("", R"({"type": "message_delta", "usage": {"output_tokens": 99}})");
  f.ok("message_metrics", "{");
  EXPECT_EQ(f.state, before);
}

TEST(AnthropicStreamEvents, ARefusalKeepsItsExplanation) {
  Fold f;
  // Null fields count as absent, so the state holds no explanation rather than an empty one.
  f.ok("message_start", R"({"message": {"stop_reason": null, "stop_details": null}})");
  EXPECT_FALSE(f.state.stop_explanation.has_value());
  f.ok("message_delta", R"({"delta": {"stop_reason": "refusal", "stop_details": {"type": "refusal", "category": "cyber",
       "explanation": " This request asks for working malware. "}}, "usage": {"output_tokens": 4}})");
  EXPECT_EQ(f.state.stop_reason, "refusal");
  EXPECT_EQ(f.state.stop_explanation, "This request asks for working malware.");
}

TEST(AnthropicStreamEvents, BlocksByIndexReplacedByKind) {
  Fold f;
  // A delta may come without a block start. Index 3 grows the list to four slots, and slots 0 to 2
  // stay empty until an event names them.
  f.ok("content_block_delta", R"({"index": 3, "delta": {"type": "text_delta", "text": "Hel"}})");
  ASSERT_EQ(f.state.blocks.size(), 4u);
  EXPECT_FALSE(f.state.blocks[0].has_value());
  // An empty input object counts as no initial input, since the real input is expected in later
  // deltas.
  f.ok("content_block_start", R"({"index": 1, "content_block": {"type": "tool_use", "id": "t1", "name": "read", "input": {}}})");
  EXPECT_FALSE(std::get<AnthropicToolUseBuilder>(*f.state.blocks[1]).initial_input.has_value());
  f.ok("content_block_delta", R"({"index": 1, "delta": {"type": "text_delta", "text": "lo"}})");
  EXPECT_EQ(std::get<AnthropicTextBuilder>(*f.state.blocks[1]).text, "lo") << "a text delta replaces a tool builder";
  // Tool input aimed at a text block is dropped: nothing is reported as grown and the text stays
  // "Hel".
  auto progress = f.ok("content_block_delta", R"({"index": 3, "delta": {"type": "input_json_delta", "partial_json": "{"}})");
  EXPECT_TRUE(progress.tool_blocks_grown.empty());
  EXPECT_EQ(std::get<AnthropicTextBuilder>(*f.state.blocks[3]).text, "Hel");
  // Both events land in block 0: a missing index and a negative one count as 0. The start then
  // replaces the builder the delta made, so the block holds "start" and not "hm".
  f.ok("content_block_delta", R"({"delta": {"type": "thinking_delta", "thinking": "hm"}})");
  f.ok("content_block_start", R"({"index": -2, "content_block": {"type": "thinking", "thinking": "start"}})");
  EXPECT_EQ(std::get<AnthropicThinkingBuilder>(*f.state.blocks[0]).thinking, "start");
  // The joined text follows arrival, not block order: "Hel" came to block 3 before "lo" came to
  // block 1.
  EXPECT_EQ(f.state.text, "Hello");
  EXPECT_EQ(f.state.thinking, "hm") << "a block's start text is not part of the thinking text";
}

TEST(AnthropicStreamEvents, ToolInputArrivesInPiecesAndReportsProgress) {
  Fold f;
  f.draft = false;
  f.ok("content_block_delta", R"({"index": 0, "delta": {"type": "text_delta", "text": "Hel"}})");
  f.ok("content_block_delta", R"({"index": 0, "delta": {"type": "text_delta", "text": "lo"}})");
  // With draft off, the start of a tool block hands over the text gathered so far, "Hel" and "lo"
  // joined, as one draft text. The next tool start has no new text to hand over, so its list is
  // empty.
  auto first = f.ok("content_block_start",
                    R"({"index": 1, "content_block": {"type": "tool_use", "id": "t1", "name": "write", "input": {"path": "a"}}})");
  EXPECT_EQ(first.draft_texts, std::vector<std::string>{"Hello"});
  EXPECT_EQ(first.tool_blocks_started, std::vector<std::size_t>{1});
  auto second = f.ok("content_block_start", R"({"index": 2, "content_block": {"type": "tool_use", "id": "t2", "name": "x"}})");
  EXPECT_TRUE(second.draft_texts.empty());
  // The cut falls inside the key, so neither piece is JSON by itself; pieces are appended as they
  // come and the result is compared as text.
  f.ok("content_block_delta", R"({"index": 1, "delta": {"type": "input_json_delta", "partial_json": "{\"pa"}})");
  auto grown = f.ok("content_block_delta", R"({"index": 1, "delta": {"type": "input_json_delta", "partial_json": "th\": 1}"}})");
  EXPECT_EQ(grown.tool_blocks_grown, std::vector<std::size_t>{1});
  const auto& tool = std::get<AnthropicToolUseBuilder>(*f.state.blocks[1]);
  EXPECT_EQ(tool.input_json, R"({"path": 1})");
  // The input given at the start is kept beside the streamed one, not merged with it or
  // overwritten by it.
  EXPECT_EQ(tool.initial_input, infra::Json::parse(R"({"path": "a"})"));
  EXPECT_EQ(extract_anthropic_response_text(infra::Json::parse(
                R"({"content": [{"type": "text", "text": "a"}, {"type": "tool_use"}, {"type": "text", "text": "b"}]})")),
            "ab");
  EXPECT_EQ(extract_anthropic_response_text(infra::Json::object()), "");
}

TEST(AnthropicStreamEvents, FailuresNameTheirCause) {
  Fold f;
  // An error event without a message still fails, with a fixed text.
  EXPECT_EQ(f.error("error", "{}"), "Unknown error");
  EXPECT_EQ(f.error("error", R"({"error": {"type": "overloaded_error", "message": "Overloaded"}})"), "Overloaded");
  // Broken JSON is an error for an event the fold reads, whereas under an unknown name it is
  // passed over.
  EXPECT_FALSE(f.error("content_block_delta", "{").empty());
  // One past the bound, the largest unsigned 64-bit number and a floating-point number. The second
  // must be named in full: wrapped to a signed -1 it would count as 0 and be accepted.
  for (std::string index : {fmt::format("{}", max_stream_block_index + 1), std::string("18446744073709551615"),
                            std::string("1e300")}) {
    auto result = handle_anthropic_stream_event(
        "content_block_start", fmt::format(R"({{"index": {}, "content_block": {{"type": "text"}}}})", index), f.state,
        f.stop.get_token(), true);
    if (index == "1e300") {
      EXPECT_TRUE(result.has_value()) << "a non-integer index counts as 0";
      continue;
    }
    ASSERT_FALSE(result.has_value()) << index;
    EXPECT_EQ(result.error(), "Anthropic stream block index " + index + " is out of range");
  }
  // A refused index must not grow the list; the one block there can be comes from 1e300, taken as
  // index 0.
  EXPECT_LE(f.state.blocks.size(), 1u);
  // This comes last because a stop request cannot be withdrawn: from here on even a ping,
  // otherwise accepted, fails with the cancel code.
  f.stop.request_stop();
  EXPECT_EQ(f.error("ping", "{}"), "E_REQUEST_CANCELLED");
}

}  // namespace
}  // namespace ostrel::llm
