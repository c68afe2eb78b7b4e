#pragma once
// The row window of a spreadsheet read: for every sheet, up to `row_limit`
// data rows after skipping `row_offset`, each row an object keyed by the
// sheet's header row, with per-sheet and overall totals and a short Markdown
// preview (at most 10 rows per sheet) under "content".
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// Fails with the workbook reader's text, or "Cannot detect file format"; a
// sheet that cannot be read is skipped (it stays in "sheets").
std::expected<infra::Json, std::string> read_excel_window(const std::filesystem::path& path, std::uint64_t row_offset,
                                                          std::uint64_t row_limit);

}  // namespace ostrel::tools
