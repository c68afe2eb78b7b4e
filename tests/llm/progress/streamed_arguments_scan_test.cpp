// The card of a tool call whose arguments stream: its fields read as the
// fragments arrive, wherever the text is cut, the same as one read of the text
// so far; the text parsed once its object closes.
#include "llm/progress/streamed_arguments_scan.hpp"

#include <gtest/gtest.h>

#include "llm/progress/stream_progress.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;

std::optional<Json> read_whole(std::string_view tool, std::string_view text) {
  StreamedArgumentsScan fresh;
  return streamed_tool_progress_args(tool, text, fresh);
}

const std::vector<std::string> argument_texts = {
    R"({"action":"write","path":"a\"b.md","write_id":"w1","sequence":12,"content":"h\u00e9llo\n\u00e9 是 end"})",
    R"( { "meta" : {"path": "inner", "content": "no"}, "action" : "append", "path" : "outer", "list": ["x", {"y": "}"}], "content" : "a\\\"b" } )",
    R"({"action":"write","path_ref":"ref-1","path":"p","content":"x","content":"second"})",
    R"({"action":"read","path":"a"})",
    R"("{\"action\":\"write\",\"path\":\"wrapped\",\"content\":\"x\"}")",
};

TEST(StreamedArgumentsScan, EveryCutReadsAsTheWholeTextSoFar) {
  for (const std::string& text : argument_texts) {
    for (std::size_t fragment : {1u, 7u, 64u}) {
      StreamedArgumentsScan scan;
      for (std::size_t end = fragment;; end += fragment) {
        std::string_view so_far = std::string_view(text).substr(0, std::min(end, text.size()));
        EXPECT_EQ(streamed_tool_progress_args("files", so_far, scan), read_whole("files", so_far))
            << text << " cut at " << so_far.size();
        if (end >= text.size()) break;
      }
      // The closed object is parsed, as a finished call's card is.
      EXPECT_EQ(streamed_tool_progress_args("files", text, scan), build_stream_tool_progress_args("files", text))
          << text;
    }
  }
}

TEST(StreamedArgumentsScan, AnUnfinishedFileWriteShowsItsTopLevelFieldsAndContentSize) {
  struct Case {
    std::string text;
    Json shown;
  };
  const std::vector<Case> cases = {
      {R"({"action":"write","path":"a\"b.md","write_id":"w1","sequence":12,"content":"h\u00e9llo\n)",
       Json{{"action", "write"}, {"path", "a\\\"b.md"}, {"write_id", "w1"}, {"sequence", 12}, {"content_redacted", true},
            {"content_generating", true}, {"content_chars", 6}, {"content_bytes_estimate", 7}}},
      {R"({"meta":{"path":"inner"},"action":"append","path":"outer","content":"是)",
       Json{{"action", "append"}, {"path", "outer"}, {"content_redacted", true}, {"content_generating", true},
            {"content_chars", 1}, {"content_bytes_estimate", 3}}},
      {R"({"action":"write","path_ref":"r","path":"p","sequence":3)",
       Json{{"action", "write"}, {"path_ref", "r"}, {"sequence", 3}, {"content_redacted", true},
            {"content_generating", true}}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_whole("files", c.text), c.shown) << c.text;
  // Another action, an unfinished action value, or another tool: nothing to show until the object closes.
  EXPECT_EQ(read_whole("files", R"({"action":"read","path":"a")"), std::nullopt);
  EXPECT_EQ(read_whole("files", R"({"action":"wri)"), std::nullopt);
  EXPECT_EQ(read_whole("exec", R"({"command":"ls -l)"), std::nullopt);
  EXPECT_EQ(read_whole("exec", R"({"command":"ls -l"})"), (Json{{"command", "ls -l"}}));
}

TEST(StreamedArgumentsScan, ATextThatIsReplacedIsReadAgainFromItsStart) {
  StreamedArgumentsScan scan;
  (void)streamed_tool_progress_args("files", R"({"action":"write","path":"first","content":"abc)", scan);
  EXPECT_EQ(streamed_tool_progress_args("files", R"({"action":"write","path":"x")", scan),
            read_whole("files", R"({"action":"write","path":"x")"));
}

}  // namespace
}  // namespace ostrel::llm
