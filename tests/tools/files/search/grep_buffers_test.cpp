// grep through the files tool on texts whose shape the whole-buffer scan must
// not change: matches at the very start and end of a file, CRLF line ends, no
// final line feed, binary bytes, very long lines, and many files searched on
// several threads while records, counts and warnings keep file order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/core.h>

#include "tools/files/files_tool_fixture.hpp"
#include "tools/files/tool_fs.hpp"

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
  EXPECT_EQ(long_result["matches"][0]["content"].get<std::string>().size(), long_line.size());
  EXPECT_EQ(long_result["matches"][1]["line"], 2);
  EXPECT_EQ(long_result["matches"][1]["before"][0]["content"].get<std::string>().size(), long_line.size());
  EXPECT_EQ(long_result["matches"][2]["line"], 3);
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
