#pragma once
// The Markdown and HTML document writers: the export's Markdown, or its page,
// under a name that takes no existing entry in the session folder.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::chat_export {

struct ExportedDocumentFile {
  std::filesystem::path path;
  std::string file_name;  // the writer's fallback name when not UTF-8
};

std::expected<ExportedDocumentFile, std::string> write_export_document_markdown_file(
    const std::filesystem::path& folder, std::optional<std::string_view> preferred, std::string_view title,
    std::string_view markdown);

std::expected<ExportedDocumentFile, std::string> write_export_document_html_file(
    const std::filesystem::path& folder, std::optional<std::string_view> preferred, std::string_view title,
    std::string_view markdown);

// The base name a document writer uses: the preferred name when not blank,
// else the title's.
std::string export_document_base_name(std::optional<std::string_view> preferred, std::string_view title);

// `path` with its file name as UTF-8, or `fallback_name` when it has none.
ExportedDocumentFile exported_document_file(std::filesystem::path path, std::string_view fallback_name);

}  // namespace ostrel::chat_export
