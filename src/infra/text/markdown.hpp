#pragma once
// Markdown read with cmark-gfm: a walk over the parsed nodes as enter and exit
// events, and HTML rendering in the library's safe mode (raw HTML is replaced
// by a comment and `javascript:`, `vbscript:`, `file:` and non-image `data:`
// link targets are emptied). Two fixed option sets exist; nothing else is
// configurable on purpose, so every caller of one set reads Markdown alike.
#include <functional>
#include <string>
#include <string_view>

namespace ostrel::infra {

enum class MarkdownFlavor {
  // Chat export: tables, strikethrough, task lists, footnotes and smart
  // punctuation. A quote whose first line is a GitHub-style alert marker
  // ("[!NOTE]", "[!TIP]", "[!IMPORTANT]", "[!WARNING]", "[!CAUTION]") loses
  // that line and reads as an ordinary quote.
  export_document,
  // Report cards: tables, strikethrough and task lists only.
  report_card,
};

enum class MarkdownNodeKind {
  document,
  block_quote,
  list,
  item,
  code_block,
  html_block,
  paragraph,
  heading,
  thematic_break,
  footnote_definition,
  table,
  table_row,
  table_cell,
  text,
  soft_break,
  line_break,
  code,
  html_inline,
  emphasis,
  strong,
  strikethrough,
  link,
  image,
  footnote_reference,
  other,
};

struct MarkdownEvent {
  // Leaf nodes (text, code, code blocks, breaks, raw HTML, thematic breaks,
  // footnote references) give one event with `enter` set and no exit.
  bool enter = true;
  MarkdownNodeKind kind = MarkdownNodeKind::other;
  std::string_view destination;  // links and images
  std::string_view literal;      // text, code, code blocks, raw HTML
  int heading_level = 0;         // headings
};

// Parses `text` and calls `visit` for every node in document order. The views
// in an event live until `visit` returns.
void walk_markdown(std::string_view text, MarkdownFlavor flavor, const std::function<void(const MarkdownEvent&)>& visit);

// The HTML of `text` (CommonMark's HTML writer with the flavour's extensions).
std::string render_markdown_html(std::string_view text, MarkdownFlavor flavor);

}  // namespace ostrel::infra
