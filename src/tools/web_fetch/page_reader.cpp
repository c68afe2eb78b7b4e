/*
 * Fetches a page, decides from its media type whether it is HTML or text, decodes it to UTF-8 and
 * turns HTML into markdown. html_to_markdown parses the page with gumbo, picks the content root
 * and lets Converter walk the tree. Block elements append finished lines to one shared list, while
 * runs of inline content gather in an InlineText until the next block flushes them as a paragraph.
 * Title, walk and finish must run in that order, and the parsed tree must outlive the walk.
 */
#include "tools/web_fetch/page_reader.hpp"

#include <gumbo.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <fmt/core.h>

#include "infra/net/url.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/charset.hpp"
#include "tools/web_fetch/page_transfer.hpp"
#include "tools/web_fetch/tool_web_fetch.hpp"

namespace ostrel::tools::tool_web_fetch {
namespace {

constexpr std::size_t kMetaScanBytes = 1024;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// A blank is written only once a later character needs it, so blanks at both ends vanish: "  a \n
// b " gives "a b".
std::string collapse_blanks(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (is_blank(c)) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// Null means the attribute is missing. The text belongs to the gumbo tree and is valid only as
// long as that tree.
const char* attribute(const GumboElement& element, const char* name) {
  const GumboAttribute* found = gumbo_get_attribute(&element.attributes, name);
  return found ? found->value : nullptr;
}

// A dropped element is skipped with its whole subtree wherever the converter tests it, in blocks,
// lists, table rows, cells and inline content.
bool is_dropped(const GumboElement& element) {
  switch (element.tag) {
    case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_SVG: case GUMBO_TAG_CANVAS: case GUMBO_TAG_IFRAME: case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_BUTTON: case GUMBO_TAG_INPUT: case GUMBO_TAG_SELECT: case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_NAV: case GUMBO_TAG_ASIDE: case GUMBO_TAG_HEADER: case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_HEAD: case GUMBO_TAG_TITLE:
      return true;
    default:
      break;
  }
  // Presence alone hides the element, whatever the value, while aria-hidden below must say "true".
  if (attribute(element, "hidden")) return true;
  const char* aria_hidden = attribute(element, "aria-hidden");
  return aria_hidden && infra::equals_ignore_ascii_case(trim(aria_hidden), "true");
}

int heading_level(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_H1: return 1;
    case GUMBO_TAG_H2: return 2;
    case GUMBO_TAG_H3: return 3;
    case GUMBO_TAG_H4: return 4;
    case GUMBO_TAG_H5: return 5;
    case GUMBO_TAG_H6: return 6;
    default: return 0;
  }
}

// Decides where block_children ends the running paragraph. A tag not listed counts as inline, so
// its text joins the text around it; table rows and cells are absent because table() reads them
// itself.
bool is_block(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_ADDRESS: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_BODY:
    case GUMBO_TAG_CENTER: case GUMBO_TAG_DD: case GUMBO_TAG_DETAILS: case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL: case GUMBO_TAG_DT: case GUMBO_TAG_FIELDSET: case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FORM: case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5:
    case GUMBO_TAG_H6: case GUMBO_TAG_HGROUP: case GUMBO_TAG_HR: case GUMBO_TAG_HTML: case GUMBO_TAG_LI:
    case GUMBO_TAG_MAIN: case GUMBO_TAG_MENU: case GUMBO_TAG_OL: case GUMBO_TAG_P: case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION: case GUMBO_TAG_SUMMARY: case GUMBO_TAG_TABLE: case GUMBO_TAG_UL: case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_LEGEND:
      return true;
    default:
      return false;
  }
}

// A text line that a markdown reader would take as the start of a block.
bool opens_block(std::string_view text) {
  if (text.empty()) return false;
  const char c = text.front();
  if (c == '#' || c == '>' || c == '-' || c == '*' || c == '+') return true;
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  return digits > 0 && digits < text.size() && text[digits] == '.';
}

// Inline content with white space collapsed; "\n" marks a line break.
class InlineText {
 public:
  // Escaping is on for the paragraphs of block_children. It is off for headings, table cells and
  // text inside marks, which do not start a line of their own.
  explicit InlineText(bool escape_line_starts) : escape_(escape_line_starts) {}

  // A blank is only remembered in space_, which lasts from one call to the next. So "a " followed
  // by a bold "b" gives "a **b**" with one space, and blanks at the start of a line are lost.
  void text(std::string_view piece) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      const char c = piece[i];
      if (is_blank(c)) {
        space_ = true;
        continue;
      }
      if (space_ && !at_line_start()) out_ += ' ';
      space_ = false;
      // Without the backslash, page text such as "# 1 in sales" at the start of a line would turn
      // into a heading. Later characters of the line need none.
      if (escape_ && at_line_start() && opens_block(piece.substr(i))) out_ += '\\';
      out_ += c;
    }
  }
  // Markup of our own: never escaped.
  void markup(std::string_view piece) {
    if (piece.empty()) return;
    if (space_ && !at_line_start()) out_ += ' ';
    space_ = false;
    out_ += piece;
  }
  // Asks for a blank without writing it; repeated requests still give one space, and none at a
  // line start.
  void space() { space_ = true; }
  void line_break() {
    out_ += '\n';
    // A blank still waiting before the break is dropped, so no line ends in one.
    space_ = false;
  }
  bool empty() const { return out_.empty(); }
  std::string take() {
    std::string out = std::move(out_);
    // A moved-from string has no defined content, so it is cleared before the object gathers the
    // next paragraph.
    out_.clear();
    space_ = false;
    return out;
  }
  const std::string& value() const { return out_; }

 private:
  bool at_line_start() const { return out_.empty() || out_.back() == '\n'; }

  bool escape_;
  bool space_ = false;
  std::string out_;
};

// Builds the markdown of one page as a list of lines. Two arguments travel down the recursion:
// prefix is what each line of the current nesting starts with ("> " for each quote, two spaces for
// each list level), and tight turns off the empty lines between blocks, as inside list items.
class Converter {
 public:
  explicit Converter(std::string base) : base_(std::move(base)) {}

  // Must come before block_children, since lines are only appended. The empty line counts as a
  // separator, so the first block adds no second one.
  void add_title(std::string_view title) {
    lines_.push_back("# " + collapse_blanks(title));
    lines_.emplace_back();
  }

  // Splits mixed children into paragraphs and blocks. For "x <b>y</b><p>z</p>" the text and the
  // bold run gather as "x **y**", the p flushes them, and "z" becomes a paragraph of its own.
  void block_children(const GumboNode& node, const std::string& prefix, bool tight) {
    InlineText paragraph(true);
    const GumboVector& children = node.v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
      const auto& child = *static_cast<const GumboNode*>(children.data[i]);
      // A dropped block goes to inline_node, which ignores it, so the text before and after it
      // stays one paragraph.
      if (child.type == GUMBO_NODE_ELEMENT && is_block(child.v.element.tag) && !is_dropped(child.v.element)) {
        flush(paragraph, prefix, tight);
        block(child, prefix, tight);
      } else {
        inline_node(child, paragraph);
      }
    }
    flush(paragraph, prefix, tight);
  }

  // Joins the lines, cuts blanks at their ends and folds runs of empty lines into one. The result
  // ends in a single line break, or is empty if there were no lines.
  std::string finish() {
    std::string out;
    bool last_empty = true;  // no empty lines at the start
    for (auto& line : lines_) {
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
      if (line.empty()) {
        if (last_empty) continue;
        last_empty = true;
      } else {
        last_empty = false;
      }
      out += line;
      out += '\n';
    }
    while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
    return out;
  }

 private:
  // Adds the empty line between two blocks, written with the prefix's own marks: inside a quote
  // the prefix "> " gives ">", so the quote is not broken in two. Nothing is added at the very
  // start or after another separator, which lets callers ask both before and after each block.
  void separate(const std::string& prefix, bool tight) {
    if (tight) return;
    std::string marker(trim(prefix));
    if (lines_.empty() || lines_.back() == marker || lines_.back().empty()) return;
    lines_.push_back(marker);
  }

  // The first line of a list item takes the waiting marker in place of the prefix, and the marker
  // already contains the outer prefix. With prefix "  " and marker "- " the item starts as "- a"
  // and goes on as "  b".
  void emit(std::string_view line, const std::string& prefix) {
    if (pending_marker_) {
      lines_.push_back(*pending_marker_ + std::string(line));
      pending_marker_.reset();
    } else {
      lines_.push_back(prefix + std::string(line));
    }
  }

  // Writes the gathered text, one output line for each line break in it. Lines are trimmed and
  // empty ones left out, so "a<br><br>b" gives the two lines "a" and "b".
  void flush(InlineText& paragraph, const std::string& prefix, bool tight) {
    if (paragraph.empty()) return;
    std::string text = paragraph.take();
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    while (true) {
      auto end = rest.find('\n');
      std::string_view line = trim(rest.substr(0, end));
      if (!line.empty()) lines.push_back(line);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    if (lines.empty()) return;
    separate(prefix, tight);
    for (auto line : lines) emit(line, prefix);
    separate(prefix, tight);
  }

  // Gives the inline content of a heading or a cell as one string. Both must fit on a single line,
  // so their callers have line breaks turned into blanks.
  std::string inline_of(const GumboNode& node, bool line_breaks_as_blanks) {
    InlineText text(false);
    inline_children(node, text);
    std::string value = text.take();
    if (line_breaks_as_blanks) std::replace(value.begin(), value.end(), '\n', ' ');
    return std::string(trim(value));
  }

  void block(const GumboNode& node, const std::string& prefix, bool tight) {
    const GumboElement& element = node.v.element;
    if (int level = heading_level(element.tag)) {
      std::string text = collapse_blanks(inline_of(node, true));
      // An empty heading would leave bare "#" marks.
      if (text.empty()) return;
      separate(prefix, tight);
      emit(std::string(static_cast<std::size_t>(level), '#') + " " + text, prefix);
      separate(prefix, tight);
      return;
    }
    switch (element.tag) {
      case GUMBO_TAG_UL:
      case GUMBO_TAG_OL:
        list(node, prefix, tight);
        return;
      case GUMBO_TAG_BLOCKQUOTE:
        separate(prefix, tight);
        // The quote's inside is never tight, even in a list item, so its paragraphs stay apart.
        block_children(node, prefix + "> ", false);
        // The quote's last paragraph leaves a ">" separator behind.
        while (!lines_.empty() && lines_.back() == trim(prefix + ">")) lines_.pop_back();
        separate(prefix, tight);
        return;
      case GUMBO_TAG_PRE:
        pre(node, prefix, tight);
        return;
      case GUMBO_TAG_HR:
        separate(prefix, tight);
        emit("---", prefix);
        separate(prefix, tight);
        return;
      case GUMBO_TAG_TABLE:
        table(node, prefix, tight);
        return;
      // Containers such as div and section leave no mark of their own. Nesting them adds no extra
      // empty lines, because separate skips a repeated separator.
      default:
        separate(prefix, tight);
        block_children(node, prefix, tight);
        separate(prefix, tight);
        return;
    }
  }

  // Only the first number of an ordered list comes from the page: start="5" gives "5. ", "6. " and
  // so on. A missing, unreadable or out-of-range start counts from 1.
  void list(const GumboNode& node, const std::string& prefix, bool tight) {
    const GumboElement& element = node.v.element;
    const bool ordered = element.tag == GUMBO_TAG_OL;
    long number = 1;
    if (const char* start = ordered ? attribute(element, "start") : nullptr) {
      try {
        number = std::stol(std::string(trim(start)));
      } catch (...) {
        number = 1;
      }
    }
    separate(prefix, tight);
    const GumboVector& children = element.children;
    for (unsigned i = 0; i < children.length; ++i) {
      const auto& child = *static_cast<const GumboNode*>(children.data[i]);
      if (child.type != GUMBO_NODE_ELEMENT || is_dropped(child.v.element)) continue;
      if (child.v.element.tag != GUMBO_TAG_LI) {
        // A list placed straight inside a list, without an li around it, is still kept, one level
        // deeper.
        if (child.v.element.tag == GUMBO_TAG_UL || child.v.element.tag == GUMBO_TAG_OL) list(child, prefix + "  ", true);
        continue;
      }
      std::string marker = ordered ? fmt::format("{}. ", number++) : std::string("- ");
      // Left for the first emit inside the item, since only the item's content shows what its
      // first line is.
      pending_marker_ = prefix + marker;
      block_children(child, prefix + "  ", true);
      // An item without output never uses its marker; left in place, it would land on the next
      // line written after the list.
      pending_marker_.reset();
    }
    separate(prefix, tight);
  }

  // Unlike InlineText this keeps blanks and line ends just as the page has them, which
  // preformatted text needs.
  static void raw_text(const GumboNode& node, std::string& out) {
    if (node.type == GUMBO_NODE_TEXT || node.type == GUMBO_NODE_WHITESPACE || node.type == GUMBO_NODE_CDATA) {
      out += node.v.text.text;
      return;
    }
    if (node.type != GUMBO_NODE_ELEMENT) return;
    if (node.v.element.tag == GUMBO_TAG_BR) {
      out += '\n';
      return;
    }
    const GumboVector& children = node.v.element.children;
    for (unsigned i = 0; i < children.length; ++i) raw_text(*static_cast<const GumboNode*>(children.data[i]), out);
  }

  void pre(const GumboNode& node, const std::string& prefix, bool tight) {
    std::string text;
    raw_text(node, text);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // Three backticks within the text would close a fence of the same length early.
    const std::string fence = text.find("```") == std::string::npos ? "```" : "````";
    separate(prefix, tight);
    // The opening fence goes through emit to use up a waiting list marker. The lines after it need
    // only the prefix.
    emit(fence, prefix);
    std::string_view rest = text;
    while (true) {
      auto end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines_.push_back(prefix + std::string(line));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    lines_.push_back(prefix + fence);
    separate(prefix, tight);
  }

  // Goes down only through thead, tbody and tfoot, so the rows of a table nested in a cell are not
  // mixed into the outer one. Rows come in document order.
  void collect_rows(const GumboNode& node, std::vector<const GumboNode*>& rows) {
    const GumboVector& children = node.v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
      const auto& child = *static_cast<const GumboNode*>(children.data[i]);
      if (child.type != GUMBO_NODE_ELEMENT || is_dropped(child.v.element)) continue;
      const GumboTag tag = child.v.element.tag;
      if (tag == GUMBO_TAG_TR) rows.push_back(&child);
      else if (tag == GUMBO_TAG_THEAD || tag == GUMBO_TAG_TBODY || tag == GUMBO_TAG_TFOOT) collect_rows(child, rows);
    }
  }

  // Reads all cells before writing, because each line must have as many columns as the widest row.
  // The first row serves as the header, whether or not it uses th. Rows [a, b] and [c] give "| a |
  // b |", "| --- | --- |" and "| c |  |".
  void table(const GumboNode& node, const std::string& prefix, bool tight) {
    std::vector<const GumboNode*> rows;
    collect_rows(node, rows);
    std::vector<std::vector<std::string>> cells;
    std::size_t columns = 0;
    for (const GumboNode* row : rows) {
      std::vector<std::string> values;
      const GumboVector& children = row->v.element.children;
      for (unsigned i = 0; i < children.length; ++i) {
        const auto& cell = *static_cast<const GumboNode*>(children.data[i]);
        if (cell.type != GUMBO_NODE_ELEMENT || is_dropped(cell.v.element)) continue;
        if (cell.v.element.tag != GUMBO_TAG_TD && cell.v.element.tag != GUMBO_TAG_TH) continue;
        std::string value;
        for (char c : collapse_blanks(inline_of(cell, true))) {
          // A bare "|" would end the cell, so it is written as "\|".
          if (c == '|') value += '\\';
          value += c;
        }
        values.push_back(std::move(value));
      }
      columns = std::max(columns, values.size());
      cells.push_back(std::move(values));
    }
    // Also covers a table without rows, which keeps cells.front() below from reading an empty
    // vector.
    if (columns == 0) return;
    auto row_line = [&](std::vector<std::string> values) {
      values.resize(columns);
      std::string line = "|";
      for (const auto& value : values) line += " " + value + " |";
      return line;
    };
    separate(prefix, tight);
    emit(row_line(cells.front()), prefix);
    emit(row_line(std::vector<std::string>(columns, "---")), prefix);
    for (std::size_t r = 1; r < cells.size(); ++r) emit(row_line(cells[r]), prefix);
    separate(prefix, tight);
  }

  // No value means there is nothing to link to: the attribute is missing, holds a script, or does
  // not resolve. Callers then keep the text and leave out the link.
  std::optional<std::string> resolved(const char* reference) {
    if (!reference) return std::nullopt;
    std::string_view ref = trim(reference);
    if (ref.size() >= 11 && infra::equals_ignore_ascii_case(ref.substr(0, 11), "javascript:")) return std::nullopt;
    return infra::resolve_url_reference(base_, std::string(ref));
  }

  void inline_children(const GumboNode& node, InlineText& out) {
    const GumboVector& children = node.v.element.children;
    for (unsigned i = 0; i < children.length; ++i) inline_node(*static_cast<const GumboNode*>(children.data[i]), out);
  }

  // Wraps the inline content of `node` in `open`/`close`, keeping the blanks around it outside.
  void wrapped(const GumboNode& node, InlineText& out, std::string_view open, std::string_view close) {
    InlineText inner(false);
    inline_children(node, inner);
    const std::string& value = inner.value();
    std::string_view text = trim(value);
    // An element without text gets no marks, so an icon link does not leave an empty "[](...)"
    // behind.
    if (text.empty()) {
      if (!value.empty()) out.space();
      return;
    }
    if (is_blank(value.front())) out.space();
    // Sent as markup because text() would put a backslash before a "**" that starts a line.
    out.markup(fmt::format("{}{}{}", open, text, close));
    if (is_blank(value.back())) out.space();
  }

  // Adds one node to the running text, going down through any element it has no marks for.
  // Comments and other node types without text are ignored.
  void inline_node(const GumboNode& node, InlineText& out) {
    switch (node.type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_WHITESPACE:
        out.text(node.v.text.text);
        return;
      case GUMBO_NODE_ELEMENT:
        break;
      default:
        return;
    }
    const GumboElement& element = node.v.element;
    if (is_dropped(element)) return;
    switch (element.tag) {
      case GUMBO_TAG_BR:
        out.line_break();
        return;
      case GUMBO_TAG_A: {
        auto url = resolved(attribute(element, "href"));
        if (!url) {
          inline_children(node, out);
          return;
        }
        // The closing mark is a view of a temporary string, which lives until the call returns.
        wrapped(node, out, "[", fmt::format("]({})", *url));
        return;
      }
      case GUMBO_TAG_IMG: {
        const char* alt = attribute(element, "alt");
        // Line ends in the alt text would split the image mark over two lines, so they are
        // collapsed first.
        std::string alt_text = alt ? collapse_blanks(alt) : std::string();
        auto url = resolved(attribute(element, "src"));
        if (url)
          out.markup(fmt::format("![{}]({})", alt_text, *url));
        else
          out.text(alt_text);
        return;
      }
      case GUMBO_TAG_STRONG:
      case GUMBO_TAG_B:
        wrapped(node, out, "**", "**");
        return;
      case GUMBO_TAG_EM:
      case GUMBO_TAG_I:
        wrapped(node, out, "*", "*");
        return;
      case GUMBO_TAG_CODE:
        wrapped(node, out, "`", "`");
        return;
      default:
        // A block met here sits inside inline content or a table cell, where no new paragraph can
        // start. The blanks keep its words apart: list items "x" and "y" in a cell read "x y".
        if (is_block(element.tag)) out.space();
        inline_children(node, out);
        if (is_block(element.tag)) out.space();
        return;
    }
  }

  std::string base_;
  // Finished lines without their line ends, separators included; separate looks at the last one to
  // see whether another is needed.
  std::vector<std::string> lines_;
  // Set by list for each item and used up by the first emit after that.
  std::optional<std::string> pending_marker_;
};

// Searches depth first, the node itself included, so the match is the first in document order.
// Null if there is none.
const GumboNode* find_first(const GumboNode& node, GumboTag tag) {
  if (node.type != GUMBO_NODE_ELEMENT) return nullptr;
  if (node.v.element.tag == tag) return &node;
  const GumboVector& children = node.v.element.children;
  for (unsigned i = 0; i < children.length; ++i)
    if (const GumboNode* found = find_first(*static_cast<const GumboNode*>(children.data[i]), tag)) return found;
  return nullptr;
}

std::string text_content(const GumboNode& node) {
  if (node.type == GUMBO_NODE_TEXT || node.type == GUMBO_NODE_WHITESPACE || node.type == GUMBO_NODE_CDATA)
    return node.v.text.text;
  if (node.type != GUMBO_NODE_ELEMENT) return {};
  std::string out;
  const GumboVector& children = node.v.element.children;
  for (unsigned i = 0; i < children.length; ++i) out += text_content(*static_cast<const GumboNode*>(children.data[i]));
  return out;
}

// The tree must be freed with the same options it was parsed with, as they carry the allocator.
struct OutputDeleter {
  void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

// The attributes of one tag's text (after its name): names lower-cased,
// values quoted with " or ' or bare.
std::vector<std::pair<std::string, std::string>> tag_attributes(std::string_view tag) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t at = 0;
  auto skip_blanks = [&] {
    while (at < tag.size() && (is_blank(tag[at]) || tag[at] == '/')) ++at;
  };
  while (true) {
    skip_blanks();
    if (at >= tag.size()) break;
    std::size_t start = at;
    while (at < tag.size() && !is_blank(tag[at]) && tag[at] != '=' && tag[at] != '/') ++at;
    std::string name = infra::ascii_lowercase(tag.substr(start, at - start));
    while (at < tag.size() && is_blank(tag[at])) ++at;
    std::string value;
    if (at < tag.size() && tag[at] == '=') {
      ++at;
      while (at < tag.size() && is_blank(tag[at])) ++at;
      if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) {
        const char quote = tag[at++];
        std::size_t end = tag.find(quote, at);
        // A quote that is never closed runs to the end of the tag. at then ends one past the size,
        // which the bounds tests of the loop allow for.
        if (end == std::string_view::npos) end = tag.size();
        value = std::string(tag.substr(at, end - at));
        at = end + 1;
      } else {
        // A bare value ends only at a blank, so text/html keeps its slash.
        std::size_t end = at;
        while (end < tag.size() && !is_blank(tag[end])) ++end;
        value = std::string(tag.substr(at, end - at));
        at = end;
      }
    }
    // A stray "=" gives an empty name. It is not stored, but it has been stepped over, so the loop
    // still moves on.
    if (!name.empty()) out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

}  // namespace

std::optional<std::string> html_meta_charset(std::string_view page) {
  const std::string_view head = page.substr(0, kMetaScanBytes);
  // Only searched, while values are read from head in their own case. The offsets found here are
  // used on head, so the two must line up byte for byte.
  const std::string lower = infra::ascii_lowercase(head);
  std::size_t at = 0;
  while ((at = lower.find("<meta", at)) != std::string::npos) {
    std::size_t end = lower.find('>', at);
    // Skips the five characters of "<meta". A tag cut off by the scan limit is read as far as it
    // goes.
    std::string_view tag = head.substr(at + 5, end == std::string::npos ? std::string_view::npos : end - at - 5);
    at += 5;
    std::optional<std::string> equiv, content;
    for (const auto& [name, value] : tag_attributes(tag)) {
      if (name == "charset" && !trim(value).empty()) return std::string(trim(value));
      // http-equiv and content may come in either order, so both are gathered before the test
      // below; the first of a repeated one counts.
      if (name == "http-equiv" && !equiv) equiv = value;
      if (name == "content" && !content) content = value;
    }
    if (equiv && content && infra::equals_ignore_ascii_case(trim(*equiv), "content-type"))
      if (auto charset = infra::content_type_charset(*content)) return charset;
  }
  return std::nullopt;
}

// Returns an empty string if the parse gives no tree or no content root.
std::string html_to_markdown(std::string_view html, const std::string& page_url) {
  std::unique_ptr<GumboOutput, OutputDeleter> output(
      gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()));
  if (!output || !output->root) return {};
  const GumboNode& document = *output->root;

  std::string base = page_url;
  // The base may itself be relative, so it is resolved against the page first. One that does not
  // resolve leaves the page's own URL in use.
  if (const GumboNode* base_tag = find_first(document, GUMBO_TAG_BASE))
    if (const char* href = attribute(base_tag->v.element, "href"))
      if (auto resolved = infra::resolve_url_reference(page_url, std::string(trim(href)))) base = *resolved;

  const GumboNode* root = find_first(document, GUMBO_TAG_MAIN);
  if (!root) root = find_first(document, GUMBO_TAG_ARTICLE);
  if (!root) root = find_first(document, GUMBO_TAG_BODY);
  if (!root) return {};

  Converter converter(base);
  // The title stands in for a missing h1. It normally sits in the head, outside the content root,
  // so it is searched for from the top of the document.
  if (!find_first(*root, GUMBO_TAG_H1))
    if (const GumboNode* title = find_first(document, GUMBO_TAG_TITLE)) {
      const std::string text = text_content(*title);
      if (!trim(text).empty()) converter.add_title(text);
    }
  converter.block_children(*root, "", false);
  return converter.finish();
}

std::expected<std::string, std::string> read_page_locally(const std::string& url, const FetchLimits& limits,
                                                          std::stop_token stop) {
  auto page = fetch_page_body(model_url_request(url, kDownloadUserAgent, limits), limits, std::move(stop));
  if (!page) return std::unexpected(page.error());
  const std::string media_type = page->content_type ? infra::content_type_media_type(*page->content_type) : "";
  const auto declared = page->content_type ? infra::content_type_charset(*page->content_type) : std::nullopt;
  bool html = media_type == "text/html" || media_type == "application/xhtml+xml";
  const bool text = media_type == "text/markdown" || media_type == "text/x-markdown" || media_type == "text/plain";
  // Without a declared type the first non-blank byte decides: "<" means HTML, anything else or an
  // empty body is taken as text.
  if (media_type.empty()) {
    const auto first = std::find_if_not(page->bytes.begin(), page->bytes.end(), is_blank);
    html = first != page->bytes.end() && *first == '<';
  } else if (!html && !text) {
    return std::unexpected(
        fmt::format("Fetch failed: '{}' is not a web page; use save_to_ref to download it", media_type));
  }
  if (!html) return infra::decode_to_utf8(page->bytes, declared);
  // The header's charset wins over the page's own. The meta tag is looked up in the raw bytes,
  // because decoding needs the answer first.
  const auto charset = declared ? declared : html_meta_charset(page->bytes);
  return html_to_markdown(infra::decode_to_utf8(page->bytes, charset), url);
}

}  // namespace ostrel::tools::tool_web_fetch
