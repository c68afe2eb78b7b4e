// The evicted history as text: a span for the summariser, and the stored
// summaries as the one message every step shows the model.
#include "context_packs/history_summary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/text_files.hpp"

namespace ostrel::context_packs {
namespace {

using infra::Json;
using llm::AnthropicMessage;

// Texts are trimmed, and the long-term memory block, the blank tool result and the progress
// payload give no line at all. Thinking is written like ordinary assistant text, a tool use shows
// its name without its id or input, and a tool result is labelled as such although its message has
// the user role. The JSON result comes out with sorted keys: action stands before entries, the
// reverse of how it was written.
TEST(HistorySummary, RendersASpanOneLinePerBlock) {
  const std::vector<AnthropicMessage> span = {
      {"user", {llm::TextBlock{"  list my files  "}, llm::TextBlock{"<long_term_memory>x</long_term_memory>"}}},
      {"assistant",
       {llm::ThinkingBlock{"look first"}, llm::TextBlock{"Sure."},
        llm::ToolUseBlock{.id = "c1", .name = "files", .input = Json{{"action", "ls"}}}}},
      {"user",
       {llm::ToolResultBlock{.tool_use_id = "c1", .content = Json{{"entries", 2}, {"action", "ls"}}, .is_error = {}},
        llm::ToolResultBlock{.tool_use_id = "c2", .content = "  plain text  ", .is_error = {}},
        llm::ToolResultBlock{.tool_use_id = "c3", .content = "   ", .is_error = {}},
        llm::ContextPayloadBlock{.kind = "progress_v1", .payload = Json::object()}}},
  };
  EXPECT_EQ(render_message_span_for_summary(span),
            "user: list my files\n"
            "assistant: look first\n"
            "assistant: Sure.\n"
            "assistant: [tool_use files]\n"
            "tool-result: {\"action\":\"ls\",\"entries\":2}\n"
            "tool-result: plain text");
  // An empty span gives an empty string, not a heading or a placeholder.
  EXPECT_EQ(render_message_span_for_summary({}), "");
}

TEST(HistorySummary, MessageKeepsTheNewestSummariesWithin24000Characters) {
  const std::string a = test::repeat("a", 10000), b = test::repeat("b", 10000), c = test::repeat("c", 10000);
  struct Case {
    const char* what;
    std::vector<std::string> summaries;
    std::vector<std::string> spans;
  };
  // Summaries are ordered oldest first and chosen from the newest backwards: c and b make 20000,
  // and a would make 30000, so it goes, while the kept ones stay in their old order. 4 + 23996 =
  // 24000 still fits, so nothing is charged for joining them. The newest is kept whole even when
  // it alone passes the limit. The accented rows hold 24000 characters in 48000 bytes.
  const std::vector<Case> cases = {
      {"three of 10000 keep the two newest", {a, b, c}, {b, c}},
      {"exactly 24000 keeps all", {"xxxx", test::repeat("y", 23996)}, {"xxxx", test::repeat("y", 23996)}},
      {"one of 30000 is sent whole", {test::repeat("z", 30000)}, {test::repeat("z", 30000)}},
      {"characters, not bytes, count", {test::repeat("é", 12000), test::repeat("ü", 12000)},
       {test::repeat("é", 12000), test::repeat("ü", 12000)}},
      {"a long newest drops every older one", {"old", "older", test::repeat("n", 25000)}, {test::repeat("n", 25000)}},
  };
  for (const Case& c : cases) {
    const auto message = build_transcript_summary_message(c.summaries);
    // A missing message ends the test here, since the checks below dereference it.
    ASSERT_TRUE(message) << c.what;
    EXPECT_EQ(message->role, "user");
    ASSERT_EQ(message->content.size(), 1u);
    const auto& block = std::get<llm::ContextPayloadBlock>(message->content[0]);
    EXPECT_EQ(block.kind, "transcript_summary_v1");
    // The payload repeats the block's kind as its schema version, so the two have to change
    // together.
    EXPECT_EQ(block.payload, (Json{{"schema_version", "transcript_summary_v1"}, {"spans", c.spans}})) << c.what;
  }
  // Without summaries there is no message, rather than one with an empty list of spans.
  EXPECT_FALSE(build_transcript_summary_message({}));
}

}  // namespace
}  // namespace ostrel::context_packs
