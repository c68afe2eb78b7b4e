#pragma once
// The export document: a title and a flat list of typed blocks with plain
// texts, read from the report Markdown by a small line-oriented grammar.
// The Word writer lays these blocks out.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ostrel::chat_export {

struct ExportDocumentBlock;

struct ExportImage {
  std::string alt;
  std::string src;
  std::optional<std::string> data;  // filled by the image step of the Word export
};

// A picture inside running text (a paragraph, a list item, a heading or a
// table cell). Bytes `begin` to `end` of the text are its text ("alt (src)",
// or "Image (src)" without alt), which the Word writer draws the picture in
// place of when it has the picture's bytes.
struct ExportInlineImage {
  std::size_t begin = 0;
  std::size_t end = 0;
  ExportImage image;
};

// Plain text and the pictures in it, left to right, none overlapping.
struct ExportRunningText {
  std::string text;
  std::vector<ExportInlineImage> images;
};

struct ExportHeading {
  std::string text;
  std::uint8_t level = 1;                 // 1 to 6
  std::vector<ExportInlineImage> images;  // as in ExportRunningText
};
struct ExportParagraph {
  std::string text;
  std::vector<ExportInlineImage> images;  // as in ExportRunningText
};
struct ExportDocumentListItem {
  std::string text;
  std::size_t level = 0;  // one per two leading spaces or tabs
  std::vector<ExportInlineImage> images;  // as in ExportRunningText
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
// Each cell is running text, its pictures in place.
struct ExportTable {
  std::vector<ExportRunningText> headers;
  std::vector<std::vector<ExportRunningText>> rows;  // each exactly as wide as `headers`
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
  std::vector<ExportInlineImage> images;
};
// `definitions` as for render_markdown_running_text.
std::optional<ExportHeadingLine> parse_export_heading_line(std::string_view line, std::string_view definitions = {});

struct ExportListLine {
  std::size_t level = 0;
  bool ordered = false;
  std::string text;
  std::vector<ExportInlineImage> images;
};
// `definitions` as for render_markdown_running_text.
std::optional<ExportListLine> parse_export_list_line(std::string_view line, std::string_view definitions = {});

// Exactly `columns` cells, padded with empty ones or cut, each as running
// text; `definitions` as for render_markdown_running_text.
std::vector<ExportRunningText> normalize_table_cells(const std::vector<std::string>& cells, std::size_t columns,
                                                     std::string_view definitions = {});

// An image alone on its line (nothing else but blanks).
std::optional<ExportImage> parse_standalone_markdown_image(std::string_view line);

// Calls `visit` with each picture of `blocks` in document order, quotes
// included, whether alone on its line or inside running text (paragraphs,
// list items, headings, table cells).
void for_each_export_image(std::vector<ExportDocumentBlock>& blocks, const std::function<void(ExportImage&)>& visit);
void for_each_export_image(const std::vector<ExportDocumentBlock>& blocks,
                           const std::function<void(const ExportImage&)>& visit);

// Appends each image source (trimmed, not empty) once, in order of first use,
// every picture that for_each_export_image visits included.
void collect_export_document_image_sources(const std::vector<ExportDocumentBlock>& blocks,
                                           std::vector<std::string>& sources);

}  // namespace ostrel::chat_export
