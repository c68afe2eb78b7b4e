/*
 * Decides by the path's extension first, then by the handle's metadata when there is any; one
 * match is enough.
 */
#include "tools/files/office/excel_read_target.hpp"

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {

bool is_excel_document_type(std::string_view type) {
  std::string lower = infra::ascii_lowercase(type);
  return lower == "xls" || lower == "xlsx";
}

bool is_excel_read_target(const std::filesystem::path& path, const runtime::PathHandleMetadata* metadata) {
  // An extension that is not valid UTF-8 counts as none.
  std::string extension = path.extension().string();
  // The length test covers a path without an extension, where substr(1) would throw, and a lone
  // dot.
  if (extension.size() > 1 && !infra::first_utf8_fault(extension) &&
      is_excel_document_type(std::string_view(extension).substr(1))) {
    return true;
  }
  if (!metadata) return false;
  if (metadata->original_type && is_excel_document_type(*metadata->original_type)) return true;
  if (metadata->mime_type) {
    // Compared whole, so a MIME type followed by parameters does not match.
    std::string mime = infra::ascii_lowercase(*metadata->mime_type);
    return mime == "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" ||
           mime == "application/vnd.ms-excel";
  }
  return false;
}

}  // namespace ostrel::tools
