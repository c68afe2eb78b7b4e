/*
 * Pins the rules that turn one model step into conversation blocks, and those blocks into what
 * each wire format sends. Text, reasoning and calls become an ordered block list; block_kind names
 * a block's kind, and wire_treatment picks its form from format, role and kind. Reasoning passes
 * two gates: it enters the content only beside tool calls, and after that only the
 * OpenAI-compatible assistant side sends it. The tests share no state.
 */
#include <gtest/gtest.h>

#include "llm/conversation.hpp"
#include "llm/step_result.hpp"
#include "llm/wire_block_treatment.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;

TEST(StepRecords, AssistantContentKeepsReasoningOnlyWithToolCalls) {
  const std::vector<ToolUseRequest> calls = {{"c1", "files", Json{{"action", "read"}}}, {"c2", "exec", Json::object()}};
  // Order matters: reasoning comes first, then the calls in the order they were given. The empty
  // answer text adds no block.
  EXPECT_EQ(assistant_step_content("", "because", calls),
            (std::vector<ContentBlock>{ThinkingBlock{"because"}, ToolUseBlock{"c1", "files", calls[0].input},
                                       ToolUseBlock{"c2", "exec", Json::object()}}));
  EXPECT_EQ(assistant_step_content("answer", "because", {}), (std::vector<ContentBlock>{TextBlock{"answer"}}));
  // One text block and two calls make three; absent reasoning adds nothing.
  EXPECT_EQ(assistant_step_content("a", std::nullopt, calls).size(), 3u);
  EXPECT_EQ(assistant_step_content("", "", calls).size(), 2u) << "an empty reasoning text is not replayed";
  EXPECT_TRUE(assistant_step_content("", std::nullopt, {}).empty());
}

TEST(StepRecords, EmptyStepMeansNoCallsAndOnlyBlankText) {
  EXPECT_TRUE(step_is_empty("", {}));
  // The three bytes are the UTF-8 form of the ideographic space, so blank covers more than ASCII
  // whitespace.
  EXPECT_TRUE(step_is_empty(" \n\xe3\x80\x80", {}));
  EXPECT_FALSE(step_is_empty(".", {}));
  EXPECT_FALSE(step_is_empty("", {ToolUseRequest{"c", "t", Json::object()}}));
}

TEST(StepRecords, TextFormOfContentAndDiagnosticErrorCut) {
  EXPECT_EQ(serialize_tool_result_content(Json("done")), "done");
  // Keys come out sorted, whatever order they were given in, so equal objects give equal text.
  EXPECT_EQ(serialize_tool_result_content(Json{{"b", 1}, {"a", "x"}}), R"({"a":"x","b":1})");
  EXPECT_EQ(serialize_tool_result_content(Json(nullptr)), "null");
  EXPECT_EQ(serialize_tool_result_content(Json("bad \xff")), "bad \xff") << "a string's text passes unchanged";

  // 240 characters is the last length that passes whole. The marker is added after the cut, so 241
  // characters come back as 240 + 14 = 254.
  EXPECT_EQ(cut_diagnostic_error(std::string(240, 'e')), std::string(240, 'e'));
  EXPECT_EQ(cut_diagnostic_error(std::string(241, 'e')), std::string(240, 'e') + "...[truncated]");
}

TEST(StepRecords, NewToolCallBuilderHoldsOnlyItsKey) {
  OpenAiToolCallBuilder builder = OpenAiToolCallBuilder::for_key("pending-0");
  EXPECT_EQ(builder.id, "pending-0");
  EXPECT_TRUE(builder.name.empty() && builder.arguments.empty());
  // Both optionals must be empty, not merely hold empty objects: a new builder has no earlier card
  // to compare with.
  EXPECT_FALSE(builder.last_card.args || builder.last_skill_progress_args);
  EXPECT_FALSE(builder.progress_started || builder.skill_progress_started);
}

TEST(WireBlockTreatment, MatchesTheTableOfEachFormat) {
  using enum WireTreatment;
  using enum BlockKind;
  // Rows are filled by position, user columns before assistant columns. The six share one type, so
  // swapped values would still compile.
  struct Row {
    BlockKind kind;
    WireTreatment openai_user, anthropic_user, gemini_user, openai_assistant, anthropic_assistant, gemini_assistant;
  };
  // Role matters for the OpenAI-compatible and Gemini columns: a tool result is sent from the user
  // side and dropped from the assistant side, and a tool call the other way round. The Anthropic
  // columns are the same for both roles.
  const std::vector<Row> rows = {
      {Text, JoinedText, AnthropicBlock, TextPart, JoinedText, AnthropicBlock, TextPart},
      {Thinking, Dropped, Dropped, Dropped, ReasoningContent, Dropped, Dropped},
      {ToolUse, Dropped, AnthropicBlock, Dropped, ToolCallsEntry, AnthropicBlock, FunctionCallPart},
      {ToolResult, ToolMessage, AnthropicBlock, FunctionResponsePart, Dropped, AnthropicBlock, Dropped},
      {ContextPayload, JoinedText, AnthropicBlock, TextPart, Dropped, AnthropicBlock, Dropped},
  };
  for (const Row& row : rows) {
    // The kind is printed as its number, which tells the failing row.
    const int k = static_cast<int>(row.kind);
    EXPECT_EQ(wire_treatment(WireFormat::OpenAiCompatible, "user", row.kind), row.openai_user) << k;
    EXPECT_EQ(wire_treatment(WireFormat::Anthropic, "user", row.kind), row.anthropic_user) << k;
    EXPECT_EQ(wire_treatment(WireFormat::Gemini, "user", row.kind), row.gemini_user) << k;
    EXPECT_EQ(wire_treatment(WireFormat::OpenAiCompatible, "assistant", row.kind), row.openai_assistant) << k;
    EXPECT_EQ(wire_treatment(WireFormat::Anthropic, "assistant", row.kind), row.anthropic_assistant) << k;
    EXPECT_EQ(wire_treatment(WireFormat::Gemini, "assistant", row.kind), row.gemini_assistant) << k;
  }
  EXPECT_EQ(block_kind(ContextPayloadBlock{"registry_v1", Json::object()}), ContextPayload);
  EXPECT_EQ(block_kind(ToolResultBlock{"id", Json("x"), std::nullopt}), ToolResult);
}

}  // namespace
}  // namespace ostrel::llm
