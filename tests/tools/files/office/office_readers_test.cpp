/*
 * Checks the Word and PowerPoint readers on packages written to a temporary folder, then two
 * helpers that need no file: cell_to_string and is_excel_read_target. The document tests write a
 * package, read it and compare the extracted text, the JSON fields or the error text. The helper
 * tests run through tables of inputs and expected answers.
 */
#include <gtest/gtest.h>

#include "support/temp_home.hpp"
#include "tools/files/office/docx_reader.hpp"
#include "tools/files/office/excel_read_target.hpp"
#include "tools/files/office/office_fixtures.hpp"
#include "tools/files/office/pptx_document.hpp"
#include "tools/files/office/pptx_reader.hpp"
#include "tools/files/office/spreadsheet_cell.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;

class OfficeReadersTest : public ::testing::Test {
 protected:
  fs::path dir = test::make_temp_dir("office-readers-");
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(OfficeReadersTest, DocxTextElementsBecomeLines) {
  struct Case {
    const char* body;
    const char* text;
  };
  // Each text element is trimmed, even with xml:space="preserve", and ends with a newline, so a
  // word split over two runs becomes two lines. One more newline closes the text, also when there
  // is no paragraph. An element of blanks still gives an empty line, but of the two empty elements
  // in the fourth case only one does. Field codes and deleted text are kept, and the control
  // character is dropped.
  const Case cases[] = {
      {"<w:p><w:r><w:t>Hello</w:t></w:r></w:p>", "Hello\n\n"},
      {R"(<w:p><w:r><w:t xml:space="preserve"> Hello </w:t></w:r><w:r><w:t>   </w:t></w:r></w:p>)", "Hello\n\n\n"},
      {"<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r></w:p>", "Hel\nlo\n\n"},
      {"<w:p><w:r><w:t/></w:r><w:r><w:t></w:t></w:r></w:p>", "\n\n"},
      {"<w:r><w:instrText>PAGE</w:instrText><w:delText>gone</w:delText></w:r>", "PAGE\ngone\n\n"},
      {"<w:r><w:t>A &amp; B &#x263A;</w:t></w:r>", "A & B \u263A\n\n"},
      {"<w:r><w:t>a\x01z</w:t></w:r>", "az\n\n"},
      {"<w:p/>", "\n"},
  };
  fs::path path = dir / "doc.docx";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    test::write_docx(path, c.body);
    auto result = read_docx(path);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ((*result)["content"], c.text);
    EXPECT_EQ((*result)["extracted_text"], c.text);
  }
  test::write_docx(path, "<w:p><w:r><w:t>Hello</w:t></w:r></w:p>");
  Json hello = *read_docx(path);
  // Compares the whole object, so a field added to or removed from the reader's answer fails here.
  // "Hello\n\n" counts as 2 lines: the final newline does not open a third.
  EXPECT_EQ(hello, Json({{"content", "Hello\n\n"},
                         {"content_kind", "word"},
                         {"end_line", 2},
                         {"extracted_text", "Hello\n\n"},
                         {"file_path", path.string()},
                         {"file_type", "word"},
                         {"has_more", false},
                         {"is_complete", true},
                         {"lines", 2},
                         {"start_line", 1},
                         {"total_lines", 2}}));
}

TEST_F(OfficeReadersTest, DocxFailuresAreErrorTexts) {
  fs::path path = dir / "doc.docx";
  // A valid zip that lacks word/document.xml, unlike the plain text further down, which is no zip
  // at all.
  test::write_package(path, {{"word/other.xml", "<x/>"}});
  EXPECT_EQ(read_docx(path).error(), "specified file not found in archive");

  // The run is closed while its text element is still open.
  test::write_docx(path, "<w:p><w:r><w:t>x</w:r></w:p>");
  auto mismatched = read_docx(path);
  ASSERT_FALSE(mismatched.has_value());
  EXPECT_NE(mismatched.error().find("mismatched end tag"), std::string::npos) << mismatched.error();

  test::write_text(path, "plain text, not a zip");
  EXPECT_FALSE(read_docx(path).has_value());
  EXPECT_EQ(read_docx(dir / "none.docx").error(), "No such file or directory (os error 2)");
}

TEST_F(OfficeReadersTest, PptxRendersSlidesAsMarkdownAndListsItsPictures) {
  fs::path path = dir / "deck.pptx";
  test::write_pptx(path, true);
  auto result = read_pptx(path);
  ASSERT_TRUE(result.has_value()) << result.error();
  // The title placeholder becomes a second-level heading, and a bullet with lvl="1" is indented by
  // two spaces. The picture's alt text comes from descr ("Sales chart"), not from name ("Chart"),
  // and its file name from the target of the slide's relationship.
  EXPECT_EQ((*result)["content"],
            "# Slide 1\n\n## Quarterly results\n\n- Revenue up\n  - in Europe\n\n| Region | Sales |\n| --- | --- |\n"
            "| EU | 12 |\n\n![Sales chart](image1.png)\n");
  EXPECT_EQ((*result)["slide_count"], 1);
  EXPECT_EQ((*result)["content_kind"], "pptx");
  EXPECT_EQ((*result)["file_type"], "pptx");
  EXPECT_EQ((*result)["lines"], 12);
  EXPECT_EQ((*result)["extracted_text"], (*result)["content"]);

  // The video is no image resource.
  auto document = parse_pptx(path);
  ASSERT_TRUE(document.has_value());
  ASSERT_EQ(document->images.size(), 1u);
  EXPECT_EQ(document->images[0].name, "image1.png");
  EXPECT_TRUE(document->images[0].bytes.starts_with("\x89PNG"));

  // The slide's relationships still name image1.png here, but neither the picture element nor the
  // image part is written, and no image may be listed.
  test::write_pptx(path, false);
  EXPECT_TRUE(parse_pptx(path)->images.empty());

  test::write_text(path, "not a presentation");
  auto broken = read_pptx(path);
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().starts_with("pptx_parse_failed: ")) << broken.error();
}

TEST(CellToString, ShowsNumbersTextsAndBooleansOnly) {
  struct Case {
    SpreadsheetCell cell;
    const char* text;
  };
  // Whole doubles lose their fraction, and 1e21 is written out in full without an exponent. Dates,
  // durations, errors and empty cells give empty text. The string case names its type outright
  // instead of leaving the choice to a conversion from const char*.
  const std::vector<Case> cases{
      {std::int64_t{-42}, "-42"},
      {3.0, "3"},
      {0.1, "0.1"},
      {1e21, "1000000000000000000000"},
      {-2.5, "-2.5"},
      {SpreadsheetCell(std::in_place_type<std::string>, "text"), "text"},
      {true, "true"},
      {false, "false"},
      {CellDateTime{45000}, ""},
      {CellIsoDateTime{"2024-01-01"}, ""},
      {CellIsoDuration{"PT1H"}, ""},
      {CellError{"#N/A"}, ""},
      {SpreadsheetCell{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cell_to_string(c.cell), c.text);
}

TEST(ExcelReadTarget, ExtensionThenOriginalTypeThenMimeType) {
  // Each object sets a single field, so every answer below can be traced to one source.
  runtime::PathHandleMetadata by_mime, by_type, other;
  by_mime.mime_type = "Application/Vnd.MS-Excel";
  by_type.original_type = "XLSX";
  other.mime_type = "text/csv";
  EXPECT_TRUE(is_excel_read_target("/a/b.xls", nullptr));
  EXPECT_TRUE(is_excel_read_target("/a/B.XLSX", nullptr));
  EXPECT_FALSE(is_excel_read_target("/a/b.xlsb", nullptr));
  EXPECT_FALSE(is_excel_read_target("/a/b.xlsm", nullptr));
  EXPECT_FALSE(is_excel_read_target("/a/b.ods", nullptr));
  // The same extension is refused above without metadata: a matching MIME type is enough even when
  // the extension doesn't match. Letter case is ignored in all three sources.
  EXPECT_TRUE(is_excel_read_target("/a/b.xlsb", &by_mime));
  EXPECT_TRUE(is_excel_read_target("/a/upload", &by_type));
  EXPECT_FALSE(is_excel_read_target("/a/b.csv", &other));
}

}  // namespace
}  // namespace ostrel::tools
