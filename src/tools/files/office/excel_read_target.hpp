#pragma once
// Whether a read target is a spreadsheet that `cat` reads as a row window.
#include <filesystem>
#include <string_view>

#include "runtime/path_handle_records.hpp"

namespace ostrel::tools {

// True for "xls" or "xlsx", ignoring ASCII case.
bool is_excel_document_type(std::string_view type);

// True when the path's extension is an Excel document type, or the handle's
// metadata names one as its original type, or its MIME type is the xlsx or xls
// one. xlsm, xlsb and ods files are not read targets by this test.
bool is_excel_read_target(const std::filesystem::path& path, const runtime::PathHandleMetadata* metadata);

}  // namespace ostrel::tools
