/*
 * Builds small workbooks in a temporary folder, reads them back through read_excel_window and
 * checks the JSON it returns: the text preview, the sheet names, the per-sheet tables and the
 * paging fields. The fixture writers turn cell lists into zipped XML parts, so the reader under
 * test works on real files on disk. Tests that expect success go through the fixture's read
 * helper. Those that expect an error call read_excel_window directly, because the helper records a
 * failure when there is no value.
 */
#include "tools/files/office/excel_window.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"
#include "tools/files/office/office_fixtures.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using test::text_sheet;
using test::XlsxCell;
using test::XlsxSheet;

class ExcelWindowTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so each test gets its own folder and
  // TearDown removes it with the files inside.
  fs::path dir = test::make_temp_dir("excel-window-");
  void TearDown() override { fs::remove_all(dir); }

  // Uses EXPECT rather than ASSERT because ASSERT can't be used in a function that returns a
  // value. On an error the failure is recorded and a default Json is returned, so the test body
  // goes on running.
  Json read(const fs::path& path, std::uint64_t offset = 0, std::uint64_t limit = 500) {
    auto result = read_excel_window(path, offset, limit);
    EXPECT_TRUE(result.has_value()) << result.error();
    return result.value_or(Json());
  }
};

TEST_F(ExcelWindowTest, OneSheetGivesRowsKeyedByHeaderAndTheNineLinePreview) {
  fs::path path = dir / "q1.xlsx";
  test::write_xlsx(path, {text_sheet("Q1", {{"Name", "Age"}, {"Ann", "31"}, {"Bob", "42"}})});
  Json result = read(path);
  // The preview lists columns in key order, so Age comes before Name although the sheet has them
  // the other way round. The header row is not counted in "2 of 2 rows".
  EXPECT_EQ(result["content"],
            "Excel file with 1 sheet(s): Q1\n\n\n## Sheet: Q1 (2 of 2 rows)\n\n| Age | Name |\n| --- | --- |\n"
            "| 31 | Ann |\n| 42 | Bob |");
  // Counts the blank lines too: the title, two blanks, the sheet heading, a blank, the header, the
  // divider and two data rows make 9. The last line counts although no newline ends it.
  EXPECT_EQ(result["lines"], 9);
  EXPECT_EQ(result["start_line"], 1);
  EXPECT_EQ(result["end_line"], 9);
  EXPECT_EQ(result["total_lines"], 9);
  EXPECT_EQ(result["file_type"], "excel");
  EXPECT_EQ(result["content_kind"], "excel");
  EXPECT_EQ(result["file_path"], path.string());
  EXPECT_EQ(result["sheets"], Json::array({"Q1"}));
  const Json& table = result["tables"][0];
  EXPECT_EQ(table["data"], Json::parse(R"([{"Age":"31","Name":"Ann"},{"Age":"42","Name":"Bob"}])"));
  // Row numbers start at 1 at the first row below the header, and end_row is inclusive.
  EXPECT_EQ(table["start_row"], 1);
  EXPECT_EQ(table["end_row"], 2);
  EXPECT_EQ(result["is_complete"], true);
  EXPECT_EQ(result["has_more"], false);
}

TEST_F(ExcelWindowTest, UnreadableSheetStaysListedButGetsNoTable) {
  fs::path path = dir / "three.xlsx";
  // The third value sets missing_part: write_xlsx names the sheet in the workbook and its
  // relationships but writes no worksheet part for it.
  XlsxSheet broken{"Broken", {}, true};
  test::write_xlsx(path, {text_sheet("Header only", {{"A", "B"}}), broken, XlsxSheet{"Empty", {}}});
  Json result = read(path);
  EXPECT_EQ(result["sheets"], Json::array({"Header only", "Broken", "Empty"}));
  // Three sheets but two tables, so an index into "tables" can't be used as an index into "sheets"
  // once a sheet has failed to load.
  ASSERT_EQ(result["tables"].size(), 2u);
  // A sheet with only a header and a sheet with no cells at all give the same fields; a start_row
  // of 0 means that no row was returned.
  for (const Json& table : result["tables"]) {
    EXPECT_EQ(table["total_rows"], 0);
    EXPECT_EQ(table["start_row"], 0);
    EXPECT_EQ(table["end_row"], 0);
    EXPECT_EQ(table["has_more"], false);
    EXPECT_EQ(table["data"], Json::array());
  }
  EXPECT_EQ(result["content"],
            "Excel file with 3 sheet(s): Header only, Broken, Empty\n\n\n## Sheet: Header only (0 of 0 rows)\n\n\n"
            "## Sheet: Empty (0 of 0 rows)\n");
}

struct WindowCase {
  std::size_t data_rows;
  std::uint64_t offset;
  std::uint64_t limit;
  std::uint64_t returned, start_row, end_row, remaining;
  bool has_more;
};

TEST_F(ExcelWindowTest, WindowFieldsFollowOffsetAndLimit) {
  fs::path big = dir / "big.xlsx", small = dir / "small.xlsx";
  auto sheet_of = [](std::size_t rows) {
    std::vector<std::vector<std::string>> cells{{"n"}};
    // Each cell holds its own data row number as text, which lets the checks below tell from a
    // value which row was returned.
    for (std::size_t i = 1; i <= rows; ++i) cells.push_back({std::to_string(i)});
    return text_sheet("S", cells);
  };
  test::write_xlsx(big, {sheet_of(1200)});
  test::write_xlsx(small, {sheet_of(50)});
  // The second case asks for 500 rows from 1190 and gets the last 10, rows 1191 to 1200. The third
  // starts past the end of 50 rows: nothing is returned and start_row is 0, but end_row is 50, the
  // total, and not the offset.
  const WindowCase cases[] = {
      {1200, 0, 500, 500, 1, 500, 700, true},
      {1200, 1190, 500, 10, 1191, 1200, 0, false},
      {50, 1000, 500, 0, 0, 50, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.data_rows << " rows from " << c.offset);
    // Any row count other than 1200 reads the 50-row book, so a case with a new count also needs
    // its own file here.
    Json result = read(c.data_rows == 1200 ? big : small, c.offset, c.limit);
    const Json& table = result["tables"][0];
    EXPECT_EQ(table["returned_rows"], c.returned);
    EXPECT_EQ(table["rows"], c.returned);
    EXPECT_EQ(table["total_rows"], c.data_rows);
    EXPECT_EQ(table["start_row"], c.start_row);
    EXPECT_EQ(table["end_row"], c.end_row);
    EXPECT_EQ(table["remaining_rows"], c.remaining);
    EXPECT_EQ(table["has_more"], c.has_more);
    EXPECT_EQ(result["has_more"], c.has_more);
    EXPECT_EQ(result["is_complete"], !c.has_more);
    EXPECT_EQ(result["row_offset"], c.offset);
    EXPECT_EQ(result["row_limit"], c.limit);
    // The case past the end has no data rows, so there is no first row to look at. Elsewhere
    // offset 1190 must begin with the row holding "1191".
    if (c.returned > 0) {
      EXPECT_EQ(table["data"][0]["n"], std::to_string(c.offset + 1));
    }
  }
  // The preview never shows more than 10 rows, and says more rows are there.
  std::string content = read(big)["content"];
  EXPECT_NE(content.find("## Sheet: S (500 of 1200 rows, more available)\n"), std::string::npos);
  EXPECT_NE(content.find("| 10 |"), std::string::npos);
  EXPECT_EQ(content.find("| 11 |"), std::string::npos);
}

TEST_F(ExcelWindowTest, CellKindsDuplicateAndEmptyHeaders) {
  fs::path path = dir / "kinds.xlsx";
  // Cells of type "s" hold an index into the shared strings passed below, so A1 and B1 both read
  // "Name". Column D has no header cell but has a value in row 2, which keeps the column in the
  // table.
  XlsxSheet sheet{"Data",
                  {{"A1", "s", "0"},
                   {"B1", "s", "0"},
                   {"C1", "s", "1"},
                   {"E1", "s", "2"},
                   {"A2", "inlineStr", "first"},
                   {"B2", "inlineStr", "second"},
                   {"C2", "", "45000", 1},
                   {"D2", "e", "#DIV/0!"},
                   {"E2", "", "3.0"},
                   {"C3", "b", "1"},
                   {"E3", "", "0.25"}}};
  test::write_xlsx(path, {sheet}, {"Name", "When", "Value"});
  // Copied by value, since read returns a temporary and a reference into it would be left
  // dangling.
  Json data = read(path)["tables"][0]["data"];
  // Name twice: the later column wins; D1 is empty, so D is keyed "".
  EXPECT_EQ(data[0], Json::parse(R"({"":"","Name":"second","Value":"3","When":""})"));
  EXPECT_EQ(data[1], Json::parse(R"({"":"","Name":"","Value":"0.25","When":"true"})"));
}

TEST_F(ExcelWindowTest, FormatIsDetectedForOtherExtensions) {
  fs::path upper = dir / "REPORT.XLSX";
  test::write_xlsx(upper, {text_sheet("S", {{"h"}, {"v"}})});
  EXPECT_EQ(read(upper)["tables"][0]["data"][0]["h"], "v");

  fs::path csv = dir / "plain.csv";
  test::write_text(csv, "a,b\n1,2\n");
  EXPECT_EQ(read_excel_window(csv, 0, 500).error(), "Cannot detect file format");
}

TEST_F(ExcelWindowTest, UnreadableWorkbooksFailWithTheReadersText) {
  fs::path xls = dir / "fake.xls";
  test::write_text(xls, "not a compound document");
  auto legacy = read_excel_window(xls, 0, 500);
  // Stops the test here if a value came back, because error() may only be called on a result
  // without one.
  ASSERT_FALSE(legacy.has_value());
  EXPECT_NE(legacy.error().find("legacy Excel"), std::string::npos) << legacy.error();

  fs::path xlsb = dir / "book.xlsb";
  test::write_package(xlsb, {{"xl/workbook.bin", "\x83\x01"}});
  auto binary = read_excel_window(xlsb, 0, 500);
  ASSERT_FALSE(binary.has_value());
  EXPECT_NE(binary.error().find("xlsb"), std::string::npos) << binary.error();

  auto missing = read_excel_window(dir / "missing.xlsx", 0, 500);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST_F(ExcelWindowTest, OpenDocumentSpreadsheetsExpandRepeatsAndHideDates) {
  fs::path path = dir / "book.ods";
  // The repeated Score header covers columns C and D, so the later value "true" replaces 7. The
  // Kim row stands for two rows. The last row element stands for over a billion empty cells, which
  // must not add to total_rows.
  std::string content =
      R"(<office:document-content xmlns:office="o" xmlns:table="t" xmlns:text="x"><office:body><office:spreadsheet>)"
      R"(<table:table table:name="People">)"
      R"(<table:table-row><table:table-cell office:value-type="string"><text:p>Name</text:p></table:table-cell>)"
      R"(<table:table-cell office:value-type="string"><text:p>Born</text:p></table:table-cell>)"
      R"(<table:table-cell table:number-columns-repeated="2" office:value-type="string"><text:p>Score</text:p></table:table-cell></table:table-row>)"
      R"(<table:table-row table:number-rows-repeated="2"><table:table-cell office:value-type="string"><text:p>Kim</text:p></table:table-cell>)"
      R"(<table:table-cell office:value-type="date" office:date-value="1990-01-02"/>)"
      R"(<table:table-cell office:value-type="float" office:value="7"/><table:table-cell office:value-type="boolean" office:boolean-value="true"/></table:table-row>)"
      R"(<table:table-row table:number-rows-repeated="1048570"><table:table-cell table:number-columns-repeated="1024"/></table:table-row>)"
      R"(</table:table><table:table table:name="Blank"/></office:spreadsheet></office:body></office:document-content>)";
  test::write_package(path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
  Json result = read(path);
  EXPECT_EQ(result["sheets"], Json::array({"People", "Blank"}));
  const Json& table = result["tables"][0];
  EXPECT_EQ(table["total_rows"], 2);
  EXPECT_EQ(table["data"][1], Json::parse(R"({"Born":"","Name":"Kim","Score":"true"})"));
}

}  // namespace
}  // namespace ostrel::tools
