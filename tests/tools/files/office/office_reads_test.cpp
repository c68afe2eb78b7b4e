// Spreadsheets and Word documents read through the files tool's cat, and
// packages that expand into gigabytes read within a bounded memory.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "tools/files/files_tool_fixture.hpp"
#include "tools/files/office/office_fixtures.hpp"
#include "tools/files/office/office_package.hpp"
#include "tools/files/tool_fs.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

class OfficeReads : public test_support::FilesToolFixture {
 protected:
  OfficeReads() {
    std::vector<std::vector<std::string>> rows{{"id", "id", "city"}};
    for (int i = 1; i <= 1200; ++i) rows.push_back({"x", std::to_string(i), "Oslo"});
    test::write_xlsx(dir / "big.xlsx", {test::text_sheet("Rows", rows), test::text_sheet("Notes", {{"note"}})});
    test::write_docx(dir / "memo.docx", "<w:p><w:r><w:t>Hello</w:t></w:r></w:p>");
  }
};

TEST_F(OfficeReads, CatReadsASpreadsheetWindowCappedAt500RowsAndOffersTheNextWindow) {
  auto result = tool_fs(session, Json{{"action", "cat"}, {"path_ref", "@session/big.xlsx"}, {"lines", 900},
                                      {"offset", 100}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["row_limit"], 500);
  EXPECT_EQ((*result)["row_offset"], 100);
  EXPECT_EQ((*result)["returned_rows"], 500);
  EXPECT_EQ((*result)["total_rows"], 1200);
  EXPECT_EQ((*result)["has_more"], true);
  EXPECT_EQ((*result)["sheets"], Json::array({"Rows", "Notes"}));
  EXPECT_EQ((*result)["tables"][0]["data"][0], Json::parse(R"({"city":"Oslo","id":"101"})"));
  EXPECT_EQ((*result)["next_read_request"]["input"],
            Json::parse(R"({"action":"cat","path_ref":"@session/big.xlsx","offset":600,"lines":500})"));

  auto last = tool_fs(session, Json{{"action", "cat"}, {"path_ref", "@session/big.xlsx"}, {"offset", 1100}});
  ASSERT_TRUE(last) << last.error();
  EXPECT_EQ((*last)["returned_rows"], 100);
  EXPECT_EQ((*last)["is_complete"], true);
}

TEST_F(OfficeReads, CatReadsTheTextOfAWordDocument) {
  auto result = tool_fs(session, Json{{"action", "cat"}, {"path_ref", "@session/memo.docx"}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_NE((*result)["content"].get<std::string>().find("Hello"), std::string::npos) << result->dump();
  EXPECT_EQ((*result)["path"], (dir / "memo.docx").string());
}

// The fixtures are made here, small on disk: parts that expand to 512 MiB
// and (its header lying about it) 64 MiB, and one of 8 MiB whose ratio alone
// gives it away. The
// read fails with the "too large" text, and the process's own peak stays
// under 256 MiB over the reads.
TEST_F(OfficeReads, AZipBombIsRefusedAsTooLargeWithinABoundedMemory) {
  test::write_docx_bomb(dir / "bomb.docx", 512ull << 20);
  test::write_docx_bomb(dir / "liar.docx", 64ull << 20, false);
  test::write_docx_bomb(dir / "dense.docx", 8ull << 20);
  struct Case {
    std::string name;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{{"bomb.docx", office_part_too_large_by_size("word/document.xml")},
                                         {"liar.docx", office_part_too_large_by_ratio("word/document.xml")},
                                         {"dense.docx", office_part_too_large_by_ratio("word/document.xml")}}) {
    auto result = tool_fs(session, Json{{"action", "cat"}, {"path_ref", "@session/" + c.name}});
    ASSERT_FALSE(result) << c.name;
    EXPECT_NE(result.error().find(c.error), std::string::npos) << c.name << ": " << result.error();
  }
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitized tree runs a whole program in one process and keeps freed
  // memory in quarantine, so the peak says nothing about these reads there.
  rusage usage{};
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 256L * 1024) << "peak resident kilobytes";
#endif
}

}  // namespace
}  // namespace ostrel::tools
