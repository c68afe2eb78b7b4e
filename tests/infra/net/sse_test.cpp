/*
 * Checks the parsing of server-sent events at two levels. SseSplitter turns chunks into events and
 * keeps unfinished input between calls to feed, while take_sse_lines does the line splitting with
 * its state in a SseLineBuffer. The main concern is that chunk borders never change the result.
 */
#include "infra/net/sse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ostrel::infra;

namespace {

// An empty id optional means that no id has been seen yet, while an id of "" means the stream set
// it to nothing.
struct Expected {
  std::string event;
  std::string data;
  std::optional<std::string> id;
};

// Feeds all pieces to the same splitter, so state left by one piece carries into the next. finish
// is not called, so only events closed by a blank line are collected.
std::vector<Expected> collect(SseSplitter& splitter, const std::vector<std::string_view>& pieces) {
  std::vector<Expected> out;
  for (auto piece : pieces)
    for (auto& e : splitter.feed(piece)) out.push_back({e.event, e.data, e.id});
  return out;
}

// The size check comes first because it guards the indexing below. A failed ASSERT leaves only
// this helper, so the calling test goes on with its other splits.
void expect_events(const std::vector<Expected>& actual, const std::vector<Expected>& expected, const std::string& how) {
  ASSERT_EQ(actual.size(), expected.size()) << how;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i].event, expected[i].event) << how << " event #" << i;
    EXPECT_EQ(actual[i].data, expected[i].data) << how << " event #" << i;
    EXPECT_EQ(actual[i].id, expected[i].id) << how << " event #" << i;
  }
}

TEST(SseSplitter, FramesGiveTheSameEventsHoweverTheBytesAreSplit) {
  struct Case {
    const char* name;
    std::string stream;
    std::vector<Expected> events;
  };
  // Data lines are joined with a line feed: "a", "b" and an empty line give "a\nb\n". The event
  // name lasts for one event, even one dropped for lack of data, while an id stays until replaced:
  // after "id: 7" the second event still has "7".
  const std::vector<Case> cases = {
      {"one event", "data: hello\n\n", {{"", "hello", {}}}},
      {"CRLF line ends", "event: delta\r\ndata: a\r\n\r\n", {{"delta", "a", {}}}},
      {"multi-line data", "data: a\ndata: b\ndata:\n\n", {{"", "a\nb\n", {}}}},
      {"comments and keep-alives", ": ping\n\n:\ndata: x\n: inside\n\n", {{"", "x", {}}}},
      {"one leading space only", "data:x\n\ndata:  y \n\n", {{"", "x", {}}, {"", " y ", {}}}},
      {"field without colon", "data\n\n", {{"", "", {}}}},
      {"empty line without data", "event: lonely\n\ndata: next\n\n", {{"", "next", {}}}},
      {"event name per event, id kept",
       "event: a\nid: 7\ndata: 1\n\ndata: 2\n\nid:\ndata: 3\n\n",
       {{"a", "1", "7"}, {"", "2", "7"}, {"", "3", ""}}},
      {"unknown fields skipped", "retry: 10\nfoo: bar\ndata: z\n\n", {{"", "z", {}}}},
      {"CR-only line ends", "event: delta\rdata: a\r\rdata: b\r\r", {{"delta", "a", {}}, {"", "b", {}}}},
      {"mixed line ends", "data: a\r\n\ndata: b\n\rdata: c\r\r\n", {{"", "a", {}}, {"", "b", {}}, {"", "c", {}}}},
      {"byte-order mark at start", "\xEF\xBB\xBF" "data: bom\n\n", {{"", "bom", {}}}},
      {"JSON payloads", "data: {\"a\":1}\n\ndata: [DONE]\n\n", {{"", "{\"a\":1}", {}}, {"", "[DONE]", {}}}},
      {"multi-byte text", "data: caf\xC3\xA9 \xE2\x82\xAC\n\n", {{"", "caf\xC3\xA9 \xE2\x82\xAC", {}}}},
  };
  for (const auto& c : cases) {
    {
      SseSplitter whole;
      expect_events(collect(whole, {c.stream}), c.events, std::string(c.name) + " (whole)");
    }
    {
      SseSplitter bytes;
      std::vector<std::string_view> pieces;
      for (std::size_t i = 0; i < c.stream.size(); ++i) pieces.push_back(std::string_view(c.stream).substr(i, 1));
      expect_events(collect(bytes, pieces), c.events, std::string(c.name) + " (byte by byte)");
    }
    // Tries every cut that leaves both parts non-empty; "data: hello\n\n" has 13 bytes and so 12
    // cuts. Across the table this also cuts between CR and LF, inside the byte-order mark and
    // inside multi-byte characters.
    for (std::size_t cut = 1; cut < c.stream.size(); ++cut) {
      SseSplitter two;
      std::string_view s(c.stream);
      expect_events(collect(two, {s.substr(0, cut), s.substr(cut)}), c.events,
                    std::string(c.name) + " (split at " + std::to_string(cut) + ")");
    }
  }
}

TEST(SseSplitter, FinishGivesTheOpenEventAndKeepsTheUnfinishedLine) {
  SseSplitter splitter;
  EXPECT_TRUE(splitter.feed("event: tail\ndata: last\ndata: par").empty());
  EXPECT_EQ(splitter.unfinished_line(), "data: par");
  // "data: par" has no line end, so it is not part of the event: the data is "last" alone, and the
  // rest can be read only through unfinished_line.
  auto open = splitter.finish();
  ASSERT_TRUE(open);
  EXPECT_EQ(open->event, "tail");
  EXPECT_EQ(open->data, "last");
  EXPECT_FALSE(splitter.finish()) << "the open event is handed out once";

  SseSplitter without_data;
  without_data.feed("event: x\n");
  // A name without any data line makes no event at the end of the stream, the same as at a blank
  // line.
  EXPECT_FALSE(without_data.finish());
}

TEST(SseLines, OnlyCompleteLinesLeaveTheBuffer) {
  SseLineBuffer buffer;
  EXPECT_TRUE(take_sse_lines(buffer, "data: a").empty());
  EXPECT_EQ(buffer.pending, "data: a");
  // A CR ends its line at once; the LF of the next chunk belongs to it.
  EXPECT_EQ(take_sse_lines(buffer, "b\r"), std::vector<std::string>{"data: ab"});
  // Nothing is pending, yet the buffer still has to remember that the last byte was a CR, or the
  // LF that comes next would count as an empty line.
  EXPECT_EQ(buffer.pending, "");
  // The first LF belongs to the earlier CR and gives nothing. Then CRLF ends an empty line, CR
  // ends "x", the next CR ends another empty line, and "y" stays pending.
  EXPECT_EQ(take_sse_lines(buffer, "\n\r\nx\r\ry"), (std::vector<std::string>{"", "x", ""}));
  EXPECT_EQ(buffer.pending, "y");
  EXPECT_EQ(take_sse_lines(buffer, "\n\n"), (std::vector<std::string>{"y", ""}));
  EXPECT_TRUE(buffer.pending.empty());
  // A CR whose next byte is not a LF: the next line starts with that byte.
  EXPECT_EQ(take_sse_lines(buffer, "p\r"), std::vector<std::string>{"p"});
  EXPECT_EQ(take_sse_lines(buffer, "q\n"), std::vector<std::string>{"q"});
}

}  // namespace
