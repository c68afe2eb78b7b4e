#pragma once
// The export document: a title and a flat list of typed blocks with plain
// texts, read from the report Markdown by a small line-oriented grammar.
// The Word writer lays these blocks out.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ostrel::chat_export {

struct ExportDocumentBlock;

struct ExportHeading {
  std::string text;
  std::uint8_t level = 1;  // 1 to 6
};
struct ExportParagraph {
  std::string text;
};
struct ExportDocumentListItem {
  std::string text;
  std::size_t level = 0;  // one per two leading spaces or tabs
};
struct ExportList {
  std::vector<ExportDocumentListItem> items;
  bool ordered = false;
};
struct ExportCode {
  std::string text;
};
struct ExportQuote {
  std::vector<ExportDocumentBlock> blocks;
};
struct ExportTable {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;  // each exactly as wide as `headers`
};
struct ExportImage {
  std::string alt;
  std::string src;
  std::optional<std::string> data;  // filled by the image step of the Word export
};

struct ExportDocumentBlock {
  std::variant<ExportHeading, ExportParagraph, ExportList, ExportCode, ExportQuote, ExportTable, ExportImage> value;
};

struct ExportDocument {
  std::string title;  // never empty
  std::vector<ExportDocumentBlock> blocks;
};

inline constexpr std::string_view kChatReportEmpty = "Chat report is empty";

// Quotes nest at most this deep; deeper ">" markers stay text of the deepest quote.
inline constexpr std::size_t kMaxQuoteDepth = 64;

// The document of the report Markdown: title from its first heading or
// "Chat Report"; fails with "Export content is empty" or "Chat report is empty".
std::expected<ExportDocument, std::string> parse_export_document(std::string_view markdown);

std::expected<std::vector<ExportDocumentBlock>, std::string> parse_export_blocks(std::string_view markdown,
                                                                                std::string_view title,
                                                                                bool drop_title_heading);

struct ExportHeadingLine {
  std::uint8_t level = 1;
  std::string text;
};
std::optional<ExportHeadingLine> parse_export_heading_line(std::string_view line);

struct ExportListLine {
  std::size_t level = 0;
  bool ordered = false;
  std::string text;
};
std::optional<ExportListLine> parse_export_list_line(std::string_view line);

// Exactly `columns` cells, padded with empty ones or cut, each as plain text.
std::vector<std::string> normalize_table_cells(std::vector<std::string> cells, std::size_t columns);

// An image alone on its line (nothing else but blanks).
std::optional<ExportImage> parse_standalone_markdown_image(std::string_view line);

// Appends each image source (trimmed, not empty) once, in order of first use,
// quotes included.
void collect_export_document_image_sources(const std::vector<ExportDocumentBlock>& blocks,
                                           std::vector<std::string>& sources);

}  // namespace ostrel::chat_export
