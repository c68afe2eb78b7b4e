#pragma once
// One cell of a workbook as the spreadsheet readers give it, and its text in
// read results: numbers, texts and booleans are shown; dates, durations,
// error values and empty cells show as the empty text.
#include <cstdint>
#include <string>
#include <variant>

namespace ostrel::tools {

struct CellDateTime {
  double serial = 0;  // days since the workbook's epoch
};
struct CellIsoDateTime {
  std::string text;
};
struct CellIsoDuration {
  std::string text;
};
struct CellError {
  std::string code;  // "#DIV/0!", "#N/A", ...
};

using SpreadsheetCell = std::variant<std::monostate, std::int64_t, double, std::string, bool, CellDateTime,
                                     CellIsoDateTime, CellIsoDuration, CellError>;

inline bool is_empty_cell(const SpreadsheetCell& cell) { return std::holds_alternative<std::monostate>(cell); }

// Integers in decimal; floats in their shortest round-trip decimal form, never
// with an exponent and without a fraction when whole (3.0 -> "3", 1e21 -> "1"
// and 21 zeros); texts unchanged; booleans "true"/"false"; everything else "".
std::string cell_to_string(const SpreadsheetCell& cell);

}  // namespace ostrel::tools
