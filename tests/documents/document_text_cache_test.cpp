// The document text through the shadow cache, on the PDF fixtures: first
// requests, remembered results, and records of every state.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "documents/document_text.hpp"
#include "documents/shadow_cache.hpp"
#include "infra/files/path_status.hpp"
#include "infra/text/json.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::documents::document_text {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// gtest builds a new fixture object for each test, so every test starts with its own temporary
// home and leaves its documents to no other.
class DocumentTextCache : public ::testing::Test {
 protected:
  // The new name matters as much as the bytes: its extension decides how the document is treated,
  // and a separate name per document keeps their cache records apart.
  fs::path copy(const char* fixture, const std::string& name) {
    const fs::path to = home_.path() / name;
    fs::copy_file(test::source_dir() / "tests/documents/pdf" / fixture, to, fs::copy_options::overwrite_existing);
    return to;
  }
  // The record file of the document's current version.
  fs::path record_of(const fs::path& path, const std::string& type = "pdf") {
    struct stat info {};
    ::stat(path.c_str(), &info);
    auto dir = shadow_cache_dir();
    // The key is made of path, size, modification time in milliseconds and type, and the record is
    // the second path of the pair. Call this after the document has its final size and time, since
    // a later change of either leads to another record file.
    return shadow_cache_paths(*dir, shadow_cache_key(path, static_cast<std::uint64_t>(info.st_size),
                                                     infra::modified_at_ms(path), type))
        .second;
  }
  // EXPECT_FALSE does not stop the function, so an unexpected success must still return something.
  // It gives a null Json then, because reading error() while a value is held is undefined.
  static Json error_of(const std::expected<NormalizedDocumentArtifact, std::string>& result) {
    EXPECT_FALSE(result.has_value());
    return result ? Json() : Json::parse(result.error());
  }

  test::TempHome home_;
};

TEST_F(DocumentTextCache, FirstRequestsByType) {
  auto text = ensure_normalized_document(copy("two_pages.pdf", "report.pdf"), std::nullopt, std::nullopt);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(text->text, "First page\nSecond page");
  EXPECT_EQ(text->original_type, "pdf");
  // One line feed between the pages and none at the end makes two lines.
  EXPECT_EQ(text->line_count, 2u);
  EXPECT_FALSE(text->cache_hit);
  EXPECT_EQ(test::read_text(text->normalized_read_target), text->text);
  // The key is worked out here from the file on disk, so finding the record also shows that the
  // code under test derived the same key.
  auto record = infra::read_json_text<ShadowCacheMeta>(test::read_text(record_of(home_.path() / "report.pdf")));
  ASSERT_TRUE(record.has_value()) << record.error();
  EXPECT_EQ(record->extraction_status, "ok");

  // A PDF without a text layer is not an extractor failure: the extractor returns an empty text,
  // and this layer turns it into a request for OCR. That is why the reason is null.
  const Json ocr = error_of(ensure_normalized_document(copy("empty_text.pdf", "scan.pdf"), std::nullopt, std::nullopt));
  EXPECT_EQ(ocr["error_code"], "DOCUMENT_NEEDS_OCR");
  EXPECT_EQ(ocr["reason"], nullptr);
  EXPECT_EQ(ocr["cache_hit"], false);

  const Json broken = error_of(ensure_normalized_document(copy("truncated.pdf", "cut.pdf"), std::nullopt, std::nullopt));
  EXPECT_EQ(broken["error_code"], "DOCUMENT_EXTRACTION_FAILED");
  EXPECT_EQ(broken["error"], "Failed to extract text from the local PDF.");
  // The extractor's own message is handed on as the reason. The comparison stops before poppler's
  // detail, which follows this prefix.
  EXPECT_TRUE(broken["reason"].get<std::string>().starts_with("primary extractor failed: poppler could not open"));

  // Markdown has no normalized artifact, so the first call refuses it, while the attachment reader
  // takes the file itself and turns its CRLF into a line feed.
  test::write_text(home_.path() / "notes.md", "# Notes\r\n");
  EXPECT_EQ(ensure_normalized_document(home_.path() / "notes.md", std::nullopt, std::nullopt).error(),
            "unsupported_normalized_document_extension: md path=" + (home_.path() / "notes.md").string());
  EXPECT_EQ(read_supported_attachment_text(home_.path() / "notes.md", std::nullopt, std::nullopt), "# Notes\n");
  EXPECT_EQ(read_supported_attachment_text(home_.path() / "report.pdf", std::nullopt, std::nullopt),
            "First page\nSecond page");
  // a.png does not exist, yet the answer is about its extension: the type is checked before the
  // file is touched. The missing PDF below passes that check and fails on its metadata.
  EXPECT_EQ(read_supported_attachment_text(home_.path() / "a.png", std::nullopt, std::nullopt).error(),
            "unsupported_attachment_extension: png path=" + (home_.path() / "a.png").string());
  EXPECT_EQ(ensure_normalized_document(home_.path() / "gone.pdf", std::nullopt, std::nullopt).error(),
            "document_metadata_failed: No such file or directory");
}

TEST_F(DocumentTextCache, ARememberedFailureIsAnsweredWithoutExtractingUntilTheFileChanges) {
  // Two fixtures of one size: the image-only one, then a text PDF in its place.
  std::string image_only = test::read_text(test::source_dir() / "tests/documents/pdf/empty_text.pdf");
  std::string with_text = test::read_text(test::source_dir() / "tests/documents/pdf/two_pages.pdf");
  // Size is part of the cache key, so both texts are padded with line feeds to the longer one.
  // Fixtures of 600 and 900 bytes, say, would both become 900.
  image_only.resize(std::max(image_only.size(), with_text.size()), '\n');
  with_text.resize(image_only.size(), '\n');
  const fs::path scan = home_.path() / "scan.pdf";
  test::write_text(scan, image_only);
  EXPECT_EQ(error_of(ensure_normalized_document(scan, std::nullopt, std::nullopt))["cache_hit"], false);

  // The time is taken before the overwrite and put back after it. With path, size, time and type
  // unchanged the key is the same, although the file now holds readable text.
  const auto written = fs::last_write_time(scan);
  test::write_text(scan, with_text);
  fs::last_write_time(scan, written);
  const Json remembered = error_of(ensure_normalized_document(scan, std::nullopt, std::nullopt));
  EXPECT_EQ(remembered["error_code"], "DOCUMENT_NEEDS_OCR");
  // A new extraction would have found the two pages, so this error can come only from the record.
  EXPECT_EQ(remembered["cache_hit"], true);

  // Five seconds more change the millisecond time in the key, so the old failure no longer applies
  // and the file is extracted.
  fs::last_write_time(scan, written + std::chrono::seconds(5));
  auto fresh = ensure_normalized_document(scan, std::nullopt, std::nullopt);
  ASSERT_TRUE(fresh.has_value()) << fresh.error();
  EXPECT_EQ(fresh->text, "First page\nSecond page");
}

TEST_F(DocumentTextCache, RecordsOfEveryStateAreReadByTheirRules) {
  const fs::path pdf = copy("two_pages.pdf", "report.pdf");
  // The PDF is not touched again below, so this one record path serves all the cases.
  const fs::path record = record_of(pdf);
  // An entry's text file shares the first 16 characters of the record's name. The path is copied
  // first because replace_filename changes the object it is called on.
  const fs::path text = fs::path(record).replace_filename(record.filename().string().substr(0, 16) + ".shadow.txt");
  // The stored size 1 and time 2 do not match the real PDF. The remembered failures are answered
  // all the same, so a record is found by its file name and not by these two members.
  const std::string base = R"("original_path": "p", "original_type": "pdf", "content_kind": "document",
      "extraction_mode": "text_extract", "source_size": 1, "source_mtime_ms": 2, "line_count": 0,
      "char_count": 0, "sections": [])";
  struct Case {
    const char* name;
    std::string record;
    std::optional<std::string> text;  // the entry's text file, when it has one
    std::string answer;               // "text", or the remembered error code
    std::string message;
  };
  // A record of version 2, a record cut in half and an "ok" with an empty text all lead to a new
  // extraction. A failed status counts in capitals too, and one without code or message gets the
  // general ones.
  const Case cases[] = {
      {"another version", R"({"cache_version": 2, "extraction_status": "failed", )" + base + "}", std::nullopt, "text", ""},
      {"FAILED in capitals", R"({"cache_version": 3, "extraction_status": "FAILED", "error_code": "E1",
        "error_message": "m1", )" + base + "}", std::nullopt, "E1", "m1"},
      {"failure without code and message", R"({"cache_version": 3, "extraction_status": "failed", )" + base + "}",
       std::nullopt, "DOCUMENT_EXTRACTION_FAILED", "Failed to extract text from the local document."},
      {"ok with an empty text", R"({"cache_version": 3, "extraction_status": "ok", )" + base + "}", "", "text", ""},
      {"record cut in half", R"({"cache_version": 3, "extraction_status": "fa)", std::nullopt, "text", ""},
  };
  for (const auto& c : cases) {
    test::write_text(record, c.record);
    // Without a text in the case, whatever an earlier round left in this file stays there.
    if (c.text) test::write_text(text, *c.text);
    auto answer = ensure_normalized_document(pdf, std::nullopt, std::nullopt);
    if (c.answer == "text") {
      ASSERT_TRUE(answer.has_value()) << c.name << ": " << answer.error();
      EXPECT_FALSE(answer->cache_hit) << c.name;
      // Extracted again, and the new record stands in the old one's place.
      auto stored = infra::read_json_text<ShadowCacheMeta>(test::read_text(record));
      ASSERT_TRUE(stored.has_value()) << c.name << ": " << stored.error();
      EXPECT_EQ(stored->cache_version, 3u) << c.name;
      EXPECT_EQ(stored->extraction_status, "ok") << c.name;
    } else {
      const Json error = error_of(answer);
      EXPECT_EQ(error["error_code"], c.answer) << c.name;
      EXPECT_EQ(error["error"], c.message) << c.name;
      // The PDF has text, so an error marked as a hit shows that the record answered and nothing
      // was extracted.
      EXPECT_EQ(error["cache_hit"], true) << c.name;
    }
  }
}

}  // namespace
}  // namespace ostrel::documents::document_text
