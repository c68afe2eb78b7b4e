// The legacy Excel reader (xls, BIFF) over libfreexl.
#include <fcntl.h>
#include <freexl.h>

#include <fmt/core.h>

#include "tools/files/office/workbook.hpp"
#include "tools/files/confined_open.hpp"

namespace ostrel::tools {
namespace {

std::string freexl_error_text(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND:
      return "legacy Excel workbook not found or not readable";
    case FREEXL_INSUFFICIENT_MEMORY:
      return "not enough memory to read the legacy Excel workbook";
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
      return "not a legacy Excel workbook (no compound document header)";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
      return "the compound document holds no Excel workbook stream";
    case FREEXL_CRAFTED_FILE:
      return "the legacy Excel workbook is severely corrupted";
    default:
      // Codes without a text of their own keep their number in the message, so they can still be
      // told apart.
      return fmt::format("cannot read the legacy Excel workbook (freexl error {})", code);
  }
}

// Owns the freexl handle, so every return path of open_xls_workbook closes it. It must not be
// copied, since both copies would close the same handle.
struct Handle {
  const void* handle = nullptr;
  ~Handle() {
    if (handle) freexl_close(handle);
  }
};

SpreadsheetCell to_cell(const FreeXL_CellValue& value) {
  switch (value.type) {
    case FREEXL_CELL_INT:
      return static_cast<std::int64_t>(value.value.int_value);
    case FREEXL_CELL_DOUBLE:
      return value.value.double_value;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
      // A null text becomes an empty string, which is still a value: only the monostate
      // alternative counts as an empty cell. Naming the string type keeps a char pointer from ever
      // being taken as a bool.
      return SpreadsheetCell(std::in_place_type<std::string>, value.value.text_value ? value.value.text_value : "");
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
      // Dates arrive from freexl as text, not as a serial number, so they take the ISO
      // alternative.
      return CellIsoDateTime{value.value.text_value ? value.value.text_value : ""};
    default:
      return {};
  }
}

// Takes no sheet number: it reads whichever sheet freexl_select_active_worksheet chose last, so
// that call must come first.
std::expected<SheetRange, std::string> read_active_sheet(const void* handle) {
  unsigned int rows = 0;
  unsigned short columns = 0;
  if (int code = freexl_worksheet_dimensions(handle, &rows, &columns); code != FREEXL_OK) {
    return std::unexpected(freexl_error_text(code));
  }
  std::vector<PlacedCell> cells;
  for (unsigned int row = 0; row < rows; ++row) {
    for (unsigned short column = 0; column < columns; ++column) {
      FreeXL_CellValue value;
      if (int code = freexl_get_cell_value(handle, row, column, &value); code != FREEXL_OK) {
        // One unreadable cell fails the sheet; the cells gathered so far are discarded.
        return std::unexpected(freexl_error_text(code));
      }
      SpreadsheetCell cell = to_cell(value);
      // Skipping empty cells at once keeps the list small when the sheet's dimensions are large
      // but few places are filled.
      if (!is_empty_cell(cell)) cells.push_back({row, column, std::move(cell)});
    }
  }
  return used_range_of(std::move(cells));
}

}  // namespace

std::expected<Workbook, std::string> open_xls_workbook(const std::filesystem::path& path) {
  // The reader takes a name only: it gets the confined descriptor's own.
  auto opened = open_tool_path(path, O_RDONLY);
  if (!opened) return std::unexpected(tool_path_error_text(path, opened.error()));
  // The name refers to the open descriptor, so `opened` must live as long as freexl may use it. It
  // is declared before the handle and is therefore destroyed after it.
  const std::string own_name = fmt::format("/proc/self/fd/{}", opened->get());
  Handle handle;
  if (int code = freexl_open(own_name.c_str(), &handle.handle); code != FREEXL_OK) {
    return std::unexpected(freexl_error_text(code));
  }
  unsigned int count = 0;
  if (int code = freexl_get_info(handle.handle, FREEXL_BIFF_SHEET_COUNT, &count); code != FREEXL_OK) {
    return std::unexpected(freexl_error_text(code));
  }
  Workbook workbook;
  // freexl takes the sheet index as an unsigned short. Counting in a wider type and stopping after
  // 0xFFFF keeps the cast exact and the counter from wrapping.
  for (unsigned int index = 0; index < count && index <= 0xFFFF; ++index) {
    auto sheet_index = static_cast<unsigned short>(index);
    const char* name = nullptr;
    WorkbookSheet sheet{"", SheetRange{}};
    // A sheet whose name cannot be had stays in the list with an empty name, so later sheets keep
    // their index.
    if (freexl_get_worksheet_name(handle.handle, sheet_index, &name) == FREEXL_OK && name) sheet.name = name;
    if (int code = freexl_select_active_worksheet(handle.handle, sheet_index); code != FREEXL_OK) {
      // The error is stored in this sheet's range only, so the remaining sheets are still read.
      sheet.range = std::unexpected(freexl_error_text(code));
    } else {
      sheet.range = read_active_sheet(handle.handle);
    }
    workbook.sheets.push_back(std::move(sheet));
  }
  return workbook;
}

}  // namespace ostrel::tools
