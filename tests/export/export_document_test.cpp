/*
 * Checks the parser that turns Markdown into a tree of export blocks. Small dump helpers flatten
 * that tree into one line of notation, so a case is just an input and an expected string: letters
 * name the block kind, and pictures show up at their place in the text. The block tests feed whole
 * documents through the parser, and the later ones try the line parsers, the gathering of picture
 * sources and the limit on nested quotes.
 */
#include "export/export_document.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace ostrel::chat_export;

// Declared ahead of its body because a quote holds blocks of its own: dump_block calls dump for
// them, and dump calls dump_block again.
std::string dump(const std::vector<ExportDocumentBlock>& blocks);

// The text with each picture inside it as "{alt<src>}" in place of its text.
std::string running(const std::string& text, const std::vector<ExportInlineImage>& images) {
  std::string out;
  std::size_t pos = 0;
  for (const ExportInlineImage& image : images) {
    // Spans must come in order, must not overlap and must end inside the text. A bad one returns a
    // message that matches no expected dump, and so keeps the last substr from starting past the
    // end, which would throw. For "See a here" with a span from 4 to 5, the output is "See ", the
    // picture in braces, then " here".
    if (image.begin < pos || image.end > text.size()) return "bad span in: " + text;
    out += text.substr(pos, image.begin - pos) + "{" + image.image.alt + "<" + image.image.src + ">}";
    pos = image.end;
  }
  return out + text.substr(pos);
}

std::string dump_block(const ExportDocumentBlock& block) {
  // std::visit needs an overload for every alternative of the block variant, so a new block kind
  // fails to compile here until it gets a notation.
  struct Visitor {
    std::string operator()(const ExportHeading& h) const {
      return "H" + std::to_string(h.level) + " " + running(h.text, h.images);
    }
    std::string operator()(const ExportParagraph& p) const { return "P " + running(p.text, p.images); }
    std::string operator()(const ExportList& l) const {
      std::string out;
      for (const auto& item : l.items) {
        // Items of one list are joined by a space but blocks by "; ", which makes list borders
        // visible: "L0u a L1u b" is one list with a nested item, "L0u a; L0u b" is two lists.
        if (!out.empty()) out += " ";
        out += "L" + std::to_string(item.level) + (l.ordered ? "o " : "u ") + running(item.text, item.images);
      }
      return out;
    }
    std::string operator()(const ExportCode& c) const { return "C " + c.text; }
    std::string operator()(const ExportQuote& q) const { return "Q[" + dump(q.blocks) + "]"; }
    std::string operator()(const ExportTable& t) const {
      std::string out = "T ";
      auto row = [](const std::vector<ExportRunningText>& cells) {
        std::string text;
        // The bar goes before every cell but the first, so an empty cell padded in at the end
        // still shows, as in "4|".
        for (std::size_t i = 0; i < cells.size(); ++i) text += (i ? "|" : "") + running(cells[i].text, cells[i].images);
        return text;
      };
      out += row(t.headers);
      for (const auto& r : t.rows) out += " / " + row(r);
      return out;
    }
    std::string operator()(const ExportImage& i) const { return "I " + i.alt + " <" + i.src + ">"; }
  };
  return std::visit(Visitor{}, block.value);
}

// One block a line, "; " between blocks of a quote.
std::string dump(const std::vector<ExportDocumentBlock>& blocks) {
  std::string out;
  for (const auto& block : blocks) {
    if (!out.empty()) out += "; ";
    out += dump_block(block);
  }
  return out;
}

std::string parse_dump(std::string_view markdown) {
  auto document = parse_export_document(markdown);
  // Errors become text as well, which lets failing documents share a table with parsed ones.
  if (!document) return "error: " + document.error();
  return document->title + " => " + dump(document->blocks);
}

TEST(ExportDocument, BlocksOfTheReport) {
  struct Case {
    const char* markdown;
    const char* dump;
  };
  // A heading equal to the title is taken out of the body once: "# Title" alone leaves nothing and
  // is an error, and of two such lines one stays. The title keeps its raw Markdown, so "*Title*"
  // differs from the heading text "Title" and that heading remains. Table rows are cut or padded
  // to the width of the header, code blocks with only blank lines vanish, and a fence that is
  // never closed runs to the end.
  const Case cases[] = {
      {"# Title", "error: Chat report is empty"},
      {"```\n \n```", "error: Export content is empty"},
      {"# *Title*", "*Title* => H1 Title"},
      {"# Title\n# Title\n## Title", "Title => H1 Title; H2 Title"},
      {"#text\n####### seven\n## closed ##", "text => P ####### seven; H2 closed ##"},
      {"para\n```\n  code\n  more", "Chat Report => P para; C   code\n  more"},
      {"x\n```\n\n   \n```\ny", "Chat Report => P x; P y"},
      {"a|b\n---", "Chat Report => T a|b"},
      {"| a | b |\n|---|---|\n| 1 | 2 | 3 |\n| 4 |\n\nafter", "Chat Report => T a|b / 1|2 / 4|; P after"},
      {"a|b\n--|--\n1|2\nplain", "Chat Report => T a|b / 1|2; P plain"},
      {"> one\n>\n> two", "Chat Report => Q[P one; P two]"},
      {"> one\nnext", "Chat Report => Q[P one]; P next"},
      {"> ```\n> code\n> ```", "Chat Report => Q[P code]"},  // the nested body loses its outer fence
      {">\n> \n>>\n\nafter", "Chat Report => P after"},
      {"> > deep", "Chat Report => Q[Q[P deep]]"},
      {"- a\n  - b\n1. c", "Chat Report => L0u a L1u b; L0o c"},
      {"- a\n\n- b", "Chat Report => L0u a; L0u b"},
      {"1) no\n-x", "Chat Report => P no\n-x"},
      {"line\n> quoted", "Chat Report => P linequoted"},
      {"![](x.png)", "Chat Report => I  <x.png>"},
      {"![a](x.png) word", "Chat Report => P {a<x.png>} word"},
      {"[![a](x.png)](https://a.example)", "Chat Report => P {a<x.png>} (https://a.example)"},
      {"![a](x.png) ![b](y.png)", "Chat Report => P {a<x.png>} {b<y.png>}"},
      {"**bold** and [link](https://a.example)\n---\nstill", "Chat Report => P bold and link (https://a.example)still"},
      // Fenced code as the page reads it: backtick or tilde fences, closed by a line of the same character at
      // least as long and nothing else, in quotes too; a backtick in a backtick fence's info string makes no fence.
      {"~~~ md\n![a](x.png)\n```\n~~~\nafter", "Chat Report => C ![a](x.png)\n```; P after"},
      {"x\n````\n```\n![a](x.png)\n```\n````", "Chat Report => P x; C ```\n![a](x.png)\n```"},
      {"~~~\ncode\n~~~ not\n~~~~\nafter", "Chat Report => C code\n~~~ not; P after"},
      {"para\n~~~\n![a](x.png)", "Chat Report => P para; C ![a](x.png)"},
      {"> ~~~\n> ![a](x.png)\n> ~~~\n> ![b](y.png)", "Chat Report => Q[C ![a](x.png); I b <y.png>]"},
      {"```js `x`\n![a](x.png)", "Chat Report => P ```js x\n{a<x.png>}"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_dump(c.markdown), c.dump) << c.markdown;
}

// Pictures inside running text keep their place in it, and reference-style
// pictures resolve against the definitions of the whole document, as the page
// reads them.
TEST(ExportDocument, PicturesInRunningTextAndByReference) {
  struct Case {
    const char* markdown;
    const char* dump;
  };
  // The title is left out of these dumps, so the expected text starts at the first block. A
  // picture with an empty source gets no span: "![]()" leaves just the word Image in the text. A
  // reference without a usable definition stays as it was written.
  const Case cases[] = {
      {"See ![](<my chart.png>) here.", "P See {<my chart.png>} here."},
      {"See ![a](x.png)\nand ![b](y%20z.png).", "P See {a<x.png>}\nand {b<y%20z.png>}."},
      {"![![in](x.png)](y.png) after", "P {in (x.png)<y.png>} after"},  // an image in alt text is text
      {"![]() and text", "P Image and text"},
      {"- item ![a](x.png)\n- ![b](y.png)", "L0u item {a<x.png>} L0u {b<y.png>}"},
      // Reference-style pictures, "[label]" matched without regard to case and spacing.
      {"![a][chart]\n\n[chart]: x.png", "I a <x.png>"},
      {"See ![a][c 1] and ![B][] and ![d].\n\n[C  1]: <my chart.png>\n[b]: y.png \"T\"\n[D]: z.png",
       "P See {a<my chart.png>} and {B<y.png>} and {d<z.png>}."},
      {"[图表]: x.png\n\nSee ![a][图表].", "P See {a<x.png>}."},
      {"- ![a][r] item\n\n> [r]: x.png", "L0u {a<x.png>} item"},  // a definition inside a quote serves all
      {"> See ![a][r].\n\n[r]: x.png", "Q[P See {a<x.png>}.]"},
      {"[r]: x.png\n[r]: y.png\n\nSee ![a][r].", "P See {a<x.png>}."},  // the first definition holds
      // Not definitions: inside fenced code, a footnote, a line that continues a paragraph.
      {"```\n[r]: x.png\n```\n\nSee ![a][r].", "C [r]: x.png; P See ![a][r]."},
      {"Text\n[r]: x.png\n\nSee ![a][r].", "P Text\n[r]: x.png; P See ![a][r]."},
      {"See ![a][^1].\n\n[^1]: x.png", "P See ![a][^1]."},
      // In headings and table cells, inline and by reference; a cell's code span stays as written.
      {"## Chart ![a](<my chart.png>) here", "H2 Chart {a<my chart.png>} here"},
      {"# ![logo][l] Report\n\n[l]: x.png", "H1 {logo<x.png>} Report"},
      {"| a | ![b](x.png) |\n|---|---|\n| ![c][r] | `d*e*f` |\n\n[r]: y.png", "T a|{b<x.png>} / {c<y.png>}|d*e*f"},
      {"> | ![a](x.png) |\n> |---|", "Q[T {a<x.png>}]"},
  };
  for (const Case& c : cases) {
    auto document = parse_export_document(c.markdown);
    // Reading the value of an expected that holds an error is undefined, so the test has to stop
    // here.
    ASSERT_TRUE(document) << c.markdown;
    EXPECT_EQ(dump(document->blocks), c.dump) << c.markdown;
  }
}

TEST(ExportDocument, LineTests) {
  // The level is the number of # marks. Leading spaces are allowed, and inline marks are folded
  // away while the case of the words is kept.
  auto heading = parse_export_heading_line("   ###  Mixed *case* ");
  ASSERT_TRUE(heading);
  EXPECT_EQ(heading->level, 3);
  EXPECT_EQ(heading->text, "Mixed case");
  EXPECT_FALSE(parse_export_heading_line("#   "));
  // Indentation sets the level: two spaces give level 1 in the block test above, and two tabs with
  // two spaces give level 2 here.
  auto item = parse_export_list_line("\t\t  12. **x**");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->level, 2u);
  EXPECT_TRUE(item->ordered);
  EXPECT_EQ(item->text, "x");
  EXPECT_FALSE(parse_export_list_line("- "));
  // The marker is followed by something, but the tags fold to nothing, so this counts as empty
  // just like "- ".
  EXPECT_FALSE(parse_export_list_line("-   <b></b>"));
  const auto texts = [](const std::vector<ExportRunningText>& cells) {
    std::vector<std::string> out;
    for (const ExportRunningText& cell : cells) out.push_back(running(cell.text, cell.images));
    return out;
  };
  // The second argument is the column count of the table: surplus cells are dropped at the end and
  // missing ones are added as empty text.
  EXPECT_EQ(texts(normalize_table_cells({"*a*", "b", "c"}, 2)), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(texts(normalize_table_cells({"a"}, 3)), (std::vector<std::string>{"a", "", ""}));
  // The third argument is the Markdown in which reference labels are looked up, since a cell on
  // its own holds no definitions.
  EXPECT_EQ(texts(normalize_table_cells({"![a][r]", "![b](y.png)"}, 2, "[r]: x.png")),
            (std::vector<std::string>{"{a<x.png>}", "{b<y.png>}"}));
}

TEST(ExportDocument, ImageSourcesOnceInOrder) {
  auto document = parse_export_document(
      "![a](x.png)\n\n> ![b]( y.png )\n\n![c](x.png)\n\n![d](z.png)\n\nSee ![e](w.png) ![f][r]\n\n- ![g](v.png)\n\n"
      "## ![h](t.png)\n\n| ![i](s.png) |\n|---|\n| ![j](q.png) |\n\n[r]: u.png");
  ASSERT_TRUE(document);
  // The list starts with a source already in it. The collector has to append after it, skip z.png
  // when it meets it again, and add x.png once although two pictures use it.
  std::vector<std::string> sources{"z.png"};
  collect_export_document_image_sources(document->blocks, sources);
  EXPECT_EQ(sources,
            (std::vector<std::string>{"z.png", "x.png", "y.png", "w.png", "u.png", "v.png", "t.png", "s.png",
                                      "q.png"}));
}

TEST(ExportDocument, QuotesNestNoDeeperThanTheBound) {
  // Nested quotes are walked by recursion in places such as dump here and the destructors of the
  // blocks. Without a bound, 50000 markers would make the call stack grow with the input.
  std::string deep;
  for (int i = 0; i < 50000; ++i) deep += "> ";
  deep += "bottom";
  auto document = parse_export_document(deep);
  ASSERT_TRUE(document) << document.error();
  std::size_t depth = 0;
  const std::vector<ExportDocumentBlock>* blocks = &document->blocks;
  // Goes down one level while the quote is the sole block, so depth counts the nested quotes. The
  // pointer refers into the document, which must outlive the walk.
  while (blocks->size() == 1 && std::holds_alternative<ExportQuote>(blocks->front().value)) {
    ++depth;
    blocks = &std::get<ExportQuote>(blocks->front().value).blocks;
  }
  EXPECT_EQ(depth, kMaxQuoteDepth);
  ASSERT_EQ(blocks->size(), 1u);
  const auto& innermost = std::get<ExportParagraph>(blocks->front().value).text;
  // Markers past the bound are neither dropped nor treated as an error; they remain as characters
  // in the innermost paragraph.
  EXPECT_TRUE(innermost.starts_with("> > ")) << "deeper markers stay text";
  EXPECT_TRUE(innermost.ends_with("bottom"));
}

}  // namespace
