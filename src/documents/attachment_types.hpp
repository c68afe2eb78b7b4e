#pragma once
// The type label and content kind of a local file, judged by its name and
// the type hints a caller holds (the file is never opened): what chat
// attachments record on their path handles, what the files tool tests before
// reading a document's text, and what the document text resolves. Pure.
//
// The nine readable types: the text types md, txt, csv and json, read as
// UTF-8; the structured document types pdf, xls, docx, xlsx and pptx, read
// as extracted text.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::documents::document_text {

// The path's extension, ASCII lower case, whatever it is; empty when the
// name has none (".env", "name"), ends in its dot ("name.") or the extension
// is not UTF-8.
std::string supported_attachment_extension(const std::filesystem::path& path);

// Exactly "pdf", "xls", "docx", "xlsx" and "pptx" (as the function above gives them).
bool is_structured_document_extension(std::string_view extension);

// "text", "document" or "skill_package": by extension first, then by MIME type.
std::optional<std::string> infer_attachment_content_kind(const std::filesystem::path& path,
                                                         const std::optional<std::string>& mime_type);

// The extension when there is one, else a label for a known MIME type.
std::optional<std::string> infer_attachment_original_type(const std::filesystem::path& path,
                                                          const std::optional<std::string>& mime_type);

// One of the nine readable types (md, txt, csv, json, pdf, xls, docx, xlsx,
// pptx) by extension, then by the declared type; else the original type,
// which callers check themselves.
std::optional<std::string> resolve_supported_attachment_type(const std::filesystem::path& path,
                                                             const std::optional<std::string>& declared_type,
                                                             const std::optional<std::string>& mime_type);

}  // namespace ostrel::documents::document_text
