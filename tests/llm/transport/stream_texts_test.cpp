// Cutting streamed bytes into text lines and the fixed error texts of a stream.
#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

#include "llm/transport/sse_lines.hpp"
#include "llm/transport/stream_errors.hpp"

namespace ostrel::llm {
namespace {

using Lines = std::vector<std::string>;

// Bytes go into one buffer over several calls. Each call returns the lines completed so far and
// leaves the unfinished rest in pending, where the next call picks it up.
TEST(DrainSseLines, KeepsOnlyTheUnfinishedLineAndEndsLinesAtCrLfLfOrCr) {
  infra::SseLineBuffer buffer;
  EXPECT_EQ(drain_sse_lines(buffer, "data: a\r\n\r\nda"), (Lines{"data: a", ""}));
  EXPECT_EQ(buffer.pending, "da");
  EXPECT_EQ(drain_sse_lines(buffer, "ta: b\n"), (Lines{"data: b"}));
  EXPECT_EQ(buffer.pending, "");

  // A lone CR ends the line at once, without waiting to see whether an LF follows.
  EXPECT_EQ(drain_sse_lines(buffer, "line end\r"), Lines{"line end"});
  EXPECT_EQ(buffer.pending, "");
  // The opening LF belongs to the CR that ended the previous chunk, so it adds no empty line.
  // After x, the first CR ends that line and the CR LF behind it ends one empty line.
  EXPECT_EQ(drain_sse_lines(buffer, "\nx\r\r\n"), (Lines{"x", ""}));
}

TEST(DrainSseLines, DecodesACharacterSplitAcrossChunksOnceItsLineIsComplete) {
  const std::string text = "data: \xE4\xBD\xA0<thi\xF0\x9F\x98\x80nk>\n";
  // Tries each split point, including those inside the three-byte and four-byte characters. The
  // line break is the last byte, so the first part never completes a line.
  for (std::size_t cut = 1; cut < text.size(); ++cut) {
    infra::SseLineBuffer buffer;
    auto first = drain_sse_lines(buffer, std::string_view(text).substr(0, cut));
    ASSERT_TRUE(first.has_value()) << cut;
    EXPECT_TRUE(first->empty());
    auto second = drain_sse_lines(buffer, std::string_view(text).substr(cut));
    ASSERT_TRUE(second.has_value()) << cut << ": " << second.error();
    EXPECT_EQ(*second, (Lines{text.substr(0, text.size() - 1)}));
  }
}

TEST(DrainSseLines, AnInvalidLineFailsTheCallAndLeavesTheBytesAfterIt) {
  infra::SseLineBuffer buffer;
  // The index counts from the start of the bad line: FF is byte 3 of that line, though byte 6 of
  // the chunk. The good line before it is not returned either, because the call yields only the
  // error.
  auto result = drain_sse_lines(buffer, "ok\ndat\xFF\nnext\npart");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Stream contains invalid UTF-8 data: invalid utf-8 sequence of 1 bytes from index 3");
  EXPECT_EQ(buffer.pending, "next\npart");
  // The complete line left in pending comes out with the next call, together with the one just
  // finished.
  EXPECT_EQ(drain_sse_lines(buffer, "\n"), (Lines{"next", "part"}));

  buffer = {};
  // The line break cuts a three-byte character after two bytes. That is reported as incomplete,
  // not invalid, at index 1 where the character starts.
  auto cut_short = drain_sse_lines(buffer, "a\xE4\xBD\n");
  ASSERT_FALSE(cut_short.has_value());
  EXPECT_EQ(cut_short.error(), "Stream contains invalid UTF-8 data: incomplete utf-8 byte sequence from index 1");
}

TEST(StreamErrorTexts, NameEveryCauseInOrderAndTheStop) {
  EXPECT_EQ(stream_error_with_sources({"outer", {}}), "outer");
  // Causes are numbered from 1 because the outer text comes first without a number.
  EXPECT_EQ(stream_error_with_sources({"error decoding response body", {"reset", "broken pipe", "os error 32"}}),
            "error decoding response body; source[1]: reset; source[2]: broken pipe; source[3]: os error 32");
  EXPECT_EQ(stream_timeout_error(std::chrono::seconds(90)), "Stream timeout - no data received for 90 seconds");

  std::stop_source stop;
  EXPECT_TRUE(ensure_stream_not_cancelled(stop.get_token()).has_value());
  stop.request_stop();
  auto cancelled = ensure_stream_not_cancelled(stop.get_token());
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), "E_REQUEST_CANCELLED");
}

}  // namespace
}  // namespace ostrel::llm
