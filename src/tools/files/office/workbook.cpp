/*
 * Turns the scattered cells a reader collected into one compact range, and picks the reader that
 * opens a file. The xls and xlsx readers pass cells in sheet places to used_range_of and get them
 * back relative to the corner of the used range, sorted and one per place. open_workbook only
 * dispatches: a reader chosen by extension has its workbook or error text returned as it is.
 */
#include "tools/files/office/workbook.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace ostrel::tools {

SheetRange used_range_of(std::vector<PlacedCell> cells) {
  std::erase_if(cells, [](const PlacedCell& placed) { return is_empty_cell(placed.cell) && placed.formula.empty(); });
  SheetRange range;
  if (cells.empty()) return range;
  // minmax returns copies of the cells, so the corner stays valid while the loop below shifts the
  // originals. Rows 4 to 9 give top 4 and height 6.
  auto [first_row, last_row] = std::ranges::minmax(cells, {}, &PlacedCell::row);
  auto [first_column, last_column] = std::ranges::minmax(cells, {}, &PlacedCell::column);
  std::size_t top = first_row.row, left = first_column.column;
  range.top = top;
  range.left = left;
  range.height = last_row.row - top + 1;
  range.width = last_column.column - left + 1;
  for (auto& placed : cells) {
    placed.row -= top;
    placed.column -= left;
  }
  auto place = [](const PlacedCell& cell) { return std::pair(cell.row, cell.column); };
  // The sort has to be stable: cells sharing a place keep their input order, and the loop below
  // lets the later one overwrite the earlier.
  std::ranges::stable_sort(cells, {}, place);
  // Keep the last of cells sharing one place.
  std::vector<PlacedCell> unique;
  unique.reserve(cells.size());
  for (auto& placed : cells) {
    if (!unique.empty() && place(unique.back()) == place(placed)) {
      unique.back() = std::move(placed);
    } else {
      unique.push_back(std::move(placed));
    }
  }
  range.cells = std::move(unique);
  return range;
}

std::expected<Workbook, std::string> open_workbook(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  if (extension == "xls" || extension == "xla") return open_xls_workbook(path);
  if (extension == "xlsx" || extension == "xlsm" || extension == "xlam") return open_xlsx_workbook(path);
  if (extension == "xlsb") return open_xlsb_workbook(path);
  if (extension == "ods") return open_ods_workbook(path);
  using Reader = std::expected<Workbook, std::string> (*)(const std::filesystem::path&);
  constexpr std::array<Reader, 4> detection_order{open_xls_workbook, open_xlsx_workbook, open_xlsb_workbook,
                                                  open_ods_workbook};
  // The readers' own error texts are dropped here. An upper-case "XLSX" also takes this path.
  for (Reader reader : detection_order) {
    if (auto workbook = reader(path)) return workbook;
  }
  return std::unexpected(std::string("Cannot detect file format"));
}

}  // namespace ostrel::tools
