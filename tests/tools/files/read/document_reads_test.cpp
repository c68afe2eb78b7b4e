// Reads of PDF and Office documents through the files tool: the window runs
// on the normalised text and the result names the document; a presentation's
// pictures land in the session and its links point there; the internal
// source index is never read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_paths.hpp"
#include "tools/files/files_tool_fixture.hpp"
#include "tools/files/office/office_fixtures.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using test::write_text;

// The handles used below map onto two folders: "@session/..." is resolved under dir, and
// "@folder:ro/..." under mount. Files placed in mount are also reached through upload handles that
// the tests register themselves.
class DocumentReads : public test_support::FilesToolFixture {
 protected:
  // A failed call is recorded with its error text and comes back as a null Json, so the test goes
  // on. The error is streamed on the failing branch alone, so a success never has error() called
  // on it.
  Json read(Json input) {
    auto result = files(std::move(input));
    EXPECT_TRUE(result) << result.error();
    return result.value_or(Json());
  }
};

TEST_F(DocumentReads, WordAndSpreadsheetsReadThroughTheirText) {
  // Each w:p paragraph becomes a line of its own in the extracted text, which is why a head of one
  // line can hold "first line" and leave "budget" out.
  test::write_docx(dir / "memo.docx",
                   "<w:p><w:r><w:t>first line</w:t></w:r></w:p><w:p><w:r><w:t>budget line</w:t></w:r></w:p>");
  Json head = read({{"action", "head"}, {"path_ref", "@session/memo.docx"}, {"lines", 1}});
  EXPECT_EQ(head["path"], (dir / "memo.docx").string());
  EXPECT_EQ(head["type"], "document");
  EXPECT_EQ(head["original_type"], "docx");
  // This is the first read of memo.docx, so the text has to be extracted. The grep below finds it
  // in the cache although the action differs, since the entry belongs to the document and not to
  // the request.
  EXPECT_EQ(head["cache_hit"], false);
  EXPECT_NE(head["content"].get<std::string>().find("first line"), std::string::npos);
  EXPECT_EQ(head["content"].get<std::string>().find("budget"), std::string::npos);
  EXPECT_TRUE(head.contains("next_read_request"));

  Json grep = read({{"action", "grep"}, {"path_ref", "@session/memo.docx"}, {"pattern", "budget"}});
  EXPECT_EQ(grep["cache_hit"], true);
  ASSERT_FALSE(grep["matches"].empty());
  // The search runs on the normalised text, but a match has to name the document the caller asked
  // for. The file really searched stays reachable as normalized_read_target.
  EXPECT_EQ(grep["matches"][0]["file"], (dir / "memo.docx").string());
  EXPECT_TRUE(fs::exists(grep["normalized_read_target"].get<std::string>()));
  auto no_pattern = files({{"action", "grep"}, {"path_ref", "@session/memo.docx"}});
  ASSERT_FALSE(no_pattern);
  EXPECT_EQ(no_pattern.error(), "pattern required for grep");

  // cat reads a workbook's row window; head reads its normalised preview.
  test::write_xlsx(dir / "book.xlsx", {test::text_sheet("Sheet1", {{"Name", "Qty"}, {"pen", "3"}})});
  Json cat = read({{"action", "cat"}, {"path_ref", "@session/book.xlsx"}});
  // The key normalized_read_target marks a read that went through the document text. Its absence
  // shows that cat took the workbook route.
  EXPECT_FALSE(cat.contains("normalized_read_target"));
  Json preview = read({{"action", "head"}, {"path_ref", "@session/book.xlsx"}});
  EXPECT_EQ(preview["type"], "document");
  EXPECT_EQ(preview["original_type"], "xlsx");
}

TEST_F(DocumentReads, PresentationPicturesAreSavedAndLinked) {
  test::write_pptx(dir / "deck.pptx", true);
  Json first = read({{"action", "cat"}, {"path_ref", "@session/deck.pptx"}});
  const std::string handle = first["image_dir_handle"].get<std::string>();
  // The folder part of the handle is 16 characters long, with no slash after it, so a link is
  // built by adding "/" and the picture's name.
  ASSERT_EQ(handle.size(), std::string("@session/pptx_images/").size() + 16);
  EXPECT_NE(first["content"].get<std::string>().find("](" + handle + "/image1.png)"), std::string::npos);
  // The part after the last slash is the folder's name on disk, which turns the handle back into a
  // path under dir.
  const fs::path folder = dir / "pptx_images" / handle.substr(handle.rfind('/') + 1);
  EXPECT_TRUE(fs::exists(folder / "image1.png"));
  EXPECT_FALSE(fs::exists(folder / "media2.mp4"));
  // The write time is kept to prove that the second read leaves the picture alone. A rewrite with
  // the same bytes would pass a content check but move this time.
  const auto written_at = fs::last_write_time(folder / "image1.png");
  Json again = read({{"action", "cat"}, {"path_ref", "@session/deck.pptx"}});
  EXPECT_EQ(again["image_dir_handle"], handle);
  EXPECT_EQ(fs::last_write_time(folder / "image1.png"), written_at);

  test::write_pptx(dir / "plain.pptx", false);
  Json plain = read({{"action", "cat"}, {"path_ref", "@session/plain.pptx"}});
  EXPECT_FALSE(plain.contains("image_dir_handle"));
}

TEST_F(DocumentReads, PdfTextIsSearchedAndOfficeFailuresAreStructured) {
  fs::copy_file(test::source_dir() / "tests/documents/pdf/two_pages.pdf", mount / "report.pdf");
  // The handle stands for the file itself, so the path_ref below is the bare token with no path
  // after it.
  runtime::register_path_handle(session, "@upload:pdf",
                                runtime::PathHandleEntry{mount / "report.pdf", runtime::PathHandleKind::upload, true, false, false});
  Json grep = read({{"action", "grep"}, {"path_ref", "@upload:pdf"}, {"pattern", "Second"}});
  ASSERT_EQ(grep["matches"].size(), 1u) << grep.dump();
  EXPECT_EQ(grep["matches"][0]["file"], (mount / "report.pdf").string());
  EXPECT_EQ(grep["original_type"], "pdf");

  // A file without extension, declared a Word document by its handle.
  test::write_docx(mount / "memo", "<w:p><w:r><w:t>declared memo</w:t></w:r></w:p>");
  runtime::register_path_handle(session, "@upload:memo",
                                runtime::PathHandleEntry{mount / "memo", runtime::PathHandleKind::upload, true, false, false});
  // With no extension on the file, the type can come from the metadata alone. The spaces and
  // capitals in " DOCX " must be dropped, as the result reports "docx".
  session.path_handle_metadata.insert_or_assign("@upload:memo", runtime::PathHandleMetadata{.content_kind = "document", .original_type = " DOCX "});
  Json memo = read({{"action", "cat"}, {"path_ref", "@upload:memo"}});
  EXPECT_EQ(memo["original_type"], "docx");
  EXPECT_NE(memo["content"].get<std::string>().find("declared memo"), std::string::npos);

  write_text(dir / "broken.docx", "not a zip");
  auto broken = files({{"action", "cat"}, {"path_ref", "@session/broken.docx"}});
  ASSERT_FALSE(broken);
  // An extraction failure carries a JSON object as its error text, unlike the plain sentence for
  // the missing grep pattern. Text that does not parse throws here and fails the test.
  const Json error = Json::parse(broken.error());
  EXPECT_EQ(error["error_code"], "DOCUMENT_EXTRACTION_FAILED");
  EXPECT_EQ(error["error"], "Failed to extract text from the local Word document.");
  EXPECT_TRUE(error["reason"].is_string() && !error["reason"].get<std::string>().empty()) << error.dump();
  EXPECT_EQ(error["suggestion"], "Report the local document extraction failure directly. Do not replace it with public web search.");
}

TEST_F(DocumentReads, MetadataDecidesForOtherFormatsAndFailuresAreClear) {
  // The content is ordinary text, so the refusal below cannot come from unreadable bytes.
  write_text(mount / "old.doc", "legacy text\n");
  runtime::register_path_handle(session, "@upload:doc",
                                runtime::PathHandleEntry{mount / "old.doc", runtime::PathHandleKind::upload, true, false, false});
  // No original_type is given, so the type falls back to the file's extension, the "doc" in the
  // expected error. The capital in "Document" does not matter.
  session.path_handle_metadata.insert_or_assign("@upload:doc", runtime::PathHandleMetadata{.content_kind = "Document"});
  // A handle that says "document" sends the read to the document text, which reads only the five structured types.
  auto legacy = files({{"action", "cat"}, {"path_ref", "@upload:doc"}});
  ASSERT_FALSE(legacy);
  EXPECT_EQ(legacy.error(), "unsupported_normalized_document_extension: doc path=" + (mount / "old.doc").string());
  // The same file through the folder handle has no metadata that calls it a document, so it is
  // read as plain text.
  EXPECT_FALSE(read({{"action", "cat"}, {"path_ref", "@folder:ro/old.doc"}}).contains("normalized_read_target"));

  // What the model sees of a failed extraction is the structured error.
  write_text(dir / "scan.pdf", "%PDF-1.4 not really");
  auto pdf = files({{"action", "head"}, {"path_ref", "@session/scan.pdf"}});
  ASSERT_FALSE(pdf);
  const Json error = Json::parse(pdf.error());
  EXPECT_EQ(error["error_code"], "DOCUMENT_EXTRACTION_FAILED");
  EXPECT_EQ(error["error"], "Failed to extract text from the local PDF.");
  EXPECT_EQ(error["path"], (dir / "scan.pdf").string());
  EXPECT_TRUE(error["reason"].get<std::string>().starts_with("primary extractor failed: poppler could not open the document"));

  write_text(dir / "Source_Index/cards.json", "{}");
  for (const char* action : {"cat", "head", "tail", "grep", "find"}) {
    // The pattern goes with each action, so that grep cannot fail for want of one and hide the
    // refusal being tested.
    auto refused = files({{"action", action}, {"path_ref", "@session/Source_Index/cards.json"}, {"pattern", "x"}});
    ASSERT_FALSE(refused) << action;
    EXPECT_TRUE(refused.error().starts_with("SOURCE_INDEX_INTERNAL_ONLY: ")) << refused.error();
  }
}

}  // namespace
}  // namespace ostrel::tools
