/*
 * Writes a chat report to a folder as Markdown or as an HTML page. Both public writers go through
 * write_text_document, which creates the folder, picks a free name, normalises the Markdown and
 * then writes the result whole. The first step that fails returns its error text and ends the
 * export.
 */
#include "export/export_document_writers.hpp"

#include "export/export_file_names.hpp"
#include "export/export_report_page.hpp"
#include "export/export_source_links.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat_export {
namespace {

namespace fs = std::filesystem;

enum class DocumentKind { markdown, html };

std::expected<ExportedDocumentFile, std::string> write_text_document(DocumentKind kind, const fs::path& folder,
                                                                     std::optional<std::string_view> preferred,
                                                                     std::string_view title,
                                                                     std::string_view markdown) {
  if (auto created = create_export_folder(folder); !created) return std::unexpected(created.error());
  bool html = kind == DocumentKind::html;
  fs::path path = resolve_unique_export_path(folder, export_document_base_name(preferred, title), html ? "html" : "md");
  // Both kinds are normalised here, so the HTML page is rendered from the same text the Markdown
  // writer saves. A failure returns before the document is written, though the folder may already
  // have been created.
  auto normalised = normalize_export_markdown_for_output(markdown, folder);
  if (!normalised) return std::unexpected(normalised.error());
  // Moving the text out is fine because normalised is not read again after this line.
  std::string content = html ? render_export_report_html(*normalised, title) : std::move(*normalised);
  if (auto written = atomic_write_text(path, content); !written) return std::unexpected(written.error());
  return exported_document_file(std::move(path), html ? "chat_document.html" : "chat_document.md");
}

}  // namespace

std::string export_document_base_name(std::optional<std::string_view> preferred, std::string_view title) {
  // A preferred name made of blanks counts as not given, so the title decides.
  if (preferred && !infra::is_all_whitespace(*preferred)) return normalize_export_base_name(infra::trim_whitespace(*preferred));
  return build_default_document_base_name(title);
}

ExportedDocumentFile exported_document_file(fs::path path, std::string_view fallback_name) {
  // The name is copied out before path is moved from below. A path ending in a slash has an empty
  // file name and so gets the fallback.
  std::string name = path.filename().native();
  ExportedDocumentFile file;
  file.file_name = !name.empty() && infra::is_valid_utf8(name) ? name : std::string(fallback_name);
  file.path = std::move(path);
  return file;
}

std::expected<ExportedDocumentFile, std::string> write_export_document_markdown_file(
    const fs::path& folder, std::optional<std::string_view> preferred, std::string_view title,
    std::string_view markdown) {
  return write_text_document(DocumentKind::markdown, folder, preferred, title, markdown);
}

std::expected<ExportedDocumentFile, std::string> write_export_document_html_file(
    const fs::path& folder, std::optional<std::string_view> preferred, std::string_view title,
    std::string_view markdown) {
  return write_text_document(DocumentKind::html, folder, preferred, title, markdown);
}

}  // namespace ostrel::chat_export
