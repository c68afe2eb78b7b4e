/*
 * Runs the tool-context helpers over small transcripts and records built by hand. A transcript
 * goes first through the collector, which keeps the tool results of one request in two lists of
 * equal order: the records as they came, and copies that carry the input of the matching call. The
 * growing variant must reach the same two lists when messages arrive one at a time. The remaining
 * tests read single fields, counts and references out of a record, and the user's newest words out
 * of a message list.
 */
#include "chat/step_messages/step_tool_context.hpp"

#include <gtest/gtest.h>

namespace ostrel::chat {
namespace {

using infra::Json;
using llm::AnthropicMessage;

AnthropicMessage tool_results(std::vector<Json> payloads) {
  AnthropicMessage message{"user", {}};
  // Braces evaluate their elements left to right, so the id is read before the payload is moved
  // away. With a parenthesised call the order would not be fixed, and the id could be read from a
  // moved-from value.
  for (Json& payload : payloads)
    message.content.push_back(llm::ToolResultBlock{payload.value("tool_call_id", ""), std::move(payload), std::nullopt});
  return message;
}

AnthropicMessage user_text(std::string text) { return {"user", {llm::TextBlock{std::move(text)}}}; }

// Of eight results three stay. c1 and c2 match by request id, compared after trimming. c4 has no
// request id and is matched by its artifact reference, which begins with "tr_r1_"; c8 shows that
// "tr_r12_" must not pass for r1. c3 belongs to r0, and c5, c6 and c7 are state results, marked by
// the mode, the record's category or the summary's category.
TEST(CurrentRequestToolRecords, KeepsThisRequestsResultsWithoutStateAndAttachesInputs) {
  const std::vector<AnthropicMessage> transcript = {
      user_text("find it"),
      {"assistant",
       {llm::ToolUseBlock{"c1", "files", Json{{"path", "a.txt"}}}, llm::ToolUseBlock{"c2", "web_fetch", Json{{"u", 1}}},
        llm::ToolUseBlock{"c3", "files", Json{{"path", "b.txt"}}}}},
      tool_results({
          {{"tool_call_id", " c1 "}, {"request_id", "r1"}, {"tool_name", "files"}},
          {{"tool_call_id", "c2"}, {"request_id", " r1 "}, {"tool_input", "own"}},
          {{"tool_call_id", "c3"}, {"request_id", "r0"}},  // an earlier request
          {{"tool_call_id", "c4"}, {"artifact_ref", "tr_r1_2_c4"}},
          {{"tool_call_id", "c5"}, {"request_id", "r1"}, {"mode", "tool_runtime_state_v1"}},
          {{"tool_call_id", "c6"}, {"request_id", "r1"}, {"result_category", "state_result"}},
          {{"tool_call_id", "c7"}, {"request_id", "r1"}, {"result_summary", {{"result_category", "state_result"}}}},
          {{"tool_call_id", "c8"}, {"artifact_ref", "tr_r12_1_c8"}},  // another request's prefix
      }),
  };
  const CurrentRequestToolRecords collected = collect_current_request_tool_records(transcript, "r1");
  ASSERT_EQ(collected.records.size(), 3u);
  // The stored id keeps its spaces: trimming serves the comparison and never changes the record.
  EXPECT_EQ(collected.records[0]["tool_call_id"], " c1 ");
  EXPECT_FALSE(collected.records[0].contains("tool_input")) << "records as collected carry no input";
  EXPECT_EQ(collected.records[2]["tool_call_id"], "c4");
  ASSERT_EQ(collected.enriched.size(), 3u);
  EXPECT_EQ(collected.enriched[0]["tool_input"], (Json{{"path", "a.txt"}})) << "found under the trimmed id";
  EXPECT_EQ(collected.enriched[1]["tool_input"], "own") << "an attached input is kept";
  // No call with the id c4 stands in the transcript, so the member stays absent; it is not filled
  // with null or an empty object.
  EXPECT_FALSE(collected.enriched[2].contains("tool_input"));
}

TEST(CurrentRequestToolRecords, GrowingMessageByMessageGivesWhatCollectingAllGives) {
  // A result before its call, a call id used twice (its first input counts),
  // an input the record carries itself and another request's result.
  const std::vector<AnthropicMessage> transcript = {
      user_text("go"),
      tool_results({{{"tool_call_id", "late"}, {"request_id", "r1"}},
                    {{"tool_call_id", "own"}, {"request_id", "r1"}, {"tool_input", "mine"}}}),
      {"assistant", {llm::ToolUseBlock{"c1", "files", Json{{"path", "a"}}}}},
      tool_results({{{"tool_call_id", "c1"}, {"request_id", "r1"}}, {{"tool_call_id", "x"}, {"request_id", "r0"}}}),
      {"assistant", {llm::ToolUseBlock{"late", "files", Json{{"path", "first"}}}}},
      {"assistant", {llm::ToolUseBlock{"late", "files", Json{{"path", "second"}}}}},
      tool_results({{{"tool_call_id", "c9"}, {"request_id", "r1"}}}),
  };
  // Lives across all rounds, while each prefix below is destroyed at the end of its round, so the
  // growing state must not refer into a prefix.
  GrowingToolRecords growing;
  for (std::size_t end = 1; end <= transcript.size(); ++end) {
    const std::vector<AnthropicMessage> prefix(transcript.begin(), transcript.begin() + static_cast<std::ptrdiff_t>(end));
    extend_current_request_tool_records(growing, prefix, "r1");
    const CurrentRequestToolRecords all = collect_current_request_tool_records(prefix, "r1");
    // Compared after every message, not just at the end: "late" has no input in the rounds before
    // its call arrives and must gain it in the fifth, exactly as a fresh collection would.
    EXPECT_EQ(growing.collected.records, all.records) << "after " << end << " messages";
    EXPECT_EQ(growing.collected.enriched, all.enriched) << "after " << end << " messages";
  }
  ASSERT_EQ(growing.collected.enriched.size(), 4u);
  EXPECT_EQ(growing.collected.enriched[0]["tool_input"], (Json{{"path", "first"}}));
  EXPECT_EQ(growing.collected.enriched[1]["tool_input"], "mine");
  // The list holds positions in the collected records. "late" (0) and "c1" (2) found their calls
  // and "own" (1) brought its input along, which leaves position 3.
  EXPECT_EQ(growing.awaiting_input, std::vector<std::size_t>{3}) << "c9's call has not come";
}

// The summary wins over the record and over the raw payload: "n" is "+12" in the summary and 1 in
// the payload, and 12 is read. The derived values come after the raw payload.
TEST(ProjectionFields, ReadSummaryFirstAndParseCounts) {
  const Json record = {{"result_summary", {{"a", " from summary "}, {"blank", "  "}, {"n", "+12"}}},
                       {"a", "from record"},
                       {"blank", "record text"},
                       {"raw_payload", {{"n", 1}, {"raw_only", 7}, {"nulled", nullptr}}},
                       {"derived", {{"nulled", 3}, {"derived_only", "9"}}},
                       {"negative", -1},
                       {"fraction", 2.5},
                       {"huge", "99999999999999999999"},
                       {"spaced", " 42 "},
                       {"empty", ""},
                       {"minus", "-3"}};
  EXPECT_EQ(tool_result_string_field(record, {"a"}), "from summary");
  EXPECT_EQ(tool_result_string_field(record, {"blank"}), "record text") << "blank summary values are passed over";
  // The keys are tried in the order given; one that is found nowhere passes the search on to the
  // next.
  EXPECT_EQ(tool_result_string_field(record, {"missing", "a"}), "from summary");
  EXPECT_EQ(tool_result_string_field(record, {"missing"}), std::nullopt);
  // The null in the raw payload hides the 3 in the derived values. This differs from the string
  // lookup above, where a blank value lets a later source answer.
  EXPECT_EQ(record_value_for_projection(record, "nulled"), Json(nullptr)) << "a present null counts";

  // Text counts may have spaces around them or a plus sign. A negative number, a fraction, an
  // empty text or a value too large for 64 bits gives no count; nothing is rounded, clamped or
  // turned into 0.
  const std::vector<std::pair<const char*, std::optional<std::uint64_t>>> counts = {
      {"n", 12},          {"raw_only", 7},     {"derived_only", 9}, {"negative", std::nullopt},
      {"fraction", std::nullopt}, {"huge", std::nullopt}, {"spaced", 42}, {"empty", std::nullopt},
      {"minus", std::nullopt},    {"missing", std::nullopt}};
  for (const auto& [key, expected] : counts) {
    SCOPED_TRACE(key);
    EXPECT_EQ(record_u64_for_projection(record, key), expected);
  }
}

// The single references come before the lists. In the first record the summary's path is trimmed,
// its empty and non-text entries are skipped, and the record's own "out/a.txt" is dropped as a
// repeat.
TEST(RecoveryRefs, ReadReferencesAndPathsOncePerText) {
  Json many = Json::array();
  for (int i = 0; i < 10; ++i) many.push_back("@tool:f" + std::to_string(i));
  const std::vector<Json> records = {
      {{"display_ref", "@tool:display"},
       {"result_summary", {{"output_paths", {" out/a.txt ", "", 7}}}},
       {"output_paths", {"out/b.txt", "out/a.txt"}}},
      {{"path_handles", many}, {"result_summary", {{"recovery_entry_ref", "@tool:display"}}}},
  };
  EXPECT_EQ(record_recovery_refs(records[0]), (std::vector<std::string>{"@tool:display", "out/a.txt", "out/b.txt"}));
  std::vector<std::string> expected = {"@tool:display"};
  // Ten handles go in and f0 to f7 come out; f8 and f9 are cut, while the entry reference stays in
  // front of the eight.
  for (int i = 0; i < 8; ++i) expected.push_back("@tool:f" + std::to_string(i));
  EXPECT_EQ(record_recovery_refs(records[1]), expected);
}

// The search runs from the newest message back. The last holds only a tool result, the one before
// is a recovery note despite its leading spaces, so the third answers: its two texts are joined by
// a line break and the result between them is left out.
TEST(LatestRealUserText, SkipsRecoveryNotesAndEmptyTexts) {
  const std::vector<AnthropicMessage> messages = {
      user_text("the real question"),
      {"assistant", {llm::TextBlock{"an answer"}}},
      {"user", {llm::TextBlock{"first part"}, llm::ToolResultBlock{"c", "x", std::nullopt}, llm::TextBlock{"second"}}},
      user_text("  Internal runtime recovery: resume the files call"),
      {"user", {llm::ToolResultBlock{"c2", "y", std::nullopt}}},
  };
  EXPECT_EQ(latest_real_user_text(messages), "first part\nsecond");
  EXPECT_EQ(latest_real_user_text({messages[3], messages[4]}), std::nullopt);
}

}  // namespace
}  // namespace ostrel::chat
