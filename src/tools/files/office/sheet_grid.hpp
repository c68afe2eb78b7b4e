#pragma once
// One sheet of a workbook or csv file laid out for the preview page's
// read-only grid: the used range (else A1) widened over its merged areas, cut
// to a window of at most 10,000 rows, 200 columns and 200,000 non-empty cells,
// each cell's text, and the merged areas that start inside the window, clipped
// to it. The page draws the answer; it parses nothing.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "infra/text/json.hpp"
#include "tools/files/office/workbook.hpp"

namespace ostrel::tools {

struct SheetGridLimits {
  std::size_t rows = 10'000;
  std::size_t columns = 200;
  std::size_t cells = 200'000;
};

struct SheetGridCell {
  std::size_t row = 0;  // relative to the window's corner
  std::size_t column = 0;
  std::string text;
  std::optional<std::pair<std::size_t, std::size_t>> merge;  // extra rows, extra columns
};

struct SheetGrid {
  std::string name;
  std::vector<std::string> merges;  // in A1 notation, relative to the window
  std::size_t rows = 1;
  std::size_t columns = 1;
  std::vector<SheetGridCell> cells;  // row then column order
};

struct SheetGridAnswer {
  std::vector<std::string> sheets;  // every sheet's name, in workbook order
  std::size_t index = 0;
  SheetGrid sheet;
};

inline constexpr std::string_view kSheetIndexOutOfRange = "Sheet index out of range";

// Sheet number `sheet` (0-based) of the file: "csv" (any case) through the csv
// reader below, anything else through `open_workbook`; the readers' failure
// texts are passed on unchanged.
std::expected<SheetGridAnswer, std::string> read_sheet_grid(const std::filesystem::path& path, std::string_view format,
                                                            std::size_t sheet, const SheetGridLimits& limits = {});

// The window of one read sheet.
SheetGrid sheet_grid_of(std::string name, const SheetRange& range, const SheetGridLimits& limits = {});

// RFC 4180 records of a text (decoded as UTF-8 with replacement first): fields
// split at commas, quoted fields holding commas, doubled quotes and line
// breaks, records ended by CRLF or LF; a last empty line adds no record.
std::vector<std::vector<std::string>> read_csv_records(std::string_view bytes);

// A cell's text in the grid: `cell_to_string`, and dates and times as ISO 8601
// ("2026-03-04", with " 10:30:00" when the value has a time of day). A cell
// whose file holds a formula but no value computed for it shows the formula
// ("=SUM(B2:B4)").
std::string sheet_cell_text(const SpreadsheetCell& cell);

// "A1", "AB12" for 0-based places.
std::string a1_reference(std::size_t row, std::size_t column);

// {"sheets", "index", "sheet": {"name", "merges", "rows": {"len", "<row>": {"cells": {"<col>": {"text"[, "merge"]}}}},
//  "cols": {"len"}}}, rows and cells in ascending order.
infra::OrderedJson sheet_grid_to_json(const SheetGridAnswer& answer);

}  // namespace ostrel::tools
