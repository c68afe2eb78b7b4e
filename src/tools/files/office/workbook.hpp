#pragma once
// A workbook opened by one of the spreadsheet readers: its sheet names in
// workbook order and, for each sheet, its used range (the rectangle from the
// first to the last row and column holding a value) or the reason it could not
// be read. Formats: legacy Excel (xls), Office Open XML (xlsx, xlsm), Excel
// Binary Workbook (xlsb) and OpenDocument (ods).
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/files/office/spreadsheet_cell.hpp"

namespace ostrel::tools {

// A cell placed by 0-based row and column. `formula` (without its "=") is
// kept only where the file holds a formula and no value computed for it, as
// files written by libraries that cannot compute formulas do; only the xlsx
// reader knows it.
struct PlacedCell {
  std::size_t row = 0;
  std::size_t column = 0;
  SpreadsheetCell cell;
  std::string formula = {};
};

// A merged area of a sheet, 0-based and inclusive, in the sheet's own places.
struct MergedArea {
  std::size_t first_row = 0;
  std::size_t first_column = 0;
  std::size_t last_row = 0;
  std::size_t last_column = 0;
};

// A used range: `height` rows of `width` columns (both 0 when the sheet holds
// no value) from the sheet's place (`top`, `left`), and its non-empty cells,
// placed relative to that corner, in row then column order. Kept sparse, so a
// far-away cell costs nothing. `merges` are the sheet's merged areas where its
// reader knows them (xlsx), in the sheet's own places.
struct SheetRange {
  std::size_t height = 0;
  std::size_t width = 0;
  std::vector<PlacedCell> cells;
  std::size_t top = 0;
  std::size_t left = 0;
  std::vector<MergedArea> merges;
};

struct WorkbookSheet {
  std::string name;
  std::expected<SheetRange, std::string> range;
};

struct Workbook {
  std::vector<WorkbookSheet> sheets;
};

// The format comes from the extension (compared exactly): "xls"/"xla" legacy,
// "xlsx"/"xlsm"/"xlam" Office Open XML, "xlsb" binary, "ods" OpenDocument;
// any other extension is tried in that order and the first format that opens
// wins, else "Cannot detect file format".
std::expected<Workbook, std::string> open_workbook(const std::filesystem::path& path);

// The per-format readers behind `open_workbook`.
std::expected<Workbook, std::string> open_xls_workbook(const std::filesystem::path& path);
std::expected<Workbook, std::string> open_xlsx_workbook(const std::filesystem::path& path);
std::expected<Workbook, std::string> open_xlsb_workbook(const std::filesystem::path& path);
std::expected<Workbook, std::string> open_ods_workbook(const std::filesystem::path& path);

// The used range of cells placed anywhere in a sheet; empty cells without a
// formula are dropped and do not widen the range; of two cells in one place
// the later one counts.
SheetRange used_range_of(std::vector<PlacedCell> cells);

}  // namespace ostrel::tools
