#pragma once
// The self-contained HTML page of an export report, and the report pair: the
// Markdown and its page written side by side into the session folder.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::chat_export {

// The embedded texts of the area ("export_report_page.css").
std::string_view embedded_export_text(std::string_view file_name);

// The page: language from the text, title from its first heading (else the
// fallback name with "_" and "-" as spaces, else "Export Report"), the style
// sheet and the body rendered in safe mode, source links as pills.
std::string render_export_report_html(std::string_view markdown, std::optional<std::string_view> fallback_name);

struct ExportedReportFiles {
  std::filesystem::path markdown_file_path;
  std::string markdown_file_name;
  std::filesystem::path html_file_path;
  std::string html_file_name;
};

// Writes "<base>_<local time>[_n].md" and ".html" into `folder`; both or
// neither are left.
std::expected<ExportedReportFiles, std::string> write_export_report_files(const std::filesystem::path& folder,
                                                                          std::optional<std::string_view> preferred,
                                                                          std::optional<std::string_view> hint,
                                                                          std::string_view scope,
                                                                          std::string_view markdown);

}  // namespace ostrel::chat_export
