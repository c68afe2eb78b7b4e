/*
 * Parses report Markdown into a list of typed blocks and offers walks over the pictures in them. A
 * BlockParser goes through the lines once, lets the first matching block kind consume its lines,
 * and hands a quote's inner text to a nested parser. Text pieces are rendered one at a time, each
 * with just the reference definitions it may need, which the outermost parser collects and the
 * nested ones share. The picture walks reach into quotes, lists and tables, so image sources can
 * be collected first and their bytes filled in afterwards.
 */
#include "export/export_document.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <type_traits>

#include "export/export_markdown_text.hpp"
#include "export/export_source_links.hpp"
#include "export/shareable_report.hpp"
#include "infra/text/markdown.hpp"
#include "infra/text/markdown_addresses.hpp"
#include "infra/text/markdown_fences.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat_export {
namespace {

// Lines at "\n" ("\r" before it removed), no empty line after a final "\n".
std::vector<std::string_view> document_lines(std::string_view text) {
  // The lines are views, so `text` must outlive them. "a\r\n\nb\n" gives "a", "" and "b".
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return lines;
}

// Joins the lines from `begin` up to but not including `end`; an empty range gives an empty
// string.
std::string join_range(const std::vector<std::string_view>& lines, std::size_t begin, std::size_t end) {
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    if (i > begin) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

bool is_blank(std::string_view line) { return infra::trim_whitespace(line).empty(); }

// Counts adjacent markers only: ">> a" gives 2, while "> > a" gives 1 and leaves "> a" to be read
// again.
std::size_t leading_quote_markers(std::string_view trimmed_start) {
  std::size_t count = 0;
  while (count < trimmed_start.size() && trimmed_start[count] == '>') ++count;
  return count;
}

// The document's reference definitions, for the pieces of running text read
// one at a time: a piece is read with the definitions of the labels it holds
// in brackets, not with all of them, so many definitions and many pieces stay
// cheap. A label with other than ASCII letters is given to every piece that
// holds a label (its case is folded beyond ASCII).
class ReferenceDefinitions {
 public:
  // Definition lines are copied, so the object does not depend on `text` afterwards.
  explicit ReferenceDefinitions(std::string_view text) {
    for (const infra::MarkdownReferenceDefinition& definition : infra::find_markdown_reference_definitions(text)) {
      std::string line(text.substr(definition.begin, definition.end - definition.begin));
      std::string key = infra::markdown_reference_key(definition.label);
      // The cast is needed because char may be signed, and a byte above ASCII would then compare
      // as negative.
      if (std::any_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        folded_.push_back(std::move(line));
      } else {
        by_key_.emplace(std::move(key), std::move(line));  // the first definition of a label holds
      }
    }
  }

  // The definition lines for the labels in `piece`.
  std::string for_piece(std::string_view piece) const {
    if (by_key_.empty() && folded_.empty()) return {};
    std::set<std::string_view> taken;
    std::string lines;
    // Adds a definition once even if the piece names its label several times. The set holds views
    // of strings this object owns, which do not move during the call.
    auto add = [&](const std::string& line) {
      if (!taken.insert(line).second) return;
      if (!lines.empty()) lines.push_back('\n');
      lines += line;
    };
    bool any_label = false;
    for (std::size_t open = piece.find('['); open != std::string_view::npos; open = piece.find('[', open + 1)) {
      // Looks for the next bracket of either sort, so only innermost pairs are looked up: in "[a
      // [b] c]" the first "[" meets another "[" and is passed over, and "b" is the label tried. In
      // "[text][ref]" both are tried.
      const std::size_t close = piece.find_first_of("[]", open + 1);
      if (close == std::string_view::npos) break;
      if (piece[close] != ']') continue;
      any_label = true;
      auto found = by_key_.find(infra::markdown_reference_key(piece.substr(open + 1, close - open - 1)));
      if (found != by_key_.end()) add(found->second);
    }
    if (any_label) {
      for (const std::string& line : folded_) add(line);
    }
    return lines;
  }

 private:
  std::map<std::string, std::string, std::less<>> by_key_;
  std::vector<std::string> folded_;
};

// Parses one text per object: `lines_` points into `text_`, and `definitions_` may point into the
// parser itself, so it must not be copied or moved once parsing has begun. A second parse would
// still use the definitions of the first text.
class BlockParser {
 public:
  BlockParser(std::string_view title, bool drop_title_heading, std::size_t depth,
              const ReferenceDefinitions* definitions = nullptr)
      : title_(title), drop_title_(drop_title_heading), depth_(depth), definitions_(definitions) {}

  std::expected<std::vector<ExportDocumentBlock>, std::string> parse(std::string_view markdown) {
    auto normalised = normalize_export_markdown_body(markdown);
    if (!normalised) return std::unexpected(normalised.error());
    text_ = std::move(*normalised);
    lines_ = document_lines(text_);
    // The outermost parser reads the definitions of the whole text, quotes included.
    if (!definitions_) definitions_ = &own_definitions_.emplace(text_);
    std::vector<ExportDocumentBlock> blocks;
    std::size_t i = 0;
    // The order of the tests decides what a line is, and a paragraph is what remains. Every branch
    // must move `i` forward or the loop would not end; the block methods therefore return the
    // index of the first line they did not consume.
    while (i < lines_.size()) {
      std::string_view line = lines_[i];
      std::string_view trimmed = infra::trim_whitespace(line);
      if (trimmed.empty() || trimmed == "---") {
        ++i;
      } else if (auto fence = infra::markdown_opening_fence(line)) {
        i = code_block(i, *fence, blocks);
      } else if (auto heading = parse_export_heading_line(line, definitions_->for_piece(line))) {
        // Keeps the title from appearing both in the document's title and in its blocks. The flag
        // is cleared at the first match, so a later heading with the same text stays.
        if (drop_title_ && heading->level == 1 && heading->text == title_) {
          drop_title_ = false;
        } else {
          blocks.push_back({ExportHeading{std::move(heading->text), heading->level, std::move(heading->images)}});
        }
        ++i;
      } else if (line.find('|') != std::string_view::npos &&
                 is_markdown_table_divider(i + 1 < lines_.size() ? lines_[i + 1] : std::string_view())) {
        i = table(i, blocks);
      } else if (trimmed.starts_with('>')) {
        auto next = quote(i, blocks);
        if (!next) return std::unexpected(next.error());
        i = *next;
      } else if (auto image = parse_standalone_markdown_image(trimmed)) {
        // No definitions are passed to this test, so a picture given by reference, such as
        // "![a][r]", goes on to paragraph(), which turns a lone picture into the same kind of
        // block.
        blocks.push_back({std::move(*image)});
        ++i;
      } else if (auto item = parse_export_list_line(line, definitions_->for_piece(line))) {
        i = list(i, std::move(*item), blocks);
      } else {
        i = paragraph(i, blocks);
      }
    }
    return blocks;
  }

 private:
  std::size_t code_block(std::size_t start, const infra::MarkdownFence& fence,
                         std::vector<ExportDocumentBlock>& blocks) {
    std::size_t i = start + 1;
    std::size_t end = i;
    while (end < lines_.size() && !infra::closes_markdown_fence(fence, lines_[end])) ++end;
    std::string code = join_range(lines_, i, end);
    std::string_view text = infra::trim_whitespace_end(code);
    if (!text.empty()) blocks.push_back({ExportCode{std::string(text)}});
    return end < lines_.size() ? end + 1 : end;
  }

  // The header row fixes the column count for all rows. A blank line ends the table and is
  // consumed; a line without "|" or another divider ends it too, but is left for the main loop.
  std::size_t table(std::size_t start, std::vector<ExportDocumentBlock>& blocks) {
    ExportTable table;
    const std::vector<std::string> header_cells = split_markdown_table_row(lines_[start]);
    const std::size_t columns = header_cells.size();
    table.headers = normalize_table_cells(header_cells, columns, definitions_->for_piece(lines_[start]));
    // Skips the header and the divider, which parse() has already recognised.
    std::size_t i = start + 2;
    while (i < lines_.size()) {
      std::string_view line = lines_[i];
      if (is_blank(line)) {
        ++i;
        break;
      }
      if (line.find('|') == std::string_view::npos || is_markdown_table_divider(line)) break;
      table.rows.push_back(
          normalize_table_cells(split_markdown_table_row(line), columns, definitions_->for_piece(line)));
      ++i;
    }
    blocks.push_back({std::move(table)});
    return i;
  }

  // Blank lines do not end a quote, so "> a", an empty line and "> b" form one quote with two
  // paragraphs. The first non-blank line without ">" ends it and is left for the caller. Errors of
  // the nested parse are passed up.
  std::expected<std::size_t, std::string> quote(std::size_t start, std::vector<ExportDocumentBlock>& blocks) {
    std::vector<std::string> taken;
    std::size_t i = start;
    for (; i < lines_.size(); ++i) {
      std::string_view line = lines_[i];
      if (is_blank(line)) {
        taken.emplace_back();
        continue;
      }
      std::string_view rest = infra::trim_whitespace_start(line);
      if (!rest.starts_with('>')) break;
      // Below the depth bound one level of ">" is taken per nested parse, so
      // a deep line keeps its inner markers as text of the deepest quote.
      std::size_t markers = leading_quote_markers(rest);
      if (depth_ + 1 >= kMaxQuoteDepth) markers = 1;
      taken.emplace_back(infra::trim_whitespace_start(rest.substr(markers)));
    }
    std::string nested_text;
    for (std::size_t k = 0; k < taken.size(); ++k) {
      if (k > 0) nested_text.push_back('\n');
      nested_text += taken[k];
    }
    // A quote of nothing but ">" markers is left out rather than failing the export.
    if (infra::is_all_whitespace(nested_text)) return i;
    std::vector<ExportDocumentBlock> nested;
    // Bounds the recursion whatever the input holds: each nested parser is one level deeper, and
    // at the bound parse_flat is called, which starts no further parser.
    if (depth_ + 1 >= kMaxQuoteDepth) {
      BlockParser flat(title_, false, kMaxQuoteDepth);
      auto parsed = flat.parse_flat(nested_text);
      if (!parsed) return std::unexpected(parsed.error());
      nested = std::move(*parsed);
    } else {
      // Sharing the outer definitions lets a link inside the quote use a definition written
      // elsewhere in the document. The title heading is dropped only at the top level, hence
      // false.
      BlockParser inner(title_, false, depth_ + 1, definitions_);
      auto parsed = inner.parse(nested_text);
      if (!parsed) return std::unexpected(parsed.error());
      nested = std::move(*parsed);
    }
    // A quote can hold text and still give no blocks, for example when its only line is "---".
    if (!nested.empty()) blocks.push_back({ExportQuote{std::move(nested)}});
    return i;
  }

  // At the depth bound the quote's text is kept as it is, its remaining ">"
  // markers included, rather than read as further quotes.
  std::expected<std::vector<ExportDocumentBlock>, std::string> parse_flat(std::string_view markdown) {
    auto normalised = normalize_export_markdown_body(markdown);
    if (!normalised) return std::unexpected(normalised.error());
    std::vector<ExportDocumentBlock> blocks;
    blocks.push_back({ExportParagraph{std::string(infra::trim_whitespace(*normalised))}});
    return blocks;
  }

  // The first item decides whether the list is ordered. In "- a", "- b", "1. c" the third line
  // ends the list unconsumed and starts a new one. A blank line also ends the list, but is
  // consumed.
  std::size_t list(std::size_t start, ExportListLine first, std::vector<ExportDocumentBlock>& blocks) {
    ExportList list;
    list.ordered = first.ordered;
    list.items.push_back({std::move(first.text), first.level, std::move(first.images)});
    std::size_t i = start + 1;
    while (i < lines_.size()) {
      if (is_blank(lines_[i])) {
        ++i;
        break;
      }
      auto item = parse_export_list_line(lines_[i], definitions_->for_piece(lines_[i]));
      if (!item || item->ordered != list.ordered) break;
      list.items.push_back({std::move(item->text), item->level, std::move(item->images)});
      ++i;
    }
    blocks.push_back({std::move(list)});
    return i;
  }

  std::size_t paragraph(std::size_t start, std::vector<ExportDocumentBlock>& blocks) {
    // The first line is taken without a test, since parse() found no other kind for it; this also
    // guarantees progress.
    std::size_t i = start + 1;
    while (i < lines_.size()) {
      std::string_view line = lines_[i];
      // Only a yes or no is wanted from the heading and list tests, so no definitions are given.
      // Other kinds do not interrupt a paragraph: a line starting with ">" directly below
      // paragraph text is joined to it.
      if (is_blank(line) || infra::markdown_opening_fence(line) || parse_export_heading_line(line) ||
          parse_export_list_line(line))
        break;
      ++i;
    }
    std::string joined = join_range(lines_, start, i);
    ExportRunningText running =
        render_markdown_running_text(infra::trim_whitespace(joined), definitions_->for_piece(joined));
    // Text that renders to nothing gives no block, yet its lines count as consumed.
    if (running.text.empty()) return i;
    // A paragraph that is one picture and nothing else is laid out as a picture alone on its line.
    if (running.images.size() == 1 && running.images[0].begin == 0 && running.images[0].end == running.text.size()) {
      blocks.push_back({std::move(running.images[0].image)});
    } else {
      blocks.push_back({ExportParagraph{std::move(running.text), std::move(running.images)}});
    }
    return i;
  }

  // A view: the caller's title must outlive the parse.
  std::string_view title_;
  bool drop_title_;
  std::size_t depth_;
  // Either the outer parser's definitions or, at the top level, the address of `own_definitions_`.
  const ReferenceDefinitions* definitions_;
  std::optional<ReferenceDefinitions> own_definitions_;
  // Owns the bytes that `lines_` points into, so it must not change while the lines are in use.
  std::string text_;
  std::vector<std::string_view> lines_;
};

// `Blocks` is the block list, const or not; `visit` takes an ExportImage of the same constness.
template <typename Blocks, typename Visit>
void visit_images(Blocks& blocks, const Visit& visit) {
  // Visits pictures in document order, table headers before rows. Block kinds without a branch,
  // such as code, are passed over silently, so a new kind that holds pictures needs a branch here
  // or its pictures would be neither collected nor given bytes.
  for (auto& block : blocks) {
    std::visit(
        [&](auto& value) {
          using Value = std::remove_cvref_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, ExportImage>) {
            visit(value);
          } else if constexpr (std::is_same_v<Value, ExportQuote>) {
            visit_images(value.blocks, visit);
          } else if constexpr (std::is_same_v<Value, ExportParagraph> || std::is_same_v<Value, ExportHeading>) {
            for (auto& inline_image : value.images) visit(inline_image.image);
          } else if constexpr (std::is_same_v<Value, ExportList>) {
            for (auto& item : value.items) {
              for (auto& inline_image : item.images) visit(inline_image.image);
            }
          } else if constexpr (std::is_same_v<Value, ExportTable>) {
            const auto visit_row = [&](auto& cells) {
              for (auto& cell : cells) {
                for (auto& inline_image : cell.images) visit(inline_image.image);
              }
            };
            visit_row(value.headers);
            for (auto& row : value.rows) visit_row(row);
          }
        },
        block.value);
  }
}

}  // namespace

// The title is settled before the blocks are parsed, because the parser compares headings with it.
// A missing or blank title is replaced by the default one.
std::expected<ExportDocument, std::string> parse_export_document(std::string_view markdown) {
  auto normalised = normalize_export_markdown_body(markdown);
  if (!normalised) return std::unexpected(normalised.error());
  ExportDocument document;
  auto title = extract_report_title(*normalised);
  document.title = title && !infra::is_all_whitespace(*title) ? *title : std::string(kDefaultReportTitle);
  auto blocks = parse_export_blocks(*normalised, document.title, true);
  if (!blocks) return std::unexpected(blocks.error());
  // Reached, for example, when nothing but the dropped title heading was in the text.
  if (blocks->empty()) return std::unexpected(std::string(kChatReportEmpty));
  document.blocks = std::move(*blocks);
  return document;
}

// Depth 0 and no definitions make this the outermost parser, which collects the definitions
// itself.
std::expected<std::vector<ExportDocumentBlock>, std::string> parse_export_blocks(std::string_view markdown,
                                                                                std::string_view title,
                                                                                bool drop_title_heading) {
  BlockParser parser(title, drop_title_heading, 0);
  return parser.parse(markdown);
}

// "## Results" gives level 2 and "Results". No space is required after the markers, so "#x" is a
// heading too, while seven markers or markers without text are not.
std::optional<ExportHeadingLine> parse_export_heading_line(std::string_view line, std::string_view definitions) {
  std::string_view trimmed = infra::trim_whitespace(line);
  std::size_t level = 0;
  while (level < trimmed.size() && trimmed[level] == '#') ++level;
  if (level < 1 || level > 6) return std::nullopt;
  std::string_view rest = infra::trim_whitespace_start(trimmed.substr(level));
  if (rest.empty()) return std::nullopt;
  ExportRunningText running = render_markdown_running_text(rest, definitions);
  return ExportHeadingLine{static_cast<std::uint8_t>(level), std::move(running.text), std::move(running.images)};
}

// A marker counts only with a space behind it, so "-5" and "*word*" are no items. For "12. x" two
// digits are found, four characters are removed and "x" is left; the number itself is not kept. An
// item without text is refused.
std::optional<ExportListLine> parse_export_list_line(std::string_view line, std::string_view definitions) {
  std::size_t indent = 0;
  while (indent < line.size() && (line[indent] == ' ' || line[indent] == '\t')) ++indent;
  std::string_view rest = line.substr(indent);
  ExportListLine item;
  if (rest.size() >= 2 && (rest[0] == '-' || rest[0] == '*' || rest[0] == '+') && rest[1] == ' ') {
    rest.remove_prefix(2);
  } else {
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 0 || !rest.substr(digits).starts_with(". ")) return std::nullopt;
    rest.remove_prefix(digits + 2);
    item.ordered = true;
  }
  ExportRunningText running = render_markdown_running_text(infra::trim_whitespace(rest), definitions);
  if (running.text.empty()) return std::nullopt;
  item.text = std::move(running.text);
  item.images = std::move(running.images);
  // Two characters of indentation make one level, and a tab counts as one character: four spaces
  // give 2, three give 1, a single tab gives 0.
  item.level = indent / 2;
  return item;
}

// Returns exactly `columns` cells: with three columns, a row of two gets an empty third cell and a
// row of five loses its last two.
std::vector<ExportRunningText> normalize_table_cells(const std::vector<std::string>& cells, std::size_t columns,
                                                     std::string_view definitions) {
  std::vector<ExportRunningText> out;
  out.reserve(columns);
  for (std::size_t i = 0; i < columns; ++i) {
    out.push_back(i < cells.size() ? render_markdown_running_text(cells[i], definitions) : ExportRunningText{});
  }
  return out;
}

std::optional<ExportImage> parse_standalone_markdown_image(std::string_view line) {
  // Only an image can open a line that holds nothing but that image.
  if (!infra::trim_whitespace_start(line).starts_with("![")) return std::nullopt;
  // `inside` is true between entering and leaving the image, `seen` records that there was one,
  // and `other` that the line holds something besides it.
  bool inside = false;
  bool seen = false;
  bool other = false;
  std::string destination;
  std::string alt;
  infra::walk_markdown(line, infra::MarkdownFlavor::export_document, [&](const infra::MarkdownEvent& event) {
    using infra::MarkdownNodeKind;
    if (event.kind == MarkdownNodeKind::document || event.kind == MarkdownNodeKind::paragraph) return;
    if (event.kind == MarkdownNodeKind::image) {
      if (event.enter) {
        if (seen) other = true;
        seen = true;
        destination = event.destination;
        inside = true;
      } else {
        inside = false;
      }
      return;
    }
    // What lies within the image becomes its alt text with the markup dropped: "a *b* c" is
    // gathered as "a b c".
    if (inside) {
      if (event.kind == MarkdownNodeKind::text || event.kind == MarkdownNodeKind::code) {
        alt.append(event.literal);
      } else if (event.kind == MarkdownNodeKind::soft_break || event.kind == MarkdownNodeKind::line_break) {
        if (!alt.ends_with(' ')) alt.push_back(' ');
      }
      return;
    }
    if (event.kind == MarkdownNodeKind::text) {
      // Whitespace around the picture is tolerated; visible text means the line is not a picture
      // alone.
      if (!infra::is_all_whitespace(event.literal)) other = true;
    } else if (event.kind != MarkdownNodeKind::soft_break && event.kind != MarkdownNodeKind::line_break) {
      other = true;
    }
  });
  if (!seen || other) return std::nullopt;
  // The last member stays empty: parsing reads no picture bytes, that is left to the asset step.
  return ExportImage{std::string(infra::trim_whitespace(alt)), std::move(destination), std::nullopt};
}

// The non-const form lets the visitor change pictures in place, as filling in their bytes
// requires.
void for_each_export_image(std::vector<ExportDocumentBlock>& blocks, const std::function<void(ExportImage&)>& visit) {
  visit_images(blocks, visit);
}

void for_each_export_image(const std::vector<ExportDocumentBlock>& blocks,
                           const std::function<void(const ExportImage&)>& visit) {
  visit_images(blocks, visit);
}

// Adds each trimmed source once, in order of first appearance. Sources already in the list count
// as seen, and blank ones are skipped. Bytes are later matched by the trimmed source, so the
// trimming must stay the same on both sides.
void collect_export_document_image_sources(const std::vector<ExportDocumentBlock>& blocks,
                                           std::vector<std::string>& sources) {
  for_each_export_image(blocks, [&](const ExportImage& image) {
    std::string_view src = infra::trim_whitespace(image.src);
    if (src.empty() || std::find(sources.begin(), sources.end(), src) != sources.end()) return;
    sources.emplace_back(src);
  });
}

}  // namespace ostrel::chat_export
