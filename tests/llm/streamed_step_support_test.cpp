// The frame assembly and failure classification the streamed steps share.
#include <gtest/gtest.h>

#include "llm/streamed_step_support.hpp"
#include "support/llm_double.hpp"

namespace ostrel::llm {
namespace {

// Owns copies of the frame's strings, so frames can be compared after the reader has finished. The
// defaulted comparison lets a whole vector be checked at once.
struct SeenFrame {
  std::string event;
  std::string data;
  bool operator==(const SeenFrame&) const = default;
};

// Feeds `body` cut every `cut` bytes and returns the frames handed on.
std::expected<std::vector<SeenFrame>, std::string> frames_of(std::string_view body, std::size_t cut) {
  // The first error from a chunk or from the end of the stream becomes the result, and the frames
  // seen until then are dropped. `finish` has to come last, since it hands on a frame that no
  // blank line has closed.
  std::vector<SeenFrame> seen;
  SseFrameReader reader(StreamLabels{.provider = "p", .endpoint_group = "g", .log_first_payload = false},
                        [&](const SseFrame& frame) -> std::expected<void, std::string> {
                          // A frame whose data is "fail" stands for a handler that refuses, so a
                          // test can see its error come back out of `take_chunk`.
                          if (frame.data == "fail") return std::unexpected(std::string("handler refused"));
                          seen.push_back({std::string(frame.event), std::string(frame.data)});
                          return {};
                        });
  for (const std::string& piece : test::cut_every(body, cut))
    if (auto ok = reader.take_chunk(piece); !ok) return std::unexpected(ok.error());
  if (auto ok = reader.finish(); !ok) return std::unexpected(ok.error());
  return seen;
}

TEST(SseFrameReader, GathersFramesWhereverTheBytesAreCut) {
  struct Case {
    std::string body;
    std::vector<SeenFrame> frames;
  };
  // Two data lines of one frame are joined with a newline, and LF and CRLF ends may be mixed. An
  // empty data line before "x" adds no leading newline, and comment and id lines leave no trace.
  std::vector<Case> cases = {
      {"event: a\ndata: {\"x\":1}\n\n", {{"a", "{\"x\":1}"}}},
      {"data: one\ndata: two\r\n\r\n", {{"", "one\ntwo"}}},
      {"event: only\n\ndata: next\n\n", {{"", "next"}}},  // a frame without data drops its name
      {"data:\n: comment\nid: 3\ndata: x\n\n", {{"", "x"}}},
      {"data: [DONE]\n\ndata: after\n\n", {{"", "after"}}},  // [DONE] does not end the stream
      {"event: e\ndata: last\n", {{"e", "last"}}},            // an open frame is handed on at the end
      {"data: done\n\ndata: unterminated", {{"", "done"}, {"", "unterminated"}}},  // a last line without its end is read
      {"data: done\n\n: comment", {{"", "done"}}},
      {"data: \"h\xC3\xA9\xE2\x82\xAC\"\n\n", {{"", "\"h\xC3\xA9\xE2\x82\xAC\""}}},
  };
  for (const Case& c : cases) {
    // A cut of 1 splits CRLF pairs and the bytes of the multi-byte characters across chunks. A cut
    // of 1000 is longer than any body here, so the whole stream arrives in one piece.
    for (std::size_t cut : {1u, 2u, 5u, 1000u}) {
      auto frames = frames_of(c.body, cut);
      ASSERT_TRUE(frames) << frames.error();
      EXPECT_EQ(*frames, c.frames) << c.body << " cut every " << cut;
    }
  }
}

TEST(SseFrameReader, HandlerAndLineErrorsEndTheRead) {
  EXPECT_EQ(frames_of("data: fail\n\n", 3).error(), "handler refused");
  // The byte 0xFF can occur nowhere in UTF-8, so no later chunk could complete it.
  auto invalid = frames_of("data: \xFF\n\n", 4);
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(invalid.error().starts_with("Stream contains invalid UTF-8 data"));
}

TEST(SseFrameReader, ALineOrEventThatNeverEndsIsRefusedInsteadOfGrowingWithoutEnd) {
  const std::string chunk(1 << 20, 'x');
  const std::string data_line = "data: " + chunk + "\n";
  // The first piece grows a single line and the second grows the data of a single frame, so both
  // buffers have to be bounded. The limit is 64 times 1 MiB, so 80 pieces are enough to pass it,
  // and the loop ends at the first refusal.
  for (const std::string* piece : {&chunk, &data_line}) {  // no line end at all; lines but no blank line
    SseFrameReader reader(StreamLabels{.provider = "p", .endpoint_group = "g", .log_first_payload = false},
                          [](const SseFrame&) -> std::expected<void, std::string> { return {}; });
    std::expected<void, std::string> read;
    for (int i = 0; i < 80 && read; ++i) read = reader.take_chunk(*piece);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "Stream error: a server-sent event grew past 67108864 bytes");
  }
}

// The flag tells whether a payload had already arrived. Before the first one, a timeout gets a
// fixed detail while a broken stream keeps its own text as the detail. After it, the timeout's
// reason changes and its detail is the error text.
TEST(StreamFailureClass, NamesTheFailureByWhenItHappened) {
  const std::string timeout = "Stream timeout - no data received for 90 seconds";
  const std::string broken = "Stream error: error decoding response body; source[1]: reset";
  EXPECT_EQ(classify_stream_failure(timeout, false).reason, "first_payload_timeout");
  EXPECT_EQ(classify_stream_failure(timeout, false).detail, "no_first_stream_payload");
  EXPECT_EQ(classify_stream_failure(broken, false).reason, "stream_error_before_payload");
  EXPECT_EQ(classify_stream_failure(broken, false).detail, broken);
  EXPECT_EQ(classify_stream_failure(timeout, true).reason, "chunk_timeout_or_stream_error");
  EXPECT_EQ(classify_stream_failure(timeout, true).detail, timeout);

  EXPECT_TRUE(is_stall_error(timeout));
  EXPECT_TRUE(is_stall_error(broken));
  // A timeout text that stops before its duration does not count as a stall, and neither does a
  // cancellation.
  EXPECT_FALSE(is_stall_error("Stream timeout - no data received for"));
  EXPECT_FALSE(is_stall_error("E_REQUEST_CANCELLED"));
}

}  // namespace
}  // namespace ostrel::llm
