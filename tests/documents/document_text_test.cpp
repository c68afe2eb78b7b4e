/*
 * Checks the plain string functions behind document reading, with no file or cache involved. Line
 * breaks are normalized first, so that line counts agree whatever system wrote the text. Failures
 * are built as JSON by one function, and another shortens that JSON, or a plain message, to a line
 * for display. The summary test feeds the builder's output into the shortener, so a renamed member
 * would show up there.
 */
#include "documents/document_text.hpp"

#include <gtest/gtest.h>

#include "documents/registry.hpp"

namespace ostrel::documents::document_text {
namespace {

// CRLF counts as one break and a lone CR as another: "\r\r\n\n" is CR, CRLF, LF and so gives three
// line feeds.
TEST(DocumentText, LineBreaksBecomeLineFeeds) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\r\nb\rc\n", "a\nb\nc\n"}, {"\r\r\n\n", "\n\n\n"}, {"no breaks", "no breaks"}, {"", ""}, {"x\r", "x\n"},
  };
  for (const auto& [text, normalized] : cases) EXPECT_EQ(normalize_text(text), normalized) << text;
  EXPECT_EQ(registry::count_text_lines(normalize_text("a\r\nb\rc\n")), 3u);
}

// The members stand in alphabetical order, and the text is compared byte for byte. The path's byte
// 0xff is not valid UTF-8 and comes out as the replacement character instead of making the output
// fail.
TEST(DocumentText, StructuredErrorHasItsTwelveMembersInOrder) {
  EXPECT_EQ(structured_document_error("/d/scan\xff.pdf", "pdf", "DOCUMENT_NEEDS_OCR", pdf_needs_ocr_message,
                                      "text_extract", std::nullopt, true),
            R"({"cache_hit":true,"content_kind":"document","error":"PDF is accessible, but no text layer was )"
            R"(extracted. OCR or a text-enabled PDF is required.","error_code":"DOCUMENT_NEEDS_OCR",)"
            R"("extraction_mode":"text_extract","extraction_status":"failed","normalized":false,)"
            R"("original_type":"pdf","path":"/d/scan�.pdf","reason":null,"retryable":false,)"
            R"("suggestion":"Report the local document extraction failure directly. Do not replace it with public )"
            R"(web search."})");
}

TEST(DocumentText, ErrorSummariesAreOneLine) {
  const std::string structured = structured_document_error("/d/a.docx", "docx", "DOCUMENT_EXTRACTION_FAILED",
                                                           word_extraction_failed_message, "text_extract",
                                                           "bad zip", false);
  // The code falls back to DOCUMENT_ERROR when blank or absent. "message" is read when "error" is
  // absent, not when it is unusable: with error 7 or blanks the whole input follows the code.
  // Input that is no JSON object is just trimmed.
  const std::pair<std::string, std::string> cases[] = {
      {structured, "DOCUMENT_EXTRACTION_FAILED: Failed to extract text from the local Word document."},
      {"  document_metadata_failed: No such file  ", "document_metadata_failed: No such file"},
      {R"( {"message": " gone "} )", "DOCUMENT_ERROR: gone"},
      {R"({"error_code": " ", "error": 7, "message": "unused"})", R"(DOCUMENT_ERROR: {"error_code": " ", "error": 7, "message": "unused"})"},
      {R"({"error_code": "X", "error": "  "})", R"(X: {"error_code": "X", "error": "  "})"},
      {"[1, 2]", "[1, 2]"},
  };
  for (const auto& [error, summary] : cases) EXPECT_EQ(summarize_document_error(error), summary) << error;
}

}  // namespace
}  // namespace ostrel::documents::document_text
