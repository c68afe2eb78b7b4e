#pragma once
// The PDF export: the Word export's DOCX converted by LibreOffice's headless
// converter (`soffice --headless --convert-to pdf`), run as a child in a
// private working folder with a profile of its own, so a LibreOffice the user
// has open is never reused and two exports at once share nothing. The
// converter's warnings (standard error of a successful run) are dropped.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "export/export_document.hpp"
#include "export/export_document_writers.hpp"

namespace ostrel::chat_export {

inline constexpr std::uint64_t kMaxConvertedPdfBytes = 512ull * 1024 * 1024;

// The PDF bytes, or one of the converter texts ("PDF converter not found:
// ...", "Failed to run PDF converter: ...", "PDF converter timed out after
// 120 s", the converter's standard error, "PDF converter wrote no PDF").
// OSTREL_PDF_CONVERTER names another program (tests use scripts). The
// working folder `ostrel-pdf-<uuid>` is removed on every way out.
std::expected<std::string, std::string> convert_docx_to_pdf(std::string_view docx_bytes);

// The document as "<title>.pdf" (or the preferred name), "_1", ... in
// `folder`, written whole through a temporary file; nothing on any error.
std::expected<ExportedDocumentFile, std::string> write_export_document_pdf_file(
    const std::filesystem::path& folder, std::optional<std::string_view> preferred, std::string_view title,
    const ExportDocument& document);

}  // namespace ostrel::chat_export
