// When a file write still streaming is quiet: the answer read from the scan
// must never hide a card that the full comparison would send.
#include "llm/progress/streamed_card.hpp"

#include <gtest/gtest.h>

#include "llm/progress/stream_progress.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;
using namespace std::chrono_literals;

std::optional<Json> card_for(std::string_view text) {
  StreamedArgumentsScan scan;
  return streamed_tool_progress_args("files", text, scan);
}

TEST(StreamedWriteGrowthQuiet, QuietOnlyWhenTheCardWouldShowTheSameFieldsAndLittleGrowth) {
  const std::string start = R"({"action":"write","path":"a.md","content":")";
  struct Case {
    std::string shown_text;  // the arguments when the last card went out
    std::string text;        // the arguments now
    std::chrono::milliseconds elapsed;
    bool quiet;
  };
  const std::vector<Case> cases = {
      {start + "x", start + std::string(100, 'x'), 10ms, true},
      {start + "x", start + std::string(5000, 'x'), 10ms, false},
      {start + "x", start + std::string(100, 'x'), 100ms, false},
      // A field after the content, or a path of its own kind: the card changes.
      {start + "x", start + R"(x","write_id":"w1")", 10ms, false},
      {start + "x", start + R"(x","sequence":2,)", 10ms, false},
      {R"({"action":"write","path_ref":"r","content":"x)", R"({"action":"write","path_ref":"r","content":"xyz)", 10ms,
       true},
      {R"({"action":"write","path":"p","content":"x)", R"({"action":"write","path":"p","path_ref":"r","content":"xy)",
       10ms, false},
      // The last card showed no content size yet, or the object has closed.
      {R"({"action":"write","path":"a.md")", start + "xy", 10ms, false},
      {start + "x", start + R"(xy"})", 10ms, false},
  };
  const infra::SystemTime sent_at(std::chrono::milliseconds(1'797'480'000'000));
  for (const Case& c : cases) {
    std::optional<Json> shown = card_for(c.shown_text);
    ASSERT_TRUE(shown) << c.shown_text;
    SentToolCard last = sent_tool_card(*shown, sent_at);
    StreamedArgumentsScan scan;
    feed_streamed_arguments(scan, c.text);
    const bool quiet = streamed_write_growth_quiet(scan, last, sent_at + c.elapsed);
    EXPECT_EQ(quiet, c.quiet) << c.shown_text << " -> " << c.text;
    std::optional<Json> now = card_for(c.text);
    if (quiet) {
      EXPECT_TRUE(now && !streamed_card_due(last, *now, sent_at + c.elapsed)) << c.text;
    }
  }
  // A card built by hand, without what the scan compares with, is never taken as quiet.
  StreamedArgumentsScan scan;
  feed_streamed_arguments(scan, start + "xy");
  EXPECT_FALSE(streamed_write_growth_quiet(scan, SentToolCard{.args = card_for(start + "x"), .at = sent_at}, sent_at));
}

}  // namespace
}  // namespace ostrel::llm
