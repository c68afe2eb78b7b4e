/*
 * Reads the same row window from every sheet of a workbook and reports it twice: as JSON tables
 * and as a Markdown preview. read_excel_window opens the workbook, has read_table cut the window
 * from each readable sheet, adds the sheet's counts to the overall totals and appends its preview
 * to the list of text pieces. The pieces are joined at the end, and the line counts describe that
 * joined text, while the row counts describe the sheets.
 */
#include "tools/files/office/excel_window.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "tools/files/read/read_completeness.hpp"
#include "infra/saturating.hpp"
#include "tools/files/read/whole_text_result.hpp"
#include "tools/files/office/workbook.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {
namespace {

constexpr std::size_t preview_rows = 10;

// The texts of one row of the range, full width.
std::vector<std::string> row_texts(const SheetRange& range, std::size_t row) {
  // Cells are stored sparsely, so a column without one stays an empty string.
  std::vector<std::string> texts(range.width);
  // The binary search needs the range's cells sorted by row, and each column must be below the
  // range's width.
  auto first = std::ranges::lower_bound(range.cells, row, {}, &PlacedCell::row);
  for (auto it = first; it != range.cells.end() && it->row == row; ++it) texts[it->column] = cell_to_string(it->cell);
  return texts;
}

infra::Json row_object(const std::vector<std::string>& header, const std::vector<std::string>& cells) {
  infra::Json row = infra::Json::object();
  // A later column with the same header text replaces an earlier one.
  for (std::size_t column = 0; column < cells.size(); ++column) {
    // read_table passes two rows of equal width, so the fallback applies only to a shorter header;
    // column index 3 would become "col_4".
    std::string key = column < header.size() ? header[column] : fmt::format("col_{}", column + 1);
    row[key] = cells[column];
  }
  return row;
}

std::string markdown_line(const std::vector<std::string>& cells) { return fmt::format("| {} |", fmt::join(cells, " | ")); }

void append_markdown_table(const infra::Json& data, std::vector<std::string>& pieces) {
  if (data.empty()) return;
  std::vector<std::string> keys;
  // The first row's keys serve for the whole table, because read_table builds all rows from one
  // header.
  for (const auto& [key, value] : data.front().items()) keys.push_back(key);
  pieces.push_back(markdown_line(keys));
  pieces.push_back(markdown_line(std::vector<std::string>(keys.size(), "---")));
  for (std::size_t i = 0; i < data.size() && i < preview_rows; ++i) {
    std::vector<std::string> cells;
    for (const auto& key : keys) {
      auto found = data[i].find(key);
      cells.push_back(found != data[i].end() && found->is_string() ? found->get<std::string>() : std::string());
    }
    pieces.push_back(markdown_line(cells));
  }
}

struct Totals {
  std::uint64_t returned = 0;
  std::uint64_t total = 0;
  std::uint64_t remaining = 0;
  bool has_more = false;
};

infra::Json read_table(const std::string& name, const SheetRange& range, std::uint64_t row_offset,
                       std::uint64_t row_limit) {
  infra::Json data = infra::Json::array();
  // Row 0 of the range is the header, so a sheet with only a header has 0 data rows.
  std::uint64_t total = range.height > 0 ? range.height - 1 : 0;
  if (range.height > 0) {
    std::vector<std::string> header = row_texts(range, 0);
    // Indexes count data rows from 0, hence the + 1 to step over the header. With 25 data rows,
    // offset 20 and limit 10, indexes 20 to 24 are read and 5 rows returned.
    for (std::uint64_t index = row_offset; index < total && data.size() < row_limit; ++index) {
      data.push_back(row_object(header, row_texts(range, static_cast<std::size_t>(index) + 1)));
    }
  }
  std::uint64_t returned = data.size();
  // Saturates because the caller's offset may be close to the 64-bit maximum, where a wrapped sum
  // would look like a window near the start.
  std::uint64_t end = infra::saturating_add(row_offset, returned);
  infra::Json table = infra::Json::object();
  table["sheet"] = name;
  table["rows"] = returned;
  table["returned_rows"] = returned;
  table["total_rows"] = total;
  table["row_offset"] = row_offset;
  table["row_limit"] = row_limit;
  // Counted from 1, with 0 for an empty window: offset 20 with 5 rows returned gives rows 21 to
  // 25.
  table["start_row"] = returned > 0 ? infra::saturating_add(row_offset, 1) : 0;
  // The cap keeps the subtraction below from going under zero when the offset lies past the end:
  // offset 30 of 25 rows gives end row 25, 0 remaining and no more.
  table["end_row"] = std::min(end, total);
  table["remaining_rows"] = total - std::min(end, total);
  table["has_more"] = end < total;
  table["data"] = std::move(data);
  return table;
}

}  // namespace

std::expected<infra::Json, std::string> read_excel_window(const std::filesystem::path& path, std::uint64_t row_offset,
                                                          std::uint64_t row_limit) {
  auto workbook = open_workbook(path);
  if (!workbook) return std::unexpected(workbook.error());

  infra::Json sheets = infra::Json::array();
  std::vector<std::string> names;
  for (const auto& sheet : workbook->sheets) {
    sheets.push_back(sheet.name);
    names.push_back(sheet.name);
  }
  std::vector<std::string> pieces{
      fmt::format("Excel file with {} sheet(s): {}\n", names.size(), fmt::join(names, ", "))};

  infra::Json tables = infra::Json::array();
  Totals totals;
  for (const auto& sheet : workbook->sheets) {
    // An unreadable sheet adds no table, no preview and nothing to the totals; only its name is
    // listed.
    if (!sheet.range) continue;
    infra::Json table = read_table(sheet.name, *sheet.range, row_offset, row_limit);
    std::uint64_t returned = table["returned_rows"], total = table["total_rows"];
    bool more = table["has_more"];
    totals.returned = infra::saturating_add(totals.returned, returned);
    totals.total = infra::saturating_add(totals.total, total);
    totals.remaining = infra::saturating_add(totals.remaining, table["remaining_rows"].get<std::uint64_t>());
    // The offset and limit apply to each sheet separately, so one unfinished sheet is enough.
    // Sheets of 1000 and 100 rows read with limit 500 return 600 of 1100 rows, with 500 remaining.
    totals.has_more = totals.has_more || more;
    pieces.push_back(fmt::format("\n## Sheet: {} ({} of {} rows{})\n", sheet.name, returned, total,
                                 more ? ", more available" : ""));
    // Has to run before the table is moved into the list below.
    append_markdown_table(table["data"], pieces);
    tables.push_back(std::move(table));
  }

  std::string content = fmt::format("{}", fmt::join(pieces, "\n"));
  // Counted before the content is moved into the result.
  std::uint64_t lines = count_text_lines(content);
  infra::Json result = infra::Json::object();
  result["file_path"] = infra::path_text(path);
  result["file_type"] = "excel";
  result["content_kind"] = "excel";
  result["content"] = std::move(content);
  result["sheets"] = std::move(sheets);
  result["tables"] = std::move(tables);
  result["lines"] = lines;
  result["row_offset"] = row_offset;
  result["row_limit"] = row_limit;
  result["returned_rows"] = totals.returned;
  result["total_rows"] = totals.total;
  result["remaining_rows"] = totals.remaining;
  insert_file_read_completeness(result, {.start_line = lines > 0 ? 1u : 0u, .end_line = lines, .total_lines = lines});
  // Set after the completeness record, so that the row totals decide these two keys: the preview
  // text is whole even when rows are left over.
  result["has_more"] = totals.has_more;
  result["is_complete"] = !totals.has_more;
  return result;
}

}  // namespace ostrel::tools
