// Reading OpenAI-compatible payloads: text, reasoning, tool calls in fragments, usage, the step result.
#include <gtest/gtest.h>

#include "app/chat_events.hpp"
#include "llm/openai/openai_stream_parser.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;

// Drives the stream handler with small JSON payloads and checks the text, reasoning, tool calls
// and usage that build up. The fixture keeps one state and one sink for the whole test, so
// successive payloads act as one stream, and progress events are collected on the side. Once the
// last payload is in, result() flushes the splitter and turns the state into the step's result.
// The tests without the fixture check the tag splitter, the field readers and the non-streamed
// answer directly.
struct StreamParsing : ::testing::Test {
  infra::EventEmitter emitter;
  std::stop_source stop;
  std::stop_token token = stop.get_token();
  // The 4 comes back in the ids made up for calls without one, such as "pending_tool_4_1".
  // Changing it changes the ids expected below.
  StreamProgressSink sink{emitter, "r", token, false, 4};
  OpenAiStreamState state;
  std::vector<infra::OrderedJson> events;
  StreamParsing() {
    emitter.listen(std::string(app::chat_progress_event), [this](const infra::OrderedJson& e) { events.push_back(e); });
  }
  // A failed assertion leaves only this function, not the test that called it, so the test goes on
  // with whatever state it had.
  void feed(const Json& payload) {
    auto ok = handle_openai_stream_payload(payload.dump(), state, sink);
    ASSERT_TRUE(ok) << ok.error();
  }
  // The brace depth matters: the innermost pairs become objects, and the extra pair around the
  // delta object makes "choices" an array of one element. With one pair fewer it would be an
  // object.
  void content(std::string_view text) { feed(Json{{"choices", {{{"delta", {{"content", text}}}}}}}); }
  void tool(Json call) { feed(Json{{"choices", {{{"delta", {{"tool_calls", Json::array({std::move(call)})}}}}}}}); }
  // Call it once, after the last payload: it empties the splitter and appends the rest to the
  // state.
  StreamResult result() {
    // Without the flush, an unfinished tag such as "<thi" at the end of the stream would be
    // missing from the result.
    OpenAiReasoningSplit rest = state.splitter.flush();
    state.text += rest.visible;
    state.thinking += rest.reasoning;
    auto built = build_openai_stream_result({.provider = "openai",
                                             .text = state.text,
                                             .thinking = state.thinking,
                                             .builders = state.builders,
                                             .tool_order = state.tool_order,
                                             .finish_reason = state.finish_reason,
                                             .usage = state.usage},
                                            sink);
    EXPECT_TRUE(built);
    // A failed build is recorded above and an empty result returned, so callers assert sizes
    // before they index into it.
    return built.value_or(StreamResult{});
  }
};

// Splits the text in one piece as the reference, then in three pieces at many pairs of positions,
// and expects the joined output to be the same. The cuts fall inside tags as well as between them.
TEST(OpenAiReasoningSplitter, TagsCutAnywhereGiveTheSameSplit) {
  const std::string whole = "a<think>why</think>b <x <<think>c <THINK>d</Think>e";
  OpenAiReasoningSplitter one;
  auto all = one.process_chunk(whole);
  auto end = one.flush();
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    // The second cut starts at the first, so the middle piece is empty once for each first cut,
    // and an empty chunk must change nothing. Steps of three keep the number of pairs down.
    for (std::size_t cut2 = cut; cut2 <= whole.size(); cut2 += 3) {
      OpenAiReasoningSplitter s;
      std::string visible, reasoning;
      for (auto part : {whole.substr(0, cut), whole.substr(cut, cut2 - cut), whole.substr(cut2)}) {
        auto split = s.process_chunk(part);
        visible += split.visible;
        reasoning += split.reasoning;
      }
      auto rest = s.flush();
      EXPECT_EQ(visible + rest.visible, all.visible + end.visible) << cut << "," << cut2;
      EXPECT_EQ(reasoning + rest.reasoning, all.reasoning + end.reasoning) << cut << "," << cut2;
    }
  }
  // The loop proves only that the splits agree; these literals fix what is right. Tags match in
  // any letter case, while "<x" and "<<think>" stay visible text.
  EXPECT_EQ(all.visible, "ab <x <<think>c e");
  EXPECT_EQ(all.reasoning, "whyd");
  OpenAiReasoningSplitter open;
  // "<thi" could still become a tag, so it is held back and comes out as visible text only at the
  // flush.
  EXPECT_EQ(open.process_chunk("x<thi").visible, "x");
  EXPECT_EQ(open.flush().visible, "<thi");
  OpenAiReasoningSplitter inside;
  inside.process_chunk("<think>abc</th");
  // The same inside a tag: "abc" was already returned by the call above, and the unfinished
  // closing tag counts as reasoning.
  EXPECT_EQ(inside.flush().reasoning, "</th");
}

TEST(OpenAiFieldReaders, IndexesTextsAndUsage) {
  struct IndexCase {
    Json index;
    std::optional<std::uint64_t> expected;
  };
  // Whole numbers are taken as numbers or as decimal text, with a leading plus allowed. Negative,
  // fractional, empty or partly numeric values give no index, and neither does
  // 99999999999999999999, which is larger than 64 bits can hold.
  for (const IndexCase& c : std::vector<IndexCase>{{2, 2},
                                                   {"2", 2},
                                                   {"+3", 3},
                                                   {-1, std::nullopt},
                                                   {1.5, std::nullopt},
                                                   {"2a", std::nullopt},
                                                   {"", std::nullopt},
                                                   {"99999999999999999999", std::nullopt}})
    EXPECT_EQ(parse_openai_tool_call_index(Json{{"index", c.index}}), c.expected) << c.index.dump();

  // Strings and the "text" of objects are joined in order and the number is skipped: "a", "b" and
  // " " give "ab ".
  EXPECT_EQ(extract_openai_textish_value_inner(Json::array({"a", Json{{"text", "b"}}, 3, " "})), "ab ");
  // Spaces and line feeds are text; only nothing is no text.
  EXPECT_EQ(extract_openai_textish_value_inner(Json("\n\n")), "\n\n");
  EXPECT_FALSE(extract_openai_textish_value_inner(Json("")));
  EXPECT_FALSE(extract_openai_textish_value_inner(Json::array({""})));
  // A null content does not end the search: the refusal is used as the answer's text.
  EXPECT_EQ(extract_openai_response_text(Json::parse(R"({"choices":[{"message":{"content":null,"refusal":"no"}}]})")),
            "no");
  EXPECT_FALSE(extract_openai_response_text(Json::parse(R"({"choices":[]})")));

  ProviderUsage usage = provider_usage_from_openai_response(
      Json::parse(R"({"usage":{"prompt_tokens":10,"prompt_tokens_details":{"cached_tokens":4}}})"));
  // The cached tokens are reported beside the input count and not subtracted from it, so 10 stays
  // 10.
  EXPECT_EQ(usage, (ProviderUsage{.input_tokens = 10, .cache_read_input_tokens = 4, .usage_observed = true}));
  EXPECT_FALSE(provider_usage_from_openai_response(Json::parse(R"({"usage":null})")).usage_observed);
}

TEST_F(StreamParsing, TextReasoningFinishAndUsageMerge) {
  feed(Json::parse(R"({"choices":[{"delta":{"reasoning_content":"plan "}}]})"));
  // "Hel" is text at once, while "<thi" waits for the next payload. That one completes the tag, so
  // "inner" goes to the reasoning and "lo" continues the text to "Hello".
  content("Hel<thi");
  content("nk>inner</think>lo");
  content("");
  feed(Json::parse(R"({"choices":[{"delta":{"refusal":"!"},"finish_reason":" stop "}]})"));
  // A count sent as text, "3", is read as a number. The null usage in the next payload must not
  // clear what was counted here.
  feed(Json::parse(R"({"choices":[],"usage":{"prompt_tokens":10,"completion_tokens":"3"}})"));
  feed(Json::parse(R"({"usage":null})"));
  EXPECT_EQ(state.text, "Hello!");
  EXPECT_EQ(state.thinking, "plan inner");
  // Holds only what came in the reasoning field. The reasoning found between tags is added to
  // thinking alone.
  EXPECT_EQ(state.reasoning_content, "plan ");
  EXPECT_EQ(state.finish_reason, "stop");
  EXPECT_EQ(state.usage, (ProviderUsage{.input_tokens = 10, .output_tokens = 3, .usage_observed = true}));
  StreamResult r = result();
  ASSERT_EQ(r.content.size(), 1u) << "text without tool calls: no Thinking block";
  EXPECT_EQ(std::get<TextBlock>(r.content[0]).text, "Hello!");
}

// Fragments are matched by index. A call without an id gets a pending one, and when the real id
// comes it takes over the same place in the order, with the name and arguments gathered so far.
TEST_F(StreamParsing, LateIdsPromotePendingCallsInPlace) {
  tool(Json::parse(R"({"index":0,"function":{"name":"files","arguments":"{\"action\":\"read\","}})"));
  ASSERT_EQ(state.tool_order, (std::vector<std::string>{"pending_tool_4_1"}));
  tool(Json::parse(R"({"index":0,"id":"call_a","function":{"arguments":"\"path\":\"p\"}"}})"));
  EXPECT_EQ(state.tool_order, (std::vector<std::string>{"call_a"}));
  tool(Json::parse(R"({"index":1,"id":"call_b","function":{"name":"web_search","arguments":"{\"q\":"}})"));
  // Only the index ties this fragment to call_b, whose arguments become {"q":"x"}.
  tool(Json::parse(R"({"index":1,"function":{"arguments":"\"x\"}"}})"));
  EXPECT_EQ(state.tool_order, (std::vector<std::string>{"call_a", "call_b"}));
  StreamResult r = result();
  ASSERT_EQ(r.tool_calls.size(), 2u);
  EXPECT_EQ(r.tool_calls[0], (ToolUseRequest{"call_a", "files", Json{{"action", "read"}, {"path", "p"}}}));
  EXPECT_EQ(r.tool_calls[1], (ToolUseRequest{"call_b", "web_search", Json{{"q", "x"}}}));
  ASSERT_EQ(r.content.size(), 2u);
  EXPECT_EQ(std::get<ToolUseBlock>(r.content[0]).id, "call_a");
  // One card per call as it first appears with a name.
  std::vector<std::string> ids;
  for (const auto& e : events) ids.push_back(e["progress"]["toolCallId"]);
  // The first card went out before the real id was known, so it carries the pending one.
  EXPECT_EQ(ids.front(), "pending_tool_4_1");
  EXPECT_NE(std::find(ids.begin(), ids.end(), "call_b"), ids.end());
}

// A call that cannot be run still takes its place in the result, with the reason in its input. The
// blank name becomes "tool" although its arguments are valid, and the two cut argument texts share
// one reason.
TEST_F(StreamParsing, UnusableCallsBecomeMalformedAndNeverFailTheStep) {
  tool(Json::parse(R"({"index":0,"id":"a","function":{"name":"  ","arguments":"{\"x\":1}"}})"));
  tool(Json::parse(R"({"index":1,"id":"b","function":{"name":"t","arguments":"{\"x\""}})"));
  tool(Json::parse(R"({"index":2,"id":"c","function":{"name":"t","arguments":"{\"x\": [1, "}})"));
  // Arguments sent as an object instead of text are accepted as they are.
  tool(Json::parse(R"({"index":3,"function":{"name":"t","arguments":{"k":true}}})"));
  StreamResult r = result();
  ASSERT_EQ(r.tool_calls.size(), 4u);
  EXPECT_EQ(r.tool_calls[0].name, "tool");
  EXPECT_EQ(r.tool_calls[0].input["__reason"], "missing_tool_name");
  EXPECT_EQ(r.tool_calls[1].input["__reason"], "invalid_or_truncated_tool_arguments");
  EXPECT_EQ(r.tool_calls[2].input["__reason"], "invalid_or_truncated_tool_arguments");
  // The last number is one above the index: index 3 gives 4.
  EXPECT_EQ(r.tool_calls[3].id, "pending_tool_4_4") << "an id that never came stays pending";
  EXPECT_EQ(r.tool_calls[3].input, (Json{{"k", true}}));
}

TEST_F(StreamParsing, BadPayloadsAbsurdIndexesAndCancellationAreStepErrors) {
  EXPECT_FALSE(handle_openai_stream_payload("{not json", state, sink));
  // The largest 64-bit value is tried both as text and as a number, because adding one to it would
  // wrap round to 0.
  for (const char* index : {R"(4097)", R"("18446744073709551615")", R"(18446744073709551615)"}) {
    auto refused = handle_openai_stream_payload(
        std::string(R"({"choices":[{"delta":{"tool_calls":[{"index":)") + index + R"(,"function":{"name":"t"}}]}}]})",
        state, sink);
    ASSERT_FALSE(refused) << index;
    EXPECT_NE(refused.error().find("out of range"), std::string::npos);
  }
  // A refused index must leave no half-made call behind.
  EXPECT_TRUE(state.builders.empty());
  // No id, no index, nothing known: a name starts a pending call, an empty fragment is ignored.
  tool(Json::parse(R"({"function":{}})"));
  EXPECT_TRUE(state.tool_order.empty());
  tool(Json::parse(R"({"function":{"name":"t"}})"));
  EXPECT_EQ(state.tool_order, (std::vector<std::string>{"pending_tool_4_1"}));
  // This has to come last: a stop request cannot be taken back, so later payloads would fail too.
  stop.request_stop();
  auto cancelled = handle_openai_stream_payload(R"({"choices":[{"delta":{"content":"x"}}]})", state, sink);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "E_REQUEST_CANCELLED");
}

// A complete answer must go through the same steps as a stream: tags are split out of the content,
// ids are trimmed (" x " becomes "x"), and a call without an id gets a pending one. In
// "pending_tool_2_2" the first 2 is the argument passed here and the second is the call's place in
// the list.
TEST(OpenAiNonStreamAnswer, BuildsTheSameStateFromOneAnswer) {
  auto state = extract_openai_non_stream_response_state(
      Json::parse(R"({"choices":[{"finish_reason":"tool_calls","message":{"content":"<think>r</think>hi",
        "reasoning_content":"R","tool_calls":[{"id":" x ","function":{"name":"f","arguments":"{}"}},
        {"function":{"name":"g","arguments":{"a":1}}}]}}],"usage":{"input_tokens":5}})"),
      2);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->text, "hi");
  // The reasoning field's "R" comes before the "r" taken from the tags.
  EXPECT_EQ(state->thinking, "Rr");
  EXPECT_EQ(state->reasoning_content, "R");
  EXPECT_EQ(state->tool_order, (std::vector<std::string>{"x", "pending_tool_2_2"}));
  // Object arguments are stored as JSON text, the form that streamed fragments build up.
  EXPECT_EQ(state->builders.at("pending_tool_2_2").arguments, R"({"a":1})");
  EXPECT_EQ(state->usage.input_tokens, 5u);
}

}  // namespace
}  // namespace ostrel::llm
