/*
 * Builds a bounded grid of text cells and merged areas from a csv file or one sheet of a workbook,
 * and writes it as JSON. Both sources are first brought to a SheetRange, which sheet_grid_of cuts
 * to a window within the limits, moving every position to be relative to that window's corner.
 * Cells leave it sorted by row and then column, and the JSON writer depends on that order to group
 * them into rows. Dates and times become plain text on the way.
 */
#include "tools/files/office/sheet_grid.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "tools/files/write/size_limits.hpp"

namespace ostrel::tools {
namespace {

// Days since 1899-12-30 in the 1900 date system; serial 60 is the system's
// own 1900-02-29, and every serial below it counts from one day later.
std::string serial_date_text(double serial) {
  // A serial outside the range, or not a finite number, gives empty text; sheet_grid_of then falls
  // back to the cell's formula or drops the cell.
  if (!std::isfinite(serial) || serial < 0 || serial > 2'958'465.0) return {};
  auto days = static_cast<long long>(std::floor(serial));
  auto seconds = static_cast<long long>(std::llround((serial - static_cast<double>(days)) * 86'400.0));
  // Rounding can reach a full day: a fraction of 0.999999 is 86,399.9 seconds and rounds to
  // 86,400. The carry turns that into midnight of the next day instead of 24:00:00.
  if (seconds >= 86'400) {
    ++days;
    seconds -= 86'400;
  }
  std::string date;
  // The real calendar has no such day, so it cannot come from chrono and is written out.
  if (days == 60) {
    date = "1900-02-29";
  } else {
    using namespace std::chrono;
    // Serial 1.5 is below 60, so two days are added to 1899-12-30, giving "1900-01-01 12:00:00";
    // serial 61 adds 61 and gives 1900-03-01.
    sys_days day = sys_days(year{1899} / December / 30) + std::chrono::days(days < 60 ? days + 1 : days);
    year_month_day ymd(day);
    date = fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()));
  }
  if (seconds == 0) return date;
  return fmt::format("{} {:02}:{:02}:{:02}", date, seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// "2026-03-04T10:30:00.5" -> "2026-03-04 10:30:00"; a midnight time is dropped.
std::string iso_text(std::string_view text) {
  std::string out(text);
  if (auto t = out.find('T'); t != std::string::npos) out[t] = ' ';
  // Cutting at 19 characters drops fractions and any zone suffix. The space at index 10 shows that
  // a full date comes first, so other texts keep their length.
  if (out.size() > 19 && out[10] == ' ') out.resize(19);
  if (out.size() == 19 && out.ends_with(" 00:00:00")) out.resize(10);
  return out;
}

bool is_csv(std::string_view format) { return infra::ascii_lowercase(format) == "csv"; }

// Empty fields are left out, so they take no part in finding the used range.
SheetRange csv_range(const std::vector<std::vector<std::string>>& records) {
  std::vector<PlacedCell> cells;
  for (std::size_t row = 0; row < records.size(); ++row) {
    for (std::size_t column = 0; column < records[row].size(); ++column) {
      if (records[row][column].empty()) continue;
      cells.push_back({row, column, SpreadsheetCell(std::in_place_type<std::string>, records[row][column])});
    }
  }
  SheetRange range = used_range_of(std::move(cells));
  // A csv file starts at A1 whatever its first rows hold.
  for (auto& placed : range.cells) {
    // Cell positions are relative to the range's corner. With top 2 and left 1, cell (0, 0)
    // returns to (2, 1), and a height of 1 grows to 3. The offsets may be zeroed only after cells
    // and sizes have absorbed them.
    placed.row += range.top;
    placed.column += range.left;
  }
  range.height += range.top;
  range.width += range.left;
  range.top = range.left = 0;
  return range;
}

}  // namespace

// Both arguments count from 0: row 0, column 27 is "AB1".
std::string a1_reference(std::size_t row, std::size_t column) {
  std::string letters;
  // Letters have no zero digit, hence the n - 1. For column 27, n is 28: 27 % 26 gives "B", then n
  // becomes 1 and gives "A" in front.
  for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  return fmt::format("{}{}", letters, row + 1);
}

std::string sheet_cell_text(const SpreadsheetCell& cell) {
  if (const auto* date = std::get_if<CellDateTime>(&cell)) return serial_date_text(date->serial);
  if (const auto* iso = std::get_if<CellIsoDateTime>(&cell)) return iso_text(iso->text);
  return cell_to_string(cell);
}

// A one-pass reader with two states, inside and outside quotes. Records may differ in length, and
// a blank line gives a record with one empty field.
std::vector<std::vector<std::string>> read_csv_records(std::string_view bytes) {
  std::string text = infra::utf8_decode_lossy(bytes);
  // A byte order mark left in place would join the first field and keep a quote right after it
  // from opening a quoted field.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  // `field_started` tells a field that has begun from an untouched one, even when its text is
  // empty, as with a quoted empty field.
  bool quoted = false, field_started = false;
  auto end_field = [&] {
    record.push_back(std::move(field));
    field.clear();
    field_started = false;
  };
  auto end_record = [&] {
    end_field();
    records.push_back(std::move(record));
    record.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c != '"') {
        // Commas and line breaks inside quotes are plain text; a doubled quote stands for one.
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    // A quote opens a quoted field only at its start; later it is ordinary text, so 5"x stays as
    // it is.
    if (c == '"' && !field_started) {
      quoted = true;
      field_started = true;
    } else if (c == ',') {
      end_field();
    } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      // Skips the second half of a CR LF pair. A carriage return on its own does not end a record
      // and stays in the field.
      if (c == '\r') ++i;
      end_record();
    } else {
      field += c;
      field_started = true;
    }
  }
  // Closes a last record that has no line break after it, or whose quote was never closed. A file
  // ending in a line break gets no extra record.
  if (field_started || !field.empty() || !record.empty()) end_record();
  return records;
}

// Cuts a range to a window and lays its cells and merged areas into it. Row and column limits
// bound the window; the cell limit counts cells with text, and first cells added for merges come
// on top of it.
SheetGrid sheet_grid_of(std::string name, const SheetRange& range, const SheetGridLimits& limits) {
  // The window: the used range (else A1) and every merged area, in the sheet's places.
  std::size_t top = range.top, left = range.left;
  // Bottom and right are inclusive; an empty range uses 0 for both.
  std::size_t bottom = range.height > 0 ? range.top + range.height - 1 : 0;
  std::size_t right = range.width > 0 ? range.left + range.width - 1 : 0;
  for (const auto& area : range.merges) {
    top = std::min(top, area.first_row);
    left = std::min(left, area.first_column);
    bottom = std::max(bottom, area.last_row);
    right = std::max(right, area.last_column);
  }
  SheetGrid grid;
  grid.name = std::move(name);
  grid.rows = std::min(limits.rows, bottom - top + 1);
  grid.columns = std::min(limits.columns, right - left + 1);

  // The range's cells come in row then column order, and so do the window's.
  std::size_t taken = 0;
  for (const auto& placed : range.cells) {
    if (taken >= limits.cells) break;
    // The window may start above the range when a merge does: with the range at row 4 and the
    // window at row 2, a cell in range row 0 lands in grid row 2.
    std::size_t row = placed.row + range.top - top, column = placed.column + range.left - left;
    if (row >= grid.rows || column >= grid.columns) continue;
    std::string text = sheet_cell_text(placed.cell);
    // A formula nobody computed yet reads as the formula.
    if (text.empty() && !placed.formula.empty()) text = "=" + placed.formula;
    if (text.empty()) continue;
    grid.cells.push_back(SheetGridCell{row, column, std::move(text), std::nullopt});
    ++taken;
  }
  auto place = [](const SheetGridCell& cell) { return std::pair(cell.row, cell.column); };
  // Cells before this index are sorted and can be searched by halves; those appended for merges
  // follow in the order of the merges.
  std::size_t filled = grid.cells.size();
  for (const auto& area : range.merges) {
    std::size_t row = area.first_row - top, column = area.first_column - left;
    if (row >= grid.rows || column >= grid.columns) continue;
    // A merge that begins inside the grid but runs past it is clipped: rows 0 to 9 in a grid of 5
    // rows end at row 4.
    std::size_t last_row = std::min(area.last_row - top, grid.rows - 1);
    std::size_t last_column = std::min(area.last_column - left, grid.columns - 1);
    // Taken anew for each merge, because appending a cell may move the vector's storage and
    // invalidate iterators.
    auto filled_end = grid.cells.begin() + static_cast<std::ptrdiff_t>(filled);
    auto found = std::ranges::lower_bound(grid.cells.begin(), filled_end, std::pair(row, column), {}, place);
    SheetGridCell* cell = nullptr;
    if (found != filled_end && place(*found) == std::pair(row, column)) {
      cell = &*found;
    } else {
      // The appended cells are not sorted yet, so they are searched one by one. Merges with the
      // same first cell share it, and the later one sets its span.
      auto made = std::ranges::find_if(grid.cells.begin() + static_cast<std::ptrdiff_t>(filled), grid.cells.end(),
                                       [&](const SheetGridCell& c) { return place(c) == std::pair(row, column); });
      cell = made != grid.cells.end() ? &*made : &grid.cells.emplace_back(SheetGridCell{row, column, {}, std::nullopt});
    }
    // The span counts the extra rows and columns beyond the first cell, so three rows by two
    // columns is stored as (2, 1).
    cell->merge = std::pair(last_row - row, last_column - column);
    // References are relative to the window, like the cells: C5:D6 in a window starting at C5 is
    // written "A1:B2".
    grid.merges.push_back(a1_reference(row, column) + ":" + a1_reference(last_row, last_column));
  }
  // Empty first cells of merges join the cells in their places.
  std::ranges::sort(grid.cells.begin() + static_cast<std::ptrdiff_t>(filled), grid.cells.end(), {}, place);
  // Both halves must be sorted by place for this merge, which leaves the whole list in row and
  // column order.
  std::inplace_merge(grid.cells.begin(), grid.cells.begin() + static_cast<std::ptrdiff_t>(filled), grid.cells.end(),
                     [&](const SheetGridCell& a, const SheetGridCell& b) { return place(a) < place(b); });
  return grid;
}

std::expected<SheetGridAnswer, std::string> read_sheet_grid(const std::filesystem::path& path, std::string_view format,
                                                            std::size_t sheet, const SheetGridLimits& limits) {
  SheetGridAnswer answer;
  if (is_csv(format)) {
    const std::uint64_t limit = files_read_max_bytes();
    auto bytes = infra::read_file_bytes(path, limit);
    // An oversized file gets its own message naming the limit; other read errors share the general
    // one.
    if (!bytes && bytes.error() == infra::kFileTooLarge) return std::unexpected(read_too_large_text(path, limit));
    if (!bytes)
      return std::unexpected(fmt::format("failed to read {}: {}", path.string(), infra::file_error_text(bytes.error())));
    answer.sheets = {"Sheet1"};
    // A csv file has a single sheet, so any index but 0 is refused.
    if (sheet >= answer.sheets.size()) return std::unexpected(std::string(kSheetIndexOutOfRange));
    answer.sheet = sheet_grid_of("Sheet1", csv_range(read_csv_records(*bytes)), limits);
    return answer;
  }
  auto workbook = open_workbook(path);
  if (!workbook) return std::unexpected(workbook.error());
  for (const auto& entry : workbook->sheets) answer.sheets.push_back(entry.name);
  if (sheet >= workbook->sheets.size()) return std::unexpected(std::string(kSheetIndexOutOfRange));
  const WorkbookSheet& chosen = workbook->sheets[sheet];
  // Only the chosen sheet's read error counts; an unreadable neighbour does not stop the answer.
  if (!chosen.range) return std::unexpected(chosen.range.error());
  answer.index = sheet;
  answer.sheet = sheet_grid_of(chosen.name, *chosen.range, limits);
  return answer;
}

infra::OrderedJson sheet_grid_to_json(const SheetGridAnswer& answer) {
  // Rows and cells are appended in order: an ordered object's keyed insert
  // searches its keys one by one, which is quadratic over 10,000 rows.
  using Members = std::vector<std::pair<const std::string, infra::OrderedJson>>;
  infra::OrderedJson rows = infra::OrderedJson::object();
  // The cast reaches the vector beneath the ordered object. Appending there skips the check for an
  // existing key, so the keys must be distinct: "len" first, then each row number once.
  auto& row_members = static_cast<Members&>(rows.get_ref<infra::OrderedJson::object_t&>());
  row_members.emplace_back("len", answer.sheet.rows);
  const auto& cells = answer.sheet.cells;
  // The inner loop moves `i` past all cells of one row. Unsorted cells would open the same row
  // twice and write its key again.
  for (std::size_t i = 0; i < cells.size();) {
    std::size_t row = cells[i].row;
    infra::OrderedJson row_cells = infra::OrderedJson::object();
    auto& cell_members = static_cast<Members&>(row_cells.get_ref<infra::OrderedJson::object_t&>());
    for (; i < cells.size() && cells[i].row == row; ++i) {
      infra::OrderedJson entry = infra::OrderedJson::object();
      entry["text"] = cells[i].text;
      if (cells[i].merge) entry["merge"] = {cells[i].merge->first, cells[i].merge->second};
      cell_members.emplace_back(std::to_string(cells[i].column), std::move(entry));
    }
    infra::OrderedJson row_entry = infra::OrderedJson::object();
    row_entry["cells"] = std::move(row_cells);
    row_members.emplace_back(std::to_string(row), std::move(row_entry));
  }
  infra::OrderedJson sheet;
  sheet["name"] = answer.sheet.name;
  sheet["merges"] = answer.sheet.merges;
  sheet["rows"] = std::move(rows);
  sheet["cols"] = {{"len", answer.sheet.columns}};
  infra::OrderedJson out;
  out["sheets"] = answer.sheets;
  out["index"] = answer.index;
  out["sheet"] = std::move(sheet);
  return out;
}

}  // namespace ostrel::tools
