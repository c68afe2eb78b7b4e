#pragma once
// A spreadsheet preview's sheet for the preview page's grid: the session's
// file (or a remote preview's bytes, written to a private temporary file for
// the reader and removed after) read by `read_sheet_grid`.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "shell/document_preview/document_preview_sessions.hpp"
#include "tools/files/office/sheet_grid.hpp"

namespace ostrel::main {

inline constexpr std::string_view kNotASpreadsheetPreview = "Not a spreadsheet preview";

std::expected<tools::SheetGridAnswer, std::string> get_document_preview_sheet_impl(
    shell::DocumentPreviewState& state, std::string_view document_id, std::int64_t sheet,
    const tools::SheetGridLimits& limits = {});

}  // namespace ostrel::main
