#pragma once
// The text of local documents as the model reads it: line breaks normalised,
// and every failed extraction reported as one structured error that tells
// the model what went wrong and not to work around it with a web search.
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::documents::document_text {

// The messages of the structured errors, by what failed.
inline constexpr std::string_view pdf_extraction_failed_message = "Failed to extract text from the local PDF.";
inline constexpr std::string_view spreadsheet_extraction_failed_message =
    "Failed to extract text from the local spreadsheet.";
inline constexpr std::string_view word_extraction_failed_message =
    "Failed to extract text from the local Word document.";
inline constexpr std::string_view powerpoint_extraction_failed_message =
    "Failed to extract text from the local PowerPoint file.";
inline constexpr std::string_view pdf_needs_ocr_message =
    "PDF is accessible, but no text layer was extracted. OCR or a text-enabled PDF is required.";
inline constexpr std::string_view empty_text_message = "Document is accessible, but no extractable text was found.";
inline constexpr std::string_view remembered_failure_message = "Failed to extract text from the local document.";

// Every "\r\n", then every remaining "\r", becomes "\n"; nothing else changes.
std::string normalize_text(std::string text);

// The compact JSON of the twelve members (alphabetical): cache_hit,
// content_kind "document", error, error_code, extraction_mode,
// extraction_status "failed", normalized false, original_type, path (U+FFFD
// for invalid UTF-8), reason (or null), retryable false and the suggestion
// not to replace the failure with a public web search.
std::string structured_document_error(std::string_view path, std::string_view type, std::string_view error_code,
                                      std::string_view message, std::string_view extraction_mode,
                                      const std::optional<std::string>& reason, bool cache_hit);

// One line for an error text: "{code}: {message}" of a JSON object
// ("DOCUMENT_ERROR" without a usable "error_code"; the message from "error",
// else "message", else the whole text), or the trimmed text itself.
std::string summarize_document_error(std::string_view error);

}  // namespace ostrel::documents::document_text
