/*
 * Builds Word packages from small export documents and checks them from the outside: the zip
 * entries, the XML in them, the picture sizes and the files written to disk. Helpers encode tiny
 * pictures in memory, and zip_entry takes single parts back out of the finished bytes. Tests start
 * either from hand-made document blocks or from Markdown, where picture bytes are attached between
 * parsing and building. Sizes mix three units: pixels, twips for page layout, and EMU for
 * drawings, with 635 EMU to a twip and 9525 to a pixel. The last tests deal with a foreign reader,
 * failed writes, concurrent builds and file names.
 */
#include "export/docx/export_docx.hpp"

#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/encode.h>
#include <zip.h>

#include <cstdio>
#include <jpeglib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <pugixml.hpp>

#include "export/docx/export_images.hpp"
#include "export/export_assets.hpp"
#include "infra/files/atomic_file.hpp"
#include "support/png_chunks.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/zip_first_open_race.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::chat_export;

// Encodes a plain grey picture in two passes: the call without a buffer only reports the size
// needed, the second fills the buffer. Equal sizes give equal bytes, and later tests rely on that
// when they compare a stored part with a fresh png_of result.
std::string png_of(std::uint32_t width, std::uint32_t height) {
  png_image image;
  // libpng's simplified API expects the struct zeroed before its version and size are set.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3, 0x80);
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  // The second call stores the number of bytes really written in size, so the string is cut to
  // that length.
  out.resize(size);
  return out;
}

std::string jpeg_of(std::uint32_t width, std::uint32_t height) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output itself and sets buffer and size for good only in
  // jpeg_finish_compress, so both are read after that call and the memory is released with free.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so in_color_space has to be set before this
  // call.
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3, 0x40);
  // One row buffer serves for every line, since all rows are the same; the library advances
  // next_scanline with each row written, which ends the loop.
  while (info.next_scanline < info.image_height) {
    unsigned char* line = row.data();
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<char*>(buffer), size);
  free(buffer);
  return out;
}

std::string webp_of(int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3, 0x20);
  std::uint8_t* output = nullptr;
  // The fourth argument is the stride in bytes, three per pixel. The encoder allocates the output,
  // which must go back through WebPFree once it has been copied.
  std::size_t size = WebPEncodeRGB(pixels.data(), width, height, width * 3, 80.0f, &output);
  std::string out(reinterpret_cast<char*>(output), size);
  WebPFree(output);
  return out;
}

// A PNG that declares its size in a valid header and holds no pixels.
std::string png_header_only(std::uint32_t width, std::uint32_t height) {
  std::string header;
  ostrel::test::put_png_u32(header, width);
  ostrel::test::put_png_u32(header, height);
  // The length is passed because the bytes include NULs; built from the bare literal, the string
  // would end after two bytes and the IHDR data would fall short of its 13.
  header += std::string("\x08\x02\x00\x00\x00", 5);
  return "\x89PNG\r\n\x1a\n" + ostrel::test::png_chunk("IHDR", header);
}

// The entry `name` of a zip held in memory.
std::optional<std::string> zip_entry(const std::string& bytes, const char* name) {
  zip_error_t error;
  // The source refers to the caller's bytes without copying or owning them, so they must stay
  // alive until the archive is closed.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  // ZIP_CHECKCONS makes libzip compare the directory with the entries, so an inconsistent package
  // gives nothing here instead of being read in part.
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) {
    // Only a successful open hands the source over to the archive; after a failed one it still
    // belongs to this function.
    zip_source_free(source);
    return std::nullopt;
  }
  std::optional<std::string> out;
  zip_stat_t stat;
  if (zip_stat(archive, name, 0, &stat) == 0) {
    zip_file_t* file = zip_fopen(archive, name, 0);
    std::string text(stat.size, '\0');
    // A short read leaves the result empty, so a caller never mistakes part of an entry for the
    // whole.
    if (file && zip_fread(file, text.data(), stat.size) == static_cast<zip_int64_t>(stat.size)) out = text;
    if (file) zip_fclose(file);
  }
  zip_close(archive);
  return out;
}

// One block of each kind, with the awkward inputs included: asterisks in the title that must print
// as they stand, heading levels with gaps, XML special characters, a control character that XML
// 1.0 cannot hold, a nested list, a list inside a quote, and pictures without bytes.
ExportDocument sample_document() {
  ExportDocument document;
  document.title = "Quarterly *Plan*";
  document.blocks = {
      {ExportHeading{"Overview", 1}},
      {ExportHeading{"Details", 3}},
      {ExportHeading{"Fine print", 5}},
      {ExportParagraph{"Sales grew 5 < 6 & \u201cfar\u201d\u0001."}},
      {ExportList{{{"first", 0}, {"nested", 1}, {"second", 0}}, true}},
      {ExportQuote{{{ExportList{{{"quoted item", 0}}, false}}}}},
      {ExportCode{"int x;\nreturn x;"}},
      {ExportTable{{{"Region"}, {"Change"}}, {{{"North"}, {"+4%"}}}}},
      {ExportImage{"", "x.png", std::nullopt}},
      {ExportImage{"Chart", "x.png", std::nullopt}},
  };
  return document;
}

fs::path golden(const char* name) { return ostrel::test::source_dir() / "tests/export/docx/golden" / name; }

TEST(ExportDocx, GoldenDocumentAndStyles) {
  auto bytes = build_export_document_docx_bytes(sample_document());
  ASSERT_TRUE(bytes) << bytes.error();
  for (const char* part : {"document.xml", "styles.xml"}) {
    auto text = zip_entry(*bytes, (std::string("word/") + part).c_str());
    ASSERT_TRUE(text) << part;
    // With the variable set, the golden file is rewritten in the source tree first and then
    // compared, so that run matches its own output. The unnamed stream closes at the end of the
    // statement, before the file is read back.
    if (std::getenv("OSTREL_UPDATE_GOLDEN")) std::ofstream(golden(part), std::ios::binary) << *text;
    EXPECT_EQ(*text, ostrel::infra::read_file_to_string(golden(part)).value_or("")) << part;
    // Equal text alone would not show this, since a golden file could itself hold broken XML.
    pugi::xml_document parsed;
    EXPECT_TRUE(parsed.load_string(text->c_str())) << part << " is well formed";
  }
  for (const char* part : {"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels"}) {
    EXPECT_TRUE(zip_entry(*bytes, part)) << part;
  }
}

// A quoted table is indented as a whole and its columns share the rest of
// the text width; its cells' paragraphs have no indent of their own.
TEST(ExportDocx, TableColumns) {
  struct Case {
    std::size_t headers;
    bool quoted;
    const char* width;
    const char* table_width;
    const char* indent;
  };
  // The text is 8504 twips wide: two columns get 4252 each, and no headers still give one full
  // column. Ten columns would get 850 each but are held at 1200, while the table width stays 8504.
  // In a quote 8504 - 1440 = 7064 is left, and a fifth of that, rounded down, is 1412.
  for (Case c : {Case{10, false, "1200", "8504", ""}, Case{2, false, "4252", "8504", ""},
                 Case{0, false, "8504", "8504", ""}, Case{5, true, "1412", "7064", "1440"}}) {
    ExportDocumentBlock table{ExportTable{std::vector<ExportRunningText>(c.headers, {"h"}), {}}};
    ExportDocument document{"T", {c.quoted ? ExportDocumentBlock{ExportQuote{{table}}} : table}};
    auto xml = zip_entry(build_export_document_docx_bytes(document).value(), "word/document.xml").value();
    pugi::xml_document parsed;
    ASSERT_TRUE(parsed.load_string(xml.c_str()));
    auto columns = parsed.select_nodes("//w:tblGrid/w:gridCol");
    EXPECT_EQ(columns.size(), std::max<std::size_t>(c.headers, 1));
    for (const auto& column : columns) EXPECT_STREQ(column.node().attribute("w:w").value(), c.width);
    EXPECT_STREQ(parsed.select_node("//w:tblW").node().attribute("w:w").value(), c.table_width);
    // pugixml returns an empty string for an attribute of a node that does not exist, so "" stands
    // for a table without an indent width.
    EXPECT_STREQ(parsed.select_node("//w:tblInd").node().attribute("w:w").value(), c.indent);
    EXPECT_FALSE(parsed.select_node("//w:tc//w:ind")) << xml;
  }
}

// Pictures are only ever shrunk, and keep their proportions. 100 pixels give 100 x 9525 = 952500
// EMU. At 2000 pixels the width is held to the room beside the indent, (8504 - 720) x 635 =
// 4942840, and the height follows at half of that. The 5000 pixel high one meets the height limit
// of 8351520 instead, and its width shrinks with it.
TEST(ExportDocx, PictureSizes) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
    std::int32_t indent;
    std::uint64_t cx;
    std::uint64_t cy;
  };
  const Case cases[] = {
      {100, 100, 720, 952500, 952500},
      {2000, 1000, 720, 4942840, 2471420},
      {100, 5000, 720, 100ull * 9525 * 8351520 / (5000ull * 9525), 8351520},
      {1000, 1000, 9000, 635, 635},  // an indent past the text width leaves one twip
  };
  for (const Case& c : cases) {
    auto extent = docx_picture_extent(c.width, c.height, c.indent);
    EXPECT_EQ(extent.cx, c.cx) << c.width << "x" << c.height;
    EXPECT_EQ(extent.cy, c.cy) << c.width << "x" << c.height;
  }
  // In a table cell the room is the cell's width inside its margins, beside the paragraph's indent.
  EXPECT_EQ(docx_picture_extent(2000, 1000, 0, 4036).cx, 4036u * 635);
  EXPECT_EQ(docx_picture_extent(2000, 1000, 1440, 8288).cy, (8288u - 1440) * 635 / 2);
  // Depth zero already has an indent of 720, and a depth whose indent would not fit in 32 bits
  // stops at the largest value instead of wrapping to a small or negative one.
  EXPECT_EQ(docx_indent_for(0), 720);
  EXPECT_EQ(docx_indent_for(std::size_t{1} << 40), std::numeric_limits<std::int32_t>::max());
}

// Each input is checked twice, by the decoder alone and in a whole package. The build must succeed
// in every case: a picture is either stored as a media part or replaced by its "Chart (x.png)"
// line, never both and never neither.
TEST(ExportDocx, PicturesThatCannotBeReadPrintTheirLine) {
  const std::string good = png_of(100, 100);
  struct Case {
    const char* name;
    std::string bytes;
    bool picture;
  };
  // The size cases sit close to the limits: 16385 is one pixel past the longest side allowed,
  // while 8000 x 6000 keeps both sides below it and still declares 48,000,000 pixels.
  const Case cases[] = {
      {"a PNG", good, true},
      {"a JPEG", jpeg_of(30, 20), true},
      {"a WebP", webp_of(30, 20), true},
      {"a JPEG wider than the side bound", jpeg_of(16385, 1), false},
      {"a huge PNG header", png_header_only(40001, 1000), false},
      {"too many pixels", png_header_only(8000, 6000), false},
      {"an HTML page", "<!DOCTYPE html><html><body>Not found</body></html>", false},
      {"an SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>", false},
      {"a GIF", "GIF89a\x01\x00\x01\x00\x00\x00\x00;", false},
      {"a truncated PNG", good.substr(0, good.size() / 2), false},
      {"a truncated JPEG", "\xff\xd8\xff\xe0\x00\x10JFIF", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_picture_as_png(c.bytes).has_value(), c.picture) << c.name;
    ExportDocument document{"T", {{ExportImage{"Chart", "x.png", c.bytes}}}};
    auto bytes = build_export_document_docx_bytes(document);
    ASSERT_TRUE(bytes) << c.name;
    auto xml = zip_entry(*bytes, "word/document.xml").value();
    EXPECT_EQ(xml.find("Chart (x.png)") == std::string::npos, c.picture) << c.name;
    EXPECT_EQ(zip_entry(*bytes, "word/media/image1.png").has_value(), c.picture) << c.name;
  }
  auto jpeg = decode_picture_as_png(jpeg_of(30, 20));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->width, 30u);
  EXPECT_TRUE(jpeg->png.starts_with("\x89PNG")) << "stored as PNG";

  // A picture wider than the text is laid out at the width left beside its indent.
  ExportDocument wide{"T", {{ExportImage{"", "w.png", png_of(2000, 1000)}}}};
  auto wide_xml = zip_entry(build_export_document_docx_bytes(wide).value(), "word/document.xml").value();
  EXPECT_NE(wide_xml.find("<wp:extent cx=\"4942840\" cy=\"2471420\"/>"), std::string::npos) << wide_xml;
  EXPECT_NE(wide_xml.find("r:embed=\"rIdImage1\""), std::string::npos);

  auto picture = decode_picture_as_png(png_of(16384, 1));
  ASSERT_TRUE(picture) << "the side bound itself is allowed";
  EXPECT_EQ(picture->width, 16384u);
}

// The Word package of `markdown` read as an export document, its pictures
// given the bytes `data` holds for their sources.
std::string docx_of_markdown(std::string_view markdown, const std::map<std::string, std::string>& data) {
  auto document = parse_export_document(markdown);
  EXPECT_TRUE(document) << document.error();
  if (!document) return {};
  // The bytes have to be attached before the build, which draws only pictures that hold data;
  // sources absent from the map stay without any and print as text.
  apply_export_document_image_data(document->blocks, data);
  auto bytes = build_export_document_docx_bytes(*document);
  EXPECT_TRUE(bytes) << bytes.error();
  // Failures are reported through EXPECT, which does not stop the caller, so an empty package is
  // returned and the caller's lookups then find no entries.
  return bytes.value_or("");
}

// Each paragraph `paragraphs` selects (those of the body after the title) as
// its runs: a run's text, or "[rIdImageN]" for a drawn picture, "|" between runs.
std::vector<std::string> body_runs(const std::string& xml,
                                   const char* paragraphs_path = "/w:document/w:body/w:p[position() > 1]") {
  pugi::xml_document parsed;
  // The marker comes back as a single paragraph, so unreadable XML shows up as a plain mismatch in
  // the caller's comparison.
  if (!parsed.load_string(xml.c_str())) return {"not XML"};
  std::vector<std::string> paragraphs;
  for (const auto& paragraph : parsed.select_nodes(paragraphs_path)) {
    std::string runs;
    for (const auto& run : paragraph.node().children("w:r")) {
      // The bar is written only once there is some text, so empty runs at the start of a paragraph
      // leave no trace.
      if (!runs.empty()) runs += "|";
      // The query matches the prefixed name as written, since pugixml does not resolve namespaces.
      // A run with a picture is reduced to its relationship id, and any text in that run is left
      // out.
      if (auto blip = run.select_node(".//a:blip")) {
        runs += std::string("[") + blip.node().attribute("r:embed").value() + "]";
        continue;
      }
      for (const auto& text : run.children("w:t")) runs += text.text().get();
    }
    paragraphs.push_back(runs);
  }
  return paragraphs;
}

// A picture inside running text is drawn inline where it stands in its
// paragraph or list item, at its natural size; one without bytes keeps its
// text. The texts are written as the document holds them: plain text is
// not read as Markdown again.
TEST(ExportDocx, PicturesInsideRunningTextAreDrawnWhereTheyStand) {
  // Pictures are numbered in document order, counting only those with bytes: the missing one takes
  // no number, so the list item's JPEG is image 2. x.png appears twice and is stored twice, as
  // images 1 and 3.
  const std::string bytes = docx_of_markdown(
      "# Notes\n\nSee ![a](x.png) here and ![b](missing.png) there.\n\n- item ![c][r]\n\n"
      "> Quoted ![d](x.png).\n\nUse `a*b*c` and `<br>` as written.\n\n[r]: y.png",
      {{"x.png", png_of(40, 20)}, {"y.png", jpeg_of(30, 20)}});
  const std::string xml = zip_entry(bytes, "word/document.xml").value_or("");
  EXPECT_EQ(body_runs(xml), (std::vector<std::string>{"See |[rIdImage1]| here and b (missing.png) there.",
                                                      "\u2022 item |[rIdImage2]", "Quoted |[rIdImage3]|.",
                                                      "Use a*b*c and <br> as written."}))
      << xml;
  // 40 x 20 pixels at 9525 EMU each give 381000 x 190500.
  EXPECT_NE(xml.find("<wp:extent cx=\"381000\" cy=\"190500\"/>"), std::string::npos) << xml;
  EXPECT_EQ(zip_entry(bytes, "word/media/image1.png"), png_of(40, 20));
  EXPECT_TRUE(zip_entry(bytes, "word/media/image2.png").value_or("").starts_with("\x89PNG")) << "the JPEG as PNG";
  EXPECT_TRUE(zip_entry(bytes, "word/media/image3.png"));
  EXPECT_FALSE(zip_entry(bytes, "word/media/image4.png"));
}

// A picture in a heading is drawn inline in the heading's paragraph, one in
// a table cell inline in the cell's paragraph, scaled to the cell's width
// inside its margins (and beside the indent of a quoted cell's paragraph);
// one without bytes keeps its text. A cell's text is written as it stands.
TEST(ExportDocx, PicturesInHeadingsAndTableCellsAreDrawnInTheirParagraph) {
  // wide.png is used in two tables of different widths, once directly and once through a link
  // definition inside a quote, so the same picture must come out at two sizes and as two media
  // parts.
  const std::string bytes = docx_of_markdown(
      "# Notes\n\n## Chart ![a](x.png) here\n\n| Name | Picture |\n|---|---|\n| `a*b*c` | ![w](wide.png) |\n"
      "| gone | ![m](missing.png) |\n\n> | ![q][r] |\n> |---|\n\n[r]: wide.png",
      {{"x.png", png_of(40, 20)}, {"wide.png", png_of(2000, 1000)}});
  const std::string xml = zip_entry(bytes, "word/document.xml").value_or("");
  EXPECT_EQ(body_runs(xml, "/w:document/w:body/w:p[w:pPr/w:pStyle/@w:val = 'ChatExportHeading1']"),
            (std::vector<std::string>{"Chart |[rIdImage1]| here"}))
      << xml;
  // The query runs through both tables in document order, header rows included, so the quoted
  // table's only cell comes last.
  EXPECT_EQ(body_runs(xml, "//w:tc/w:p"), (std::vector<std::string>{"Name", "Picture", "a*b*c", "[rIdImage2]", "gone",
                                                                   "m (missing.png)", "[rIdImage3]"}))
      << xml;
  pugi::xml_document parsed;
  ASSERT_TRUE(parsed.load_string(xml.c_str()));
  std::vector<std::string> extents;
  for (const auto& extent : parsed.select_nodes("//wp:extent")) {
    extents.push_back(std::string(extent.node().attribute("cx").value()) + "x" + extent.node().attribute("cy").value());
  }
  // The heading's at its natural size; the cells' at (4252 - 2 x 108) and, in the quoted table indented
  // by 1440, (8504 - 1440 - 2 x 108) twips.
  EXPECT_EQ(extents, (std::vector<std::string>{"381000x190500", "2562860x1281430", "4348480x2174240"}));
  // Only the laid-out extent shrinks; the media part still holds the picture at its full 2000 x
  // 1000.
  EXPECT_EQ(zip_entry(bytes, "word/media/image2.png"), png_of(2000, 1000));
  EXPECT_TRUE(zip_entry(bytes, "word/media/image3.png"));
  EXPECT_FALSE(zip_entry(bytes, "word/media/image4.png"));
}

// Opens the file with python-docx, so the result does not rest on this program's own idea of the
// format. Where that module is not installed the test is skipped, not failed.
TEST(ExportDocx, AnotherReaderOpensTheFile) {
  if (std::system("/usr/bin/python3 -c 'import docx' 2>/dev/null") != 0) GTEST_SKIP() << "python3-docx not installed";
  fs::path folder = ostrel::test::make_temp_dir();
  ExportDocument document = sample_document();
  document.blocks.push_back({ExportImage{"Photo", "p.png", png_of(40, 20)}});
  auto file = write_export_document_docx_file(folder, std::nullopt, document.title, document);
  ASSERT_TRUE(file) << file.error();
  // The name is made from the title: the asterisks are dropped and the space becomes an
  // underscore.
  EXPECT_EQ(file->file_name, "Quarterly_Plan.docx");
  // The script prints style and text for each body paragraph, with "-" where there is no style,
  // then the number of tables and inline pictures. Cell text is not among the body paragraphs, so
  // "Region" and "North" do not appear in the expected output.
  std::string command = "/usr/bin/python3 -c 'import docx,sys; d=docx.Document(sys.argv[1]); "
                        "[print((p.style.name if p.style is not None else \"-\") + \"|\" + p.text) for p in d.paragraphs]; "
                        "print(len(d.tables), len(d.inline_shapes))' '" + file->path.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // Reading to the end before pclose lets the script finish its output; a Python exception then
  // shows as a status other than zero.
  EXPECT_EQ(pclose(pipe), 0) << output;
  // Heading levels 1, 3 and 5 land in styles 1, 2 and 3, the nested item counts on as number 2,
  // and each code line is a paragraph of its own. The control character is gone. The empty last
  // paragraph holds the drawn photo, which has no text.
  EXPECT_EQ(output,
            "Chat Export Title|Quarterly *Plan*\n"
            "Chat Export Heading 1|Overview\n"
            "Chat Export Heading 2|Details\n"
            "Chat Export Heading 3|Fine print\n"
            "-|Sales grew 5 < 6 & \u201cfar\u201d.\n"
            "-|1. first\n"
            "-|2. nested\n"
            "-|3. second\n"
            "-|\u2022 quoted item\n"
            "Chat Export Code|int x;\n"
            "Chat Export Code|return x;\n"
            "-|Image: x.png\n"
            "-|Chart (x.png)\n"
            "-|\n"
            "1 1\n");
  fs::remove_all(folder);
}

TEST(ExportDocx, AFailedWriteLeavesNoPartialFile) {
  fs::path folder = ostrel::test::make_temp_dir();
  ExportDocument document{"Plan", {{ExportParagraph{std::string(4000, 'x')}}}};
  // The file size limit applies to a whole process, so it is set in a child and the test program
  // keeps its own.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Passing the limit normally kills the process with this signal; once it is ignored, the write
    // fails with an error that the export can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{512, 512};  // below the size of the package
    setrlimit(RLIMIT_FSIZE, &limit);
    auto file = write_export_document_docx_file(folder, std::nullopt, "Plan", document);
    // The result travels in the exit code: 0 only if the export failed with the system's message
    // for this error. _exit leaves without running the exit handlers or flushing the stdio buffers
    // copied from the parent.
    _exit(!file && file.error().find("File too large") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child wrote to the same folder on disk, so the parent can check here what was left behind.
  EXPECT_TRUE(fs::is_empty(folder)) << "no file under the chosen name, no temporary file";
  fs::remove_all(folder);
}

// Two Word exports at once as the first archives of the process: the second
// is packed while libzip is still filling its tables for the first. Run in a
// new program (the "threadsafe" style), where no archive was opened before.
TEST(ExportDocx, TwoPackagesBuiltAtOnceFromTheFirstOfTheProcessBothBuild) {
  // In this style the child runs the test again from its start, so sample_document is built anew
  // there and nothing above the race may open an archive.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ExportDocument document = sample_document();
  const auto build = [&] { return build_export_document_docx_bytes(document).has_value(); };
  EXPECT_EXIT(std::_Exit(static_cast<int>(ostrel::test::race_first_zip_opens(build, build))),
              ::testing::ExitedWithCode(0), "");
}

// The second export finds its name taken and moves on to a numbered one, so the first file is not
// overwritten.
TEST(ExportDocx, FileNamesDoNotCollide) {
  fs::path folder = ostrel::test::make_temp_dir();
  ExportDocument document{"Plan", {{ExportParagraph{"x"}}}};
  auto first = write_export_document_docx_file(folder, std::nullopt, "Plan", document);
  auto second = write_export_document_docx_file(folder, std::nullopt, "Plan", document);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->file_name, "Plan.docx");
  EXPECT_EQ(second->file_name, "Plan_1.docx");
  fs::remove_all(folder);
}

}  // namespace
