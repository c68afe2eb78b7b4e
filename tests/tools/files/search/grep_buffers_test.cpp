// grep through the files tool on texts whose shape the whole-buffer scan must
// not change: matches at the very start and end of a file, CRLF line ends, no
// final line feed, binary bytes, very long lines (each line a record shows is
// cut, and the records together are bounded, while the counts stay exact),
// and many files searched on several threads while records, counts and
// warnings keep file order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/core.h>

#include "infra/text/utf8.hpp"
#include "tools/files/files_tool_fixture.hpp"
#include "tools/files/search/grep_records.hpp"
#include "tools/files/tool_fs.hpp"
#include "tools/files/write/size_limits.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using test::write_text;

class GrepBuffers : public test_support::FilesToolFixture {
 protected:
  Json grep(const std::string& path_ref, const std::string& pattern, Json extra = Json::object()) {
    Json input = {{"action", "grep"}, {"path_ref", path_ref}, {"pattern", pattern}};
    input.update(extra);
    auto result = tool_fs(session, input);
    EXPECT_TRUE(result) << result.error();
    return result ? *result : Json();
  }

  Json call_files(const Json& input) {
    auto result = tool_fs(session, input);
    EXPECT_TRUE(result) << result.error();
    return result ? *result : Json();
  }

  static Json line(std::uint64_t number, const std::string& content) {
    return {{"line", number}, {"content", content}};
  }
};

TEST_F(GrepBuffers, LineEndsAndFileEdgesKeepTheirLinesAndContext) {
  write_text(dir / "crlf.txt", "hit first\r\nmiddle\r\n\r\nlast hit");
  Json result = grep("@session/crlf.txt", "hit", {{"context_before", 2}, {"context_after", 2}});
  ASSERT_EQ(result["total_matches"], 2);
  EXPECT_EQ(result["matches"][0]["content"], "hit first");
  EXPECT_EQ(result["matches"][0]["before"], Json::array());
  EXPECT_EQ(result["matches"][0]["after"], (Json{line(2, "middle"), line(3, "")}));
  EXPECT_EQ(result["matches"][1]["line"], 4);
  EXPECT_EQ(result["matches"][1]["content"], "last hit");
  EXPECT_EQ(result["matches"][1]["before"], (Json{line(2, "middle"), line(3, "")}));
  EXPECT_EQ(result["matches"][1]["after"], Json::array());

  // "$" sits before the line feed, so a carriage return in front of it is part of the line.
  EXPECT_EQ(grep("@session/crlf.txt", "first$")["total_matches"], 0);
  EXPECT_EQ(grep("@session/crlf.txt", "first\\r$")["total_matches"], 1);
  EXPECT_EQ(grep("@session/crlf.txt", "^hit")["matches"][0]["line"], 1);
  EXPECT_EQ(grep("@session/crlf.txt", "hit$")["matches"][0]["line"], 4);
}

TEST_F(GrepBuffers, BinaryBytesAndVeryLongLines) {
  write_text(dir / "bin.dat", std::string("\0\0hit\0\nplain\nhit \xff\nhit\n", 24));
  Json binary = grep("@session/bin.dat", "hit", {{"context_before", 0}, {"context_after", 0}});
  EXPECT_EQ(binary["total_matches"], 1);  // the line with 0xFF stops this file's search
  EXPECT_EQ(binary["matches"][0]["content"], std::string("\0\0hit\0", 6));
  ASSERT_EQ(binary["warnings"].size(), 1);
  EXPECT_NE(binary["warnings"][0].get<std::string>().find("bin.dat: line 3 matched"), std::string::npos);

  const std::string long_line = std::string(3'000'000, 'x') + "needle_7";
  write_text(dir / "long.txt", long_line + "\nneedle_8\n" + long_line);
  Json long_result = grep("@session/long.txt", "needle_[0-9]", {{"context_before", 1}, {"context_after", 0}});
  ASSERT_EQ(long_result["total_matches"], 3);
  EXPECT_EQ(long_result["matches"][0]["content"], long_line.substr(long_line.size() - grep_line_shown_bytes));
  EXPECT_EQ(long_result["matches"][1]["line"], 2);
  EXPECT_EQ(long_result["matches"][1]["before"][0]["line_bytes"], long_line.size());
  EXPECT_EQ(long_result["matches"][2]["line"], 3);
}

TEST_F(GrepBuffers, EachLineShownIsCutAroundItsMatch) {
  constexpr std::size_t bound = grep_line_shown_bytes;
  const std::string x(10'000, 'x');
  const std::string euros = test::repeat("\u20ac", 5'000);  // three bytes a character
  struct Case {
    const char* name;
    std::string line;
    std::string content;                // what the record shows of the line
    std::optional<std::size_t> start;  // content_start_byte
  };
  const Case cases[] = {
      {"a short line is whole", "a hit", "a hit", std::nullopt},
      {"a match at the start keeps the head", "hit" + x, ("hit" + x).substr(0, bound), std::nullopt},
      {"a match in the middle keeps what leads to it", x + "hit" + x, (x + "hit" + x).substr(10'000 - bound / 4, bound),
       10'000 - bound / 4},
      {"a match near the end keeps the tail", x + "hit", (x + "hit").substr(10'003 - bound), 10'003 - bound},
      // The 2,047th two-byte character would end one byte past the bound: it is left out whole.
      {"a character at the end of the cut is left out", "hit" + test::repeat("\u00e9", 3'000),
       "hit" + test::repeat("\u00e9", 2'046), std::nullopt},
      // A quarter of the bound before the match starts inside a character: from the next one.
      {"a character at the start of the cut is left out", euros + "hit" + euros,
       (euros + "hit" + euros).substr(15'000 - 1'023, 4'095), 15'000 - 1'023},
  };
  for (const Case& c : cases) {
    write_text(dir / "cut.txt", "before\n" + c.line + "\nafter\n");
    Json match = grep("@session/cut.txt", "hit", {{"context_before", 1}, {"context_after", 1}})["matches"][0];
    const std::string content = match["content"];
    EXPECT_EQ(content, c.content) << c.name;
    EXPECT_TRUE(infra::is_valid_utf8(content)) << c.name;
    EXPECT_EQ(match.contains("content_cut"), c.content.size() < c.line.size()) << c.name;
    EXPECT_EQ(match.value("line_bytes", c.line.size()), c.line.size()) << c.name;
    EXPECT_EQ(match.contains("content_start_byte"), c.start.has_value()) << c.name;
    EXPECT_EQ(match.value("content_start_byte", std::size_t{0}), c.start.value_or(0)) << c.name;
    EXPECT_EQ(match["before"], (Json{line(1, "before")})) << c.name;
  }

  // Context lines are cut from their start, with their own length.
  const std::string long_context = test::repeat("\u00e9", 3'000) + "\r";
  write_text(dir / "context.txt", long_context + "\nhit\n" + long_context + "\n");
  Json match = grep("@session/context.txt", "hit", {{"context_before", 1}, {"context_after", 1}})["matches"][0];
  const Json cut = {{"line", 1},
                    {"content", test::repeat("\u00e9", bound / 2)},
                    {"content_cut", true},
                    {"line_bytes", 6'000}};
  EXPECT_EQ(match["before"], (Json{cut}));
  Json after = cut;
  after["line"] = 3;
  EXPECT_EQ(match["after"], (Json{after}));
  EXPECT_EQ(match["content"], "hit");
  EXPECT_FALSE(match.contains("content_cut"));
}

TEST_F(GrepBuffers, TheRecordsStopAtTheReadWindowWhileTheCountsStayExact) {
  // 1,000 matching lines of 20,000 bytes, each shown with three lines before it.
  std::string text;
  for (int i = 0; i < 1'000; ++i) text += fmt::format("hit {:05} ", i) + std::string(20'000 - 10, 'x') + "\n";
  write_text(dir / "wide.log", text);
  const Json extra = {{"context_before", 3}, {"context_after", 0}, {"max_matches", 1'000}};
  Json first = grep("@session/wide.log", "hit", extra);
  const std::uint64_t returned = first["returned_count"];
  EXPECT_GT(returned, 100u);
  EXPECT_LT(returned, 1'000u);
  EXPECT_EQ(first["matches"].size(), returned);
  EXPECT_LE(first["matches"].dump().size(), files_read_window_bytes);
  EXPECT_EQ(first["total_matches"], 1'000);
  EXPECT_EQ(first["truncated"], true);
  EXPECT_EQ(first["remaining_matches"], 1'000 - returned);
  EXPECT_EQ(first["next_match_offset"], returned);
  const Json next = first["next_read_request"]["input"];
  ASSERT_EQ(next["offset"], returned);
  EXPECT_EQ(next["max_matches"], 1'000);

  // The next request goes on from the first record left out.
  Json rest = call_files(next);
  EXPECT_EQ(rest["total_matches"], 1'000);
  EXPECT_EQ(rest["matches"][0]["line"], returned + 1);
  EXPECT_EQ(rest["matches"][0]["before"].size(), 3u);

  // A first record whose context alone passes the window keeps the lines nearest its match.
  write_text(dir / "blank.txt", std::string(200'000, '\n') + "hit\n");
  Json alone = grep("@session/blank.txt", "hit", {{"context_before", 1'000'000}});
  ASSERT_EQ(alone["matches"].size(), 1u);
  const Json& record = alone["matches"][0];
  EXPECT_EQ(record["context_cut"], true);
  ASSERT_GT(record["before"].size(), 0u);
  EXPECT_LT(record["before"].size(), 200'000u);
  EXPECT_EQ(record["before"].back(), line(200'000, ""));
  EXPECT_LE(alone["matches"].dump().size(), files_read_window_bytes);
  EXPECT_EQ(alone["truncated"], false);
}

TEST_F(GrepBuffers, ManyFilesPageInFileOrderWithTheirWarnings) {
  // 40 files of three matches each; file 17's second match is not UTF-8, so it counts one.
  for (int f = 0; f < 40; ++f) {
    std::string text = "hit a\nmiss\nhit b\nhit c\n";
    if (f == 17) text = "hit a\nmiss\nhit \xe9\nhit c\n";
    write_text(dir / "many" / fmt::format("d{}", f % 3) / fmt::format("f{:02}.txt", f), text);
  }
  auto file_of = [&](const Json& match) { return fs::path(match["file"].get<std::string>()).filename().string(); };
  Json all = grep("@session/many", "hit", {{"recursive", true}, {"max_matches", 500}, {"context_before", 0},
                                            {"context_after", 1}});
  EXPECT_EQ(all["total_matches"], 118);
  ASSERT_EQ(all["matches"].size(), 118);
  ASSERT_EQ(all["warnings"].size(), 1);
  EXPECT_NE(all["warnings"][0].get<std::string>().find("f17.txt: line 3"), std::string::npos);
  // Paths sort folder by folder: d0 holds f00, f03, ..., f39; then d1; then d2.
  EXPECT_EQ(file_of(all["matches"][0]), "f00.txt");
  EXPECT_EQ(file_of(all["matches"][3]), "f03.txt");
  EXPECT_EQ(file_of(all["matches"][117]), "f38.txt");
  EXPECT_EQ(all["matches"][1]["after"], (Json{line(4, "hit c")}));

  for (std::uint64_t offset : {0, 37, 41, 100, 117, 118, 500}) {
    Json page = grep("@session/many", "hit", {{"recursive", true}, {"max_matches", 5}, {"offset", offset},
                                               {"context_before", 0}, {"context_after", 1}});
    EXPECT_EQ(page["total_matches"], 118) << offset;
    EXPECT_EQ(page["warnings"], all["warnings"]) << offset;
    Json expected = Json::array();
    for (std::uint64_t i = offset; i < std::min<std::uint64_t>(offset + 5, 118); ++i) expected.push_back(all["matches"][i]);
    EXPECT_EQ(page["matches"], expected) << offset;
  }
}

}  // namespace
}  // namespace ostrel::tools
