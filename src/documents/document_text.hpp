#pragma once
// The text of local documents as the model reads it: line breaks normalised,
// and every failed extraction reported as one structured error that tells
// the model what went wrong and not to work around it with a web search.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The normalised text of one PDF or Office document version, from the shadow
// cache or extracted now.
struct NormalizedDocumentArtifact {
  std::string text;
  std::string content_kind;   // "document"
  std::string original_type;  // "pdf", "xls", "docx", "xlsx" or "pptx"
  std::string extraction_mode;
  std::string extraction_status;
  std::filesystem::path normalized_read_target;  // the entry's text file
  std::vector<std::string> sections;             // the outline's summary lines
  std::uint64_t line_count = 0;
  std::uint64_t char_count = 0;  // characters
  bool normalized = true;
  bool cache_hit = false;
};

// The document's text through the shadow cache: a success entry is reused, a
// remembered failure answered again without extracting; otherwise the file is
// extracted (PDF by pdftotext, Office files by the files tool's readers, a
// spreadsheet's first 500 rows), normalised and stored. A record that cannot
// be read or parsed (a write cut short) is logged and extracted again.
// Errors: "unsupported_normalized_document_extension: {type} path={path}",
// "document_metadata_failed: {}", the cache folder's text,
// "shadow_text_read_failed: {}", a store's failure text, or a structured
// document error (JSON) for a failed or blank extraction.
std::expected<NormalizedDocumentArtifact, std::string> ensure_normalized_document(
    const std::filesystem::path& path, const std::optional<std::string>& declared_type,
    const std::optional<std::string>& mime_type);

// The text of any supported attachment: text types read whole as UTF-8
// ("text_read_failed: {}"), structured documents through the cache above;
// "unsupported_attachment_extension: {type} path={path}" for the rest.
std::expected<std::string, std::string> read_supported_attachment_text(const std::filesystem::path& path,
                                                                       const std::optional<std::string>& declared_type,
                                                                       const std::optional<std::string>& mime_type);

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
