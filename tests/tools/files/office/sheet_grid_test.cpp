// The preview grid of one sheet: the window's limits, merged areas clipped to
// it, the cell cap, dates, ods and csv sheets, and the index check.
#include "tools/files/office/sheet_grid.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/files/office/office_fixtures.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using Extra = std::pair<std::size_t, std::size_t>;

class SheetGridTest : public ::testing::Test {
 protected:
  fs::path dir = test::make_temp_dir("sheet-grid-");
  void TearDown() override { fs::remove_all(dir); }

  // The format is passed by the caller and not taken from the path here. On an error the failure
  // is recorded and an empty answer returned, so tests of failing reads call read_sheet_grid
  // directly.
  SheetGridAnswer read(const fs::path& path, std::string_view format, std::size_t sheet = 0,
                       const SheetGridLimits& limits = {}) {
    auto answer = read_sheet_grid(path, format, sheet, limits);
    EXPECT_TRUE(answer.has_value()) << answer.error();
    return answer.value_or(SheetGridAnswer{});
  }
};

// Row and column count from 0 at the grid's own top left corner. A null result means that the grid
// holds no such cell, which is different from a cell with empty text. The pointer leads into
// grid.cells, so it is valid only while that grid lives unchanged.
const SheetGridCell* cell_at(const SheetGrid& grid, std::size_t row, std::size_t column) {
  for (const auto& cell : grid.cells) {
    if (cell.row == row && cell.column == column) return &cell;
  }
  return nullptr;
}

// A1:ZZ20000 with a merge inside, one crossing the window's last row and one
// starting below it.
void write_wide_book(const fs::path& path) {
  // The two far corners set the used range: 20,000 rows and, as ZZ is column 702, 702 columns.
  test::XlsxSheet sheet{"Wide", {{"A1", "inlineStr", "corner"}, {"B2", "inlineStr", "merged"}, {"ZZ20000", "", "9"}}};
  sheet.merges = {"B2:D5", "Y9999:AB10005", "A10001:B10002"};
  test::write_xlsx(path, {sheet, test::text_sheet("Second", {{"x"}})});
}

TEST_F(SheetGridTest, AWideSheetIsCutToTheWindowWithItsMergesClipped) {
  write_wide_book(dir / "wide.xlsx");
  auto answer = read(dir / "wide.xlsx", "xlsx");
  EXPECT_EQ(answer.sheets, (std::vector<std::string>{"Wide", "Second"}));
  // The default limits cut the range to 10,000 rows and 200 columns.
  EXPECT_EQ(answer.sheet.rows, 10'000u);
  EXPECT_EQ(answer.sheet.columns, 200u);
  // The second area loses its rows below 10000, and the third, which starts at row 10001, is
  // dropped.
  EXPECT_EQ(answer.sheet.merges, (std::vector<std::string>{"B2:D5", "Y9999:AB10000"}));
  ASSERT_NE(cell_at(answer.sheet, 1, 1), nullptr);
  EXPECT_EQ(cell_at(answer.sheet, 1, 1)->text, "merged");
  // The pair holds the extra rows and columns beyond the first cell: B2:D5 reaches 3 rows further
  // down and 2 columns further right.
  EXPECT_EQ(cell_at(answer.sheet, 1, 1)->merge, Extra(3, 2));
  // Y9999 counted from 0. The file has no cell there, but the merge needs one to carry its span:
  // after clipping, 1 extra row (10000) and 3 extra columns (Z, AA, AB).
  const SheetGridCell* clipped = cell_at(answer.sheet, 9998, 24);
  ASSERT_NE(clipped, nullptr) << "an empty first cell of a merge is made";
  EXPECT_EQ(clipped->text, "");
  EXPECT_EQ(clipped->merge, Extra(1, 3));
  EXPECT_EQ(cell_at(answer.sheet, 10'000, 0), nullptr);
  EXPECT_EQ(answer.sheet.cells.size(), 3u) << "the far corner lies outside the window";

  auto json = sheet_grid_to_json(answer);
  EXPECT_EQ(json["sheet"]["rows"]["len"], 10'000);
  EXPECT_EQ(json["sheet"]["cols"]["len"], 200);
  // Rows and cells are keyed by their index from 0, written as text, so B2 is found under "1" and
  // "1".
  EXPECT_EQ(json["sheet"]["rows"]["1"].dump(), R"({"cells":{"1":{"text":"merged","merge":[3,2]}}})");
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // The keys keep the order in which they were added; sorted by name, "index" would come first.
  EXPECT_EQ(keys, (std::vector<std::string>{"sheets", "index", "sheet"}));
}

TEST_F(SheetGridTest, TheWindowStartsAtTheUsedRangeAndWidensOverMerges) {
  test::XlsxSheet offset{"Offset", {{"C3", "inlineStr", "first"}, {"D4", "", "2"}}};
  // The cells alone span C3:D4. The merge starts at B2 and widens the window to B2:D4, which is 3
  // by 3. Positions are then counted from B2, so the merge becomes A1:B2 and C3 lands at row 1,
  // column 1.
  offset.merges = {"B2:C3"};
  test::write_xlsx(dir / "offset.xlsx", {offset, {"Empty", {}}});
  auto answer = read(dir / "offset.xlsx", "xlsx");
  EXPECT_EQ(answer.sheet.rows, 3u);
  EXPECT_EQ(answer.sheet.columns, 3u);
  EXPECT_EQ(answer.sheet.merges, (std::vector<std::string>{"A1:B2"}));
  EXPECT_EQ(cell_at(answer.sheet, 1, 1)->text, "first");
  EXPECT_EQ(cell_at(answer.sheet, 2, 2)->text, "2");

  auto empty = read(dir / "offset.xlsx", "xlsx", 1);
  EXPECT_EQ(empty.index, 1u);
  // An empty sheet still measures 1 by 1, though it has no cells.
  EXPECT_EQ(empty.sheet.rows, 1u);
  EXPECT_EQ(empty.sheet.columns, 1u);
  EXPECT_TRUE(empty.sheet.cells.empty());
  EXPECT_EQ(sheet_grid_to_json(empty)["sheet"].dump(), R"({"name":"Empty","merges":[],"rows":{"len":1},"cols":{"len":1}})");

  auto beyond = read_sheet_grid(dir / "offset.xlsx", "xlsx", 5);
  ASSERT_FALSE(beyond.has_value());
  EXPECT_EQ(beyond.error(), "Sheet index out of range");
}

TEST_F(SheetGridTest, TheCellCapStopsAtItsLimitAndDatesShowAsIsoText) {
  test::XlsxSheet many{"Many", {}};
  // Cells are added row by row because write_xlsx starts a new row element whenever the row number
  // changes. These loops make 110 cells, so a cap of 100 ends after the tenth row, whose index is
  // 9.
  for (int row = 1; row <= 11; ++row) {
    for (char column = 'A'; column <= 'J'; ++column) many.cells.push_back({fmt::format("{}{}", column, row), "", "1"});
  }
  // Style 1 marks both as dates. The whole number shows as a date only, while the fraction .4375
  // of a day is 10.5 hours and adds 10:30:00.
  many.cells.push_back({"K12", "", "46085", 1});
  many.cells.push_back({"L12", "", "46085.4375", 1});
  test::write_xlsx(dir / "many.xlsx", {many});
  auto capped = read(dir / "many.xlsx", "xlsx", 0, SheetGridLimits{.cells = 100});
  EXPECT_EQ(capped.sheet.cells.size(), 100u);
  EXPECT_EQ(capped.sheet.cells.back().row, 9u) << "taken in row order";

  auto all = read(dir / "many.xlsx", "xlsx");
  EXPECT_EQ(cell_at(all.sheet, 11, 10)->text, "2026-03-04");
  EXPECT_EQ(cell_at(all.sheet, 11, 11)->text, "2026-03-04 10:30:00");
}

// A library that cannot compute formulas writes them with an empty value:
// the grid shows the formula there, and the computed value wherever the file
// holds one (an empty text result included).
TEST_F(SheetGridTest, AFormulaCellShowsItsStoredValueElseTheFormula) {
  // B5 and G5 have a formula with an empty value and show the formula after an equals sign. C5
  // shows its stored 120. D5 is typed as text and E5 as an error, so both count as having a value
  // and leave no cell in the grid. G5, the last column used, makes the width 7.
  test::XlsxSheet totals{"Totals",
                         {{"A1", "inlineStr", "Item"}, {"B1", "inlineStr", "Amount"},
                          {"A2", "inlineStr", "Tea"}, {"B2", "", "10"},
                          {"A3", "inlineStr", "Cake"}, {"B3", "", "20"},
                          {"A4", "inlineStr", "Jam"}, {"B4", "", "30"},
                          {"A5", "inlineStr", "Total"}, {"B5", "", "", 0, "SUM(B2:B4)"},
                          {"C5", "", "120", 0, "B5*2"},
                          {"D5", "str", "", 0, "IF(B5>0,\"\",\"none\")"},
                          {"E5", "e", "#DIV/0!", 0, "B5/0"},
                          {"G5", "", "", 0, "MAX(B2:B4)"}}};
  test::write_xlsx(dir / "totals.xlsx", {totals});

  auto answer = read(dir / "totals.xlsx", "xlsx");
  EXPECT_EQ(answer.sheet.columns, 7u) << "a formula cell without a value still widens the range";
  ASSERT_NE(cell_at(answer.sheet, 4, 1), nullptr);
  EXPECT_EQ(cell_at(answer.sheet, 4, 1)->text, "=SUM(B2:B4)");
  EXPECT_EQ(cell_at(answer.sheet, 4, 2)->text, "120");
  EXPECT_EQ(cell_at(answer.sheet, 4, 3), nullptr) << "an empty text result is a value";
  EXPECT_EQ(cell_at(answer.sheet, 4, 4), nullptr) << "so is an error value";
  EXPECT_EQ(cell_at(answer.sheet, 4, 6)->text, "=MAX(B2:B4)");
  EXPECT_EQ(cell_at(answer.sheet, 1, 1)->text, "10");
  EXPECT_EQ(sheet_grid_to_json(answer)["sheet"]["rows"]["4"]["cells"]["1"]["text"], "=SUM(B2:B4)");
}

TEST_F(SheetGridTest, AtMostTwoHundredThousandCellsOfAFullWindow) {
  test::XlsxSheet full{"Full", {}};
  for (int row = 1; row <= 1001; ++row) {
    // a1_reference counts rows from 0, hence row - 1. The loops write 200,200 cells, 200 more than
    // the default cap.
    for (std::size_t column = 0; column < 200; ++column) full.cells.push_back({a1_reference(row - 1, column), "", "7"});
  }
  test::write_xlsx(dir / "full.xlsx", {full});
  auto answer = read(dir / "full.xlsx", "xlsx");
  EXPECT_EQ(answer.sheet.cells.size(), 200'000u);
  // The cap limits the cells listed, not the size of the grid: the last row is still counted
  // although its cells are left out.
  EXPECT_EQ(answer.sheet.rows, 1001u);
}

TEST_F(SheetGridTest, AnOdsBookGivesEverySheetNameAndTheChosenSheetsCells) {
  std::string content =
      R"(<office:document-content xmlns:office="o" xmlns:table="t" xmlns:text="x"><office:body><office:spreadsheet>)"
      R"(<table:table table:name="First"><table:table-row><table:table-cell office:value-type="string"><text:p>one</text:p></table:table-cell></table:table-row></table:table>)"
      R"(<table:table table:name="Second"><table:table-row><table:table-cell office:value-type="date" office:date-value="2026-03-04"/>)"
      R"(<table:table-cell office:value-type="float" office:value="2.5"/></table:table-row></table:table>)"
      R"(</office:spreadsheet></office:body></office:document-content>)";
  test::write_package(dir / "book.ods", {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
  auto answer = read(dir / "book.ods", "ods", 1);
  EXPECT_EQ(answer.sheets, (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(answer.sheet.name, "Second");
  // The grid shows this date as text, whereas the window read by read_excel_window leaves ods
  // dates empty.
  EXPECT_EQ(cell_at(answer.sheet, 0, 0)->text, "2026-03-04");
  EXPECT_EQ(cell_at(answer.sheet, 0, 1)->text, "2.5");
}

TEST_F(SheetGridTest, CsvRecordsFollowTheQuotingRules) {
  struct Case {
    std::string text;
    std::vector<std::vector<std::string>> records;
  };
  // Both line endings close a record, a doubled quote stands for one quote, and a lone comma gives
  // two empty fields. A leading byte order mark is dropped, and the invalid byte \xFF becomes the
  // replacement character U+FFFD. Empty text gives no records. The literal is split before "bom"
  // because b is a hex digit and would be read as part of the escape.
  for (const auto& c : std::vector<Case>{
           {"a,b\r\n1,2\n", {{"a", "b"}, {"1", "2"}}},
           {"\"x, y\",\"say \"\"hi\"\"\"\n", {{"x, y", "say \"hi\""}}},
           {"\"two\nlines\",Zürich\n,\n", {{"two\nlines", "Zürich"}, {"", ""}}},
           {"last,no newline", {{"last", "no newline"}}},
           {"\xEF\xBB\xBF" "bom,\xFF", {{"bom", "\xEF\xBF\xBD"}}},
           {"", {}},
       }) {
    EXPECT_EQ(read_csv_records(c.text), c.records) << c.text;
  }
  test::write_text(dir / "table.csv", "name,note\n\"Lee, A\",\"6\"\" tall\"\n\"multi\nline\",Zürich\n");
  // The format name is accepted in capitals. A csv file has no sheet names, so its one sheet is
  // called Sheet1.
  auto answer = read(dir / "table.csv", "CSV");
  EXPECT_EQ(answer.sheets, (std::vector<std::string>{"Sheet1"}));
  // The file has four lines but three records, since the line break inside quotes belongs to the
  // field.
  EXPECT_EQ(answer.sheet.rows, 3u);
  EXPECT_EQ(answer.sheet.columns, 2u);
  EXPECT_EQ(cell_at(answer.sheet, 1, 0)->text, "Lee, A");
  EXPECT_EQ(cell_at(answer.sheet, 1, 1)->text, "6\" tall");
  EXPECT_EQ(cell_at(answer.sheet, 2, 0)->text, "multi\nline");
  EXPECT_EQ(cell_at(answer.sheet, 2, 1)->text, "Zürich");
}

TEST_F(SheetGridTest, A1ReferencesAndReaderFailures) {
  EXPECT_EQ(a1_reference(0, 0), "A1");
  EXPECT_EQ(a1_reference(9, 25), "Z10");
  // Columns count from 0 and have no zero letter: 25 is Z, 26 starts again at AA, and 701 is ZZ,
  // the last name with two letters.
  EXPECT_EQ(a1_reference(0, 26), "AA1");
  EXPECT_EQ(a1_reference(19'999, 701), "ZZ20000");
  test::write_text(dir / "junk.bin", "not a workbook");
  EXPECT_EQ(read_sheet_grid(dir / "junk.bin", "bin", 0).error(), "Cannot detect file format");
}

}  // namespace
}  // namespace ostrel::tools
