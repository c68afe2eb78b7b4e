/*
 * Covers the outline of a Markdown text and the sidecar file that stores it with a document's
 * metadata. Headings are turned into line ranges, which the summary then prints and the sidecar
 * keeps under the section titles. Saving and loading both start from the document's path and
 * derive the sidecar's name from it. Output is compared with golden files byte for byte, then read
 * back, so a change of format shows even when both directions agree.
 */
#include "documents/registry.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::documents {
namespace {

namespace fs = std::filesystem;
using registry::DocumentMetadata;
using registry::SectionInfo;

TEST(DocumentOutline, HeadingsAndWhereTheirSectionsEnd) {
  struct Case {
    const char* name;
    std::string markdown;
    registry::Outline outline;
    std::size_t lines;
  };
  const Case cases[] = {
      {"title line, two level-2 sections around a level-3 one",
       "# Title\n## A\na\na\n### Sub\ns\n## B\nb\n",
       {{"A", {2, 6, 5, 2}}, {"Sub", {5, 6, 2, 3}}, {"B", {7, 8, 2, 2}}},
       8},
      {"setext underlines of three or more marks; two hyphens or a blank line are not",
       "Intro\n===\ntext\nPart\n---\nNot\n--\n\n===\nlast\n",
       {{"Intro", {1, 10, 10, 1}}, {"Part", {4, 10, 7, 2}}},
       10},
      {"a repeated title keeps the later heading; CRLF breaks; trailing marks stay",
       "## Same\r\nx\r\n## Same ##\r\n## Same\r\ny",
       {{"Same", {4, 5, 2, 2}}, {"Same ##", {3, 3, 1, 2}}},
       5},
      {"headings inside a code fence count; one or four number signs do not",
       "```\n## Fenced\n```\n#### Deep\n#One\n##\n## \nz\n",
       {{"Fenced", {2, 6, 5, 2}}, {"", {7, 8, 2, 2}}},
       8},
      {"a level-1 section runs to the next level-1 heading; an underline is a line of its own",
       "One\n===\n===\n## In\nTwo\n===\nend",
       {{"One", {1, 1, 1, 1}}, {"===", {2, 4, 3, 1}}, {"In", {4, 4, 1, 2}}, {"Two", {5, 7, 3, 1}}},
       7},
      {"titles trimmed of Unicode blanks", "### \u3000Wide\u00a0 \nx", {{"Wide", {1, 2, 2, 3}}}, 2},
      {"empty text", "", {}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(registry::extract_structure(c.markdown), c.outline) << c.name;
    EXPECT_EQ(registry::count_text_lines(c.markdown), c.lines) << c.name;
  }
  // A final line feed ends the last line and does not open another. In "a\n\n" the second one ends
  // an empty line, which counts.
  EXPECT_EQ(registry::count_text_lines("a\nb"), registry::count_text_lines("a\nb\n"));
  EXPECT_EQ(registry::count_text_lines("a\n\n"), 2u);
}

TEST(DocumentOutline, SummaryListsLevelTwoSectionsByStart) {
  const auto outline = registry::extract_structure("# T\n## Zeta\nz\n### Sub\n## Alpha\na\na\nEnd\n---\n");
  EXPECT_EQ(registry::format_sections_summary(outline),
            (std::vector<std::string>{"Zeta: lines 2-4 (3 lines)", "Alpha: lines 5-7 (3 lines)",
                                      "End: lines 8-9 (2 lines)"}));
  EXPECT_TRUE(registry::format_sections_summary({}).empty());
}

// A name without an extension gets the suffix added. With two extensions just the last goes, so
// doc.tar.gz keeps its ".tar".
TEST(DocumentSidecar, PathReplacesTheLastExtension) {
  EXPECT_EQ(registry::metadata_path_for("/a/b/doc.md"), "/a/b/doc.meta.json");
  EXPECT_EQ(registry::metadata_path_for("/a/b/doc"), "/a/b/doc.meta.json");
  EXPECT_EQ(registry::metadata_path_for("/a/b/doc.tar.gz"), "/a/b/doc.tar.meta.json");
}

// The tests never create doc.md; its path serves to find doc.meta.json beside it. dir_ must be
// declared first because document_ is built from it.
class DocumentSidecarFiles : public ::testing::Test {
 protected:
  fs::path dir_ = test::make_temp_dir();
  fs::path document_ = dir_ / "doc.md";
  void TearDown() override { fs::remove_all(dir_); }
};

DocumentMetadata sample_metadata() {
  DocumentMetadata metadata;
  metadata.source_kind = "web";
  metadata.source_identity = "url:https://example.test/a";
  metadata.canonical_url = "https://example.test/a";
  // The candidates differ in host capitals and final slash, so merging or normalizing them on the
  // way through the file would break the comparison.
  metadata.canonical_url_candidates = {"https://example.test/a", "https://Example.test/a/"};
  metadata.url = "https://example.test/a";
  metadata.downloaded_at = "2026-01-02T03:04:05.123+00:00";
  metadata.file_size = 42;
  metadata.line_count = 3;
  metadata.char_count = 42;
  metadata.sections = {{"Intro", {2, 3, 2, 2}}};
  return metadata;
}

TEST_F(DocumentSidecarFiles, WrittenAsTheGoldenFilesAndReadBackEqual) {
  struct Case {
    const char* golden;
    DocumentMetadata metadata;
  };
  // Fields not set here keep their defaults, which fixes how absent values are written.
  DocumentMetadata empty;
  empty.url = "https://example.test/e";
  empty.downloaded_at = "2026-01-02T03:04:05+00:00";
  // Sections come out in the byte order of their titles, whatever order they were found in.
  DocumentMetadata sections = sample_metadata();
  // Byte order puts capitals before small letters and non-ASCII last: Intro, Zeta, b, Ärger. The
  // list starts in another order so that the sorting shows.
  sections.sections = {{"b", {9, 9, 1, 3}}, {"Zeta", {4, 8, 5, 2}}, {"Intro", {2, 3, 2, 2}}, {"Ärger", {1, 9, 9, 1}}};
  const Case cases[] = {{"sidecar_web.meta.json", sample_metadata()},
                        {"sidecar_empty.meta.json", empty},
                        {"sidecar_sections.meta.json", sections}};
  for (const auto& c : cases) {
    // Each round writes the same doc.meta.json, so it has to be checked before the next one
    // replaces it.
    ASSERT_TRUE(registry::save_metadata(document_, c.metadata).has_value()) << c.golden;
    const std::string written = test::read_text(dir_ / "doc.meta.json");
    EXPECT_EQ(written, test::read_text(test::source_dir() / "tests/documents/golden" / c.golden)) << c.golden;
    auto read = registry::load_metadata(document_);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, c.metadata) << c.golden;
  }
  // A shorter record truncates the longer file it replaces.
  ASSERT_TRUE(registry::save_metadata(document_, sample_metadata()).has_value());
  // Bytes left over from the longer record would follow the closing brace and make the load below
  // fail.
  ASSERT_TRUE(registry::save_metadata(document_, empty).has_value());
  EXPECT_EQ(registry::load_metadata(document_), empty);
}

TEST_F(DocumentSidecarFiles, ReadingTakesDefaultsAndRefusesMissingAndRepeatedKeys) {
  // "sections" is left out on purpose: each case adds it, repeats it or omits it.
  const std::string required =
      R"("url": "u", "downloaded_at": "t", "file_size": 1, "line_count": 1, "char_count": 1)";
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: read
  };
  // Absent and null differ by field: the candidates may be missing but not null, whereas a null
  // title is read as no title. "sections" must be present even when empty. A repeated key is
  // refused at the top level and among section titles, instead of the last one winning.
  const Case cases[] = {
      {"no candidates, unknown key, null texts",
       "{" + required + R"(, "sections": {}, "extra": [1], "title": null, "patent_id": "P"})", ""},
      {"url missing", R"({"downloaded_at": "t", "file_size": 1, "line_count": 1, "char_count": 1, "sections": {}})",
       "missing field `url`"},
      {"sections missing", "{" + required + "}", "missing field `sections`"},
      {"key twice", "{" + required + R"(, "sections": {}, "url": "v"})", "duplicate field `url`"},
      {"title twice in sections",
       "{" + required + R"(, "sections": {"A": {"start": 1, "end": 1, "lines": 1, "level": 2},
                                           "A": {"start": 2, "end": 2, "lines": 1, "level": 2}}})",
       "duplicate"},
      {"candidates null", "{" + required + R"(, "sections": {}, "canonical_url_candidates": null})", "invalid type"},
      {"not JSON", "{" + required, "EOF"},
      {"text after the value", "{" + required + R"(, "sections": {}} x)", "trailing"},
  };
  for (const auto& c : cases) {
    test::write_text(dir_ / "doc.meta.json", c.text);
    auto read = registry::load_metadata(document_);
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error();
      EXPECT_TRUE(read->canonical_url_candidates.empty());
      EXPECT_EQ(read->patent_id, "P");
      EXPECT_EQ(read->title, std::nullopt);
    } else {
      ASSERT_FALSE(read.has_value()) << c.name;
      // The expected text is a fragment, since the parser's message may say more around it.
      EXPECT_NE(read.error().find(c.error), std::string::npos) << c.name << ": " << read.error();
    }
  }
  fs::remove(dir_ / "doc.meta.json");
  EXPECT_EQ(registry::load_metadata(document_).error(), "No such file or directory");
  // Saving does not create a missing parent folder; it reports the system's message, as loading
  // does for a missing sidecar.
  EXPECT_EQ(registry::save_metadata(dir_ / "absent" / "doc.md", sample_metadata()).error(), "No such file or directory");
}

}  // namespace
}  // namespace ostrel::documents
