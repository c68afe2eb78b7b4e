// The pieces of the read preflight: the source-index refusal, the handle
// lookups, the document text stand-in and its cache, the document annotation
// and the presentation pictures with their links.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "documents/document_text.hpp"
#include "documents/registry.hpp"
#include "tools/files/office/office_fixtures.hpp"
#include "tools/files/files_tool_fixture.hpp"
#include "tools/files/handle_lookups.hpp"
#include "tools/files/read/normalized_document_result.hpp"
#include "tools/files/office/pptx_images.hpp"
#include "tools/files/read/source_index_refusal.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using test::read_text;
using test::write_text;

using ReadPreflight = test_support::FilesToolFixture;

// The check works on the path's text alone: none of these paths has to exist, so no fixture is
// needed.
TEST(SourceIndexRefusal, RefusesPathsThroughTheIndexFolder) {
  struct Case {
    std::string path;
    bool refused;
  };
  // The folder name must be a whole path component with something after it. "my_source_index" and
  // "source_index.json" are other names, and "/s/source_index" has nothing below it, so these
  // pass. Letter case and the kind of slash make no difference.
  const Case cases[] = {{"/s/source_index/cards.json", true},
                        {"/s/a/Source_Index/x", true},
                        {"C:\\s\\SOURCE_INDEX\\x.json", true},
                        {"/s/source_index.json", false},
                        {"/s/my_source_index/x", false},
                        {"/s/source_index", false}};
  for (const Case& c : cases) EXPECT_EQ(maybe_reject_source_index_internal_read(c.path).has_value(), c.refused) << c.path;

  // The requested path is quoted with its own capitals, although the comparison ignores them. The
  // whole string is compared, so the order of the JSON keys counts as well.
  const std::string message = *maybe_reject_source_index_internal_read("/S/Source_Index/a.json");
  EXPECT_EQ(message,
            "SOURCE_INDEX_INTERNAL_ONLY: {\"field\":\"path_ref\",\"reason\":\"source_index is an internal runtime "
            "index and is not readable via files tool.\",\"requested_path\":\"/S/Source_Index/a.json\","
            "\"suggestion\":\"Use structured tool outputs directly, or read persisted search/fetch bundles under "
            "downloads/quillop.\"}");
}

// The token runs up to the first slash, so "@session/deep/x.py" is looked up as "@session". Outer
// spaces are trimmed, while a missing "@" or an unknown token gives an empty answer and not an
// error.
TEST_F(ReadPreflight, HandleLookupsUseOnlyTheToken) {
  session.path_handle_metadata.insert_or_assign("@upload:a", runtime::PathHandleMetadata{.content_kind = "Document"});
  EXPECT_EQ(path_handle_kind_for_ref(session, "@session/deep/x.py"), runtime::PathHandleKind::session);
  EXPECT_EQ(path_handle_kind_for_ref(session, " @folder:ro "), runtime::PathHandleKind::mounted_folder);
  EXPECT_EQ(path_handle_kind_for_ref(session, "session/x"), std::nullopt);
  EXPECT_EQ(path_handle_kind_for_ref(session, "@nope/x"), std::nullopt);
  ASSERT_NE(path_handle_metadata_for_ref(session, "@upload:a/any"), nullptr);
  EXPECT_EQ(path_handle_metadata_for_ref(session, "@upload:a")->content_kind, "Document");
  // A handle can be known and still have no metadata: "@session" has a kind above but yields a
  // null pointer here, which callers must check before use.
  EXPECT_EQ(path_handle_metadata_for_ref(session, "@session/x"), nullptr);
  EXPECT_EQ(path_handle_metadata_for_ref(session, "upload:a"), nullptr);
}

TEST_F(ReadPreflight, DocumentTextIsExtractedOnceAndAnnotated) {
  test::write_docx(dir / "notes.docx", "<w:p><w:r><w:t>line one</w:t></w:r></w:p><w:p><w:r><w:t>line two</w:t></w:r></w:p>");
  auto first = documents::document_text::ensure_normalized_document(dir / "notes.docx", std::nullopt, std::nullopt);
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(first->cache_hit);
  // The count is held against the registry's own counter and not a literal, so the test does not
  // fix how many lines the extractor lays out.
  EXPECT_EQ(first->line_count, documents::registry::count_text_lines(first->text));
  EXPECT_NE(first->text.find("line two"), std::string::npos);
  // The stored file and the text in memory must be identical, or a search of the file and a window
  // on the text would disagree about line numbers.
  EXPECT_EQ(read_text(first->normalized_read_target), first->text);
  auto second = documents::document_text::ensure_normalized_document(dir / "notes.docx", std::nullopt, std::nullopt);
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->cache_hit);
  EXPECT_EQ(second->normalized_read_target, first->normalized_read_target);

  // A missing file fails while its metadata is read, before any extraction, and the error is a
  // plain string.
  auto missing = documents::document_text::ensure_normalized_document(dir / "gone.pdf", std::nullopt, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "document_metadata_failed: No such file or directory");

  // The three entries differ on purpose: one has a file to replace, one has none and must not gain
  // one, and the bare number 7 must be passed over without a failure.
  Json result{{"path", first->normalized_read_target.string()},
              {"matches", Json::array({Json{{"file", "shadow"}, {"line", 1}}, Json{{"line", 2}}, 7})}};
  annotate_normalized_document_result(result, dir / "notes.docx", *first);
  EXPECT_EQ(result["path"], (dir / "notes.docx").string());
  EXPECT_EQ(result["matches"][0]["file"], (dir / "notes.docx").string());
  EXPECT_FALSE(result["matches"][1].contains("file"));
  EXPECT_EQ(result["type"], "document");
  EXPECT_EQ(result["normalized_read_target"], first->normalized_read_target.string());
  EXPECT_EQ(result["document_line_count"], first->line_count);
  EXPECT_EQ(result["sections"], Json::array());

  // A result that is not an object has no fields to annotate and is left as it was.
  Json not_object = Json::array();
  annotate_normalized_document_result(not_object, dir / "notes.docx", *first);
  EXPECT_EQ(not_object, Json::array());
}

TEST_F(ReadPreflight, PresentationPicturesAreWrittenOnceAndLinked) {
  const fs::path deck = dir / "deck.pptx";
  // The outer result tells success from failure and the inner optional tells whether there is a
  // handle. No pictures is therefore a success without a handle, and no folder is made for it.
  EXPECT_EQ(*write_pptx_images_to_session(deck, dir, {}), std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "pptx_images"));

  // A picture named ".." would point at the parent folder. It is skipped while the others are
  // still written, which leaves two entries in the folder.
  auto handle = write_pptx_images_to_session(
      deck, dir, {{"image1.png", "png-bytes"}, {"..", "escape"}, {"image2.jpg", "jpg-bytes"}});
  ASSERT_TRUE(handle) << handle.error();
  ASSERT_TRUE(*handle);
  ASSERT_EQ(handle->value().size(), std::string("@session/pptx_images/").size() + 16);
  const fs::path folder = dir / "pptx_images" / handle->value().substr(handle->value().rfind('/') + 1);
  EXPECT_EQ(read_text(folder / "image1.png"), "png-bytes");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);

  // A second read keeps what is there.
  write_text(folder / "image1.png", "edited");
  // The same deck path leads to the same folder, and a picture already there is not overwritten,
  // so the edited bytes survive.
  ASSERT_TRUE(write_pptx_images_to_session(deck, dir, {{"image1.png", "png-bytes"}}));
  EXPECT_EQ(read_text(folder / "image1.png"), "edited");

  // A bare picture name gains the handle in front. A web address, a path with a folder, an empty
  // target and "http.png" stay as they are, and the unclosed "](tail" must end the scan without
  // losing text.
  Json result{{"content", "![a](image1.png) ![b](https://x/y.png) ![c](media/i.png) ![d]() [e](http.png) ](tail"}};
  rewrite_result_pptx_image_refs(result, "@session/pptx_images/k");
  EXPECT_EQ(result["content"],
            "![a](@session/pptx_images/k/image1.png) ![b](https://x/y.png) ![c](media/i.png) ![d]() "
            "[e](http.png) ](tail");
}

}  // namespace
}  // namespace ostrel::tools
