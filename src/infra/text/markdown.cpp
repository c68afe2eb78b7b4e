/*
 * Parses Markdown with cmark-gfm and hands the tree out either as a stream of enter and exit
 * events or as an HTML string. Both entry points go through one parse step, which registers the
 * library's extensions, attaches three of them and, for the export flavour, first filters alert
 * marker lines out of the source. Parser and tree travel together in one owning struct, because
 * rendering needs the parser's extension list. A parser or tree that cannot be made aborts the
 * process.
 */
#include "infra/text/markdown.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "infra/text/ascii.hpp"
#include "infra/text/markdown_fences.hpp"
#include "infra/text/text_lines.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::infra {
namespace {

struct ParserDeleter {
  void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct IterDeleter {
  void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

// The parser and the HTML renderer both take their options from here, so the two stages cannot
// disagree about a flavour. Neither set holds CMARK_OPT_UNSAFE, which is what keeps raw HTML out
// of the rendered output.
int flavor_options(MarkdownFlavor flavor) {
  if (flavor == MarkdownFlavor::export_document) return CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES | CMARK_OPT_SMART;
  return CMARK_OPT_DEFAULT;
}

// The extension registry is process-wide; registering it once before the
// first parser keeps concurrent first uses from racing.
void ensure_extensions_registered() {
  static std::once_flag once;
  std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

bool is_quote_line(std::string_view line) {
  // At most three spaces may precede the ">". With four, the loop stops at the third, the next
  // character is still a space, and the line is not a quote but possibly indented code.
  std::size_t spaces = 0;
  while (spaces < line.size() && spaces < 3 && line[spaces] == ' ') ++spaces;
  return spaces < line.size() && line[spaces] == '>';
}

bool is_alert_marker_line(std::string_view line) {
  if (!is_quote_line(line)) return false;
  // The find cannot miss, since is_quote_line has just seen a ">". The whole remainder must be the
  // marker: "> [!Note]" matches, "> [!NOTE] Title" does not.
  std::string_view rest = trim_whitespace(line.substr(line.find('>') + 1));
  return is_one_of(ascii_lowercase(rest), {"[!note]", "[!tip]", "[!important]", "[!warning]", "[!caution]"});
}

// The alert marker that opens a quote is dropped; the quote's other lines
// stay. Lines inside fenced code are never touched.
std::string without_alert_markers(std::string_view text) {
  // No marker can exist without "[!", so most of the work is skipped for such text.
  if (text.find("[!") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  MarkdownFencedCode fenced;
  bool previous_quoted = false;
  std::size_t pos = 0;
  // The bound is inclusive so that text ending in a newline gets a last, empty line; it adds
  // nothing, and the newline before it is already copied.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    bool last = end == std::string_view::npos;
    std::string_view line = text.substr(pos, last ? std::string_view::npos : end - pos);
    // holds() tracks state and must see each line, so it stands first, where short-circuiting
    // cannot skip it. A marker counts only when the line before was not quoted: of "> [!NOTE]"
    // followed by "> [!TIP]", just the first goes, because a dropped line still sets
    // previous_quoted.
    const bool keep = fenced.holds(line) || previous_quoted || !is_alert_marker_line(line);
    previous_quoted = is_quote_line(line);
    if (keep) {
      out.append(line);
      if (!last) out.push_back('\n');
    }
    if (last) break;
    pos = end + 1;
  }
  return out;
}

// Owns both cmark objects. Members are destroyed in reverse order, so the tree is freed before the
// parser.
struct Parsed {
  std::unique_ptr<cmark_parser, ParserDeleter> parser;
  std::unique_ptr<cmark_node, NodeDeleter> root;
};

Parsed parse(std::string_view text, MarkdownFlavor flavor) {
  ensure_extensions_registered();
  Parsed parsed;
  parsed.parser.reset(cmark_parser_new(flavor_options(flavor)));
  if (!parsed.parser) std::abort();
  for (const char* name : {"table", "strikethrough", "tasklist"}) {
    // An extension that the registry does not know is passed over, and its syntax then stays plain
    // text.
    if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name)) {
      cmark_parser_attach_syntax_extension(parsed.parser.get(), extension);
    }
  }
  if (flavor == MarkdownFlavor::export_document) {
    std::string source = without_alert_markers(text);
    cmark_parser_feed(parsed.parser.get(), source.data(), source.size());
  } else {
    cmark_parser_feed(parsed.parser.get(), text.data(), text.size());
  }
  // Finishing handles any last line without a newline and passes ownership of the tree to the
  // caller.
  parsed.root.reset(cmark_parser_finish(parsed.parser.get()));
  if (!parsed.root) std::abort();
  return parsed;
}

MarkdownNodeKind kind_of(cmark_node* node) {
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_DOCUMENT: return MarkdownNodeKind::document;
    case CMARK_NODE_BLOCK_QUOTE: return MarkdownNodeKind::block_quote;
    case CMARK_NODE_LIST: return MarkdownNodeKind::list;
    case CMARK_NODE_ITEM: return MarkdownNodeKind::item;
    case CMARK_NODE_CODE_BLOCK: return MarkdownNodeKind::code_block;
    case CMARK_NODE_HTML_BLOCK: return MarkdownNodeKind::html_block;
    case CMARK_NODE_PARAGRAPH: return MarkdownNodeKind::paragraph;
    case CMARK_NODE_HEADING: return MarkdownNodeKind::heading;
    case CMARK_NODE_THEMATIC_BREAK: return MarkdownNodeKind::thematic_break;
    case CMARK_NODE_FOOTNOTE_DEFINITION: return MarkdownNodeKind::footnote_definition;
    case CMARK_NODE_TEXT: return MarkdownNodeKind::text;
    case CMARK_NODE_SOFTBREAK: return MarkdownNodeKind::soft_break;
    case CMARK_NODE_LINEBREAK: return MarkdownNodeKind::line_break;
    case CMARK_NODE_CODE: return MarkdownNodeKind::code;
    case CMARK_NODE_HTML_INLINE: return MarkdownNodeKind::html_inline;
    case CMARK_NODE_EMPH: return MarkdownNodeKind::emphasis;
    case CMARK_NODE_STRONG: return MarkdownNodeKind::strong;
    case CMARK_NODE_LINK: return MarkdownNodeKind::link;
    case CMARK_NODE_IMAGE: return MarkdownNodeKind::image;
    case CMARK_NODE_FOOTNOTE_REFERENCE: return MarkdownNodeKind::footnote_reference;
    default: break;
  }
  // The extensions' nodes have types assigned at run time; their names are fixed.
  std::string_view name = cmark_node_get_type_string(node);
  if (name == "table") return MarkdownNodeKind::table;
  // Header and body rows share one kind; a visitor can tell the header because it is the first row
  // of its table.
  if (name == "table_header" || name == "table_row") return MarkdownNodeKind::table_row;
  if (name == "table_cell") return MarkdownNodeKind::table_cell;
  if (name == "strikethrough") return MarkdownNodeKind::strikethrough;
  return MarkdownNodeKind::other;
}

// The kinds whose exit event walk_markdown drops, so a visitor gets one event for each of them
// whatever the iterator reports. A new kind without children belongs here too.
bool is_leaf(MarkdownNodeKind kind) {
  switch (kind) {
    case MarkdownNodeKind::text:
    case MarkdownNodeKind::code:
    case MarkdownNodeKind::code_block:
    case MarkdownNodeKind::html_block:
    case MarkdownNodeKind::html_inline:
    case MarkdownNodeKind::soft_break:
    case MarkdownNodeKind::line_break:
    case MarkdownNodeKind::thematic_break:
    case MarkdownNodeKind::footnote_reference:
      return true;
    default:
      return false;
  }
}

// Building a string_view from a null pointer is undefined, so a null from cmark becomes an empty
// view.
std::string_view text_or_empty(const char* text) { return text ? std::string_view(text) : std::string_view(); }

}  // namespace

void walk_markdown(std::string_view text, MarkdownFlavor flavor,
                   const std::function<void(const MarkdownEvent&)>& visit) {
  Parsed parsed = parse(text, flavor);
  // Declared after `parsed`, so the iterator is freed before the tree it walks.
  std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(parsed.root.get()));
  cmark_event_type event_type;
  while ((event_type = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    MarkdownEvent event;
    event.kind = kind_of(node);
    event.enter = event_type == CMARK_EVENT_ENTER;
    if (!event.enter && is_leaf(event.kind)) continue;
    // Containers get their fields on exit as well as on enter, so a visitor can read a link's
    // destination or a heading's level when it closes.
    switch (event.kind) {
      case MarkdownNodeKind::link:
      case MarkdownNodeKind::image:
        event.destination = text_or_empty(cmark_node_get_url(node));
        break;
      case MarkdownNodeKind::text:
      case MarkdownNodeKind::code:
      case MarkdownNodeKind::code_block:
      case MarkdownNodeKind::html_block:
      case MarkdownNodeKind::html_inline:
        event.literal = text_or_empty(cmark_node_get_literal(node));
        break;
      case MarkdownNodeKind::heading:
        event.heading_level = cmark_node_get_heading_level(node);
        break;
      default:
        break;
    }
    // The views point into the tree's own memory, which is freed when this function returns; a
    // visitor that keeps a string must copy it.
    visit(event);
  }
}

std::string render_markdown_html(std::string_view text, MarkdownFlavor flavor) {
  Parsed parsed = parse(text, flavor);
  // The renderer needs the same extension list that the parser used, or it could not write the
  // extensions' nodes properly.
  char* html = cmark_render_html(parsed.root.get(), flavor_options(flavor),
                                 cmark_parser_get_syntax_extensions(parsed.parser.get()));
  std::string out = html ? html : "";
  // The buffer belongs to the caller and comes from cmark's default allocator, the one
  // cmark_parser_new uses, so it goes back there after being copied.
  cmark_get_default_mem_allocator()->free(html);
  return out;
}

}  // namespace ostrel::infra
