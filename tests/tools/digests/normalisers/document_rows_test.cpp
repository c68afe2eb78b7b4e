// Fetched document rows reduced for the model's context.
#include <gtest/gtest.h>

#include "tools/digests/normalisers/document_rows.hpp"
#include "support/text_files.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

using ::ostrel::test::repeat;

TEST(CompactDocumentRow, KeepsIdentityImagesSnippetAndWindowPreview) {
  struct Case {
    std::string what;
    Json row;
    Json compact;
  };
  const std::vector<Case> cases = {
      {"image refs win over urls and drop first_image_url",
       Json{{"patent_number", "US1"}, {"title", nullptr}, {"score", 0}, {"image_refs", {"@tool:a/1", " "}},
            {"image_urls", {"https://u"}}, {"first_image_url", "https://u"}, {"first_image_ref", "@tool:a/1"},
            {"markdown", "whole document"}},
       Json{{"patent_number", "US1"}, {"score", 0}, {"image_refs", {"@tool:a/1"}}, {"first_image_ref", "@tool:a/1"}}},
      {"image urls from image objects",
       Json{{"doc_uid", "d"}, {"images", {{{"url", "https://i1"}}, {{"image_url", "https://i2"}}}}},
       Json{{"doc_uid", "d"}, {"image_urls", {"https://i1", "https://i2"}}}},
      {"blank snippet decides; the window's text stands in",
       Json{{"snippet", "  "}, {"text", "not used"}, {"content_window", {{"text", " window "}, {"offset", 0}}}},
       Json{{"snippet_short", "window"}, {"content_window_preview", {{"offset", 0}, {"text_preview", "window"}}}}},
      {"window of white space only gives no preview", Json{{"content_window", {{"text", " "}, {"source", nullptr}}}},
       Json::object()},
      {"window counters copied", Json{{"abstract", "A"}, {"content_window", {{"has_more", false}, {"total_chars", 10}}}},
       Json{{"snippet_short", "A"}, {"content_window_preview", {{"has_more", false}, {"total_chars", 10}}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(compact_document_row_for_context(c.row), c.compact) << c.what;
  for (const Json& other : {Json("row"), Json::array({1, 2}), Json(nullptr)})
    EXPECT_EQ(compact_document_row_for_context(other), other);
}

TEST(CompactDocumentRow, CutsTextsByCharactersInEveryScript) {
  for (std::string_view unit : {"a", "\xE5\xA4\xAA", "\xF0\x9F\x8C\x9E"}) {
    const Json row{{"snippet", repeat(unit, 300)}, {"content_window", {{"text", repeat(unit, 1000)}}}};
    const auto compact = compact_document_row_for_context(row);
    EXPECT_EQ(compact["snippet_short"], repeat(unit, 220) + "...") << unit;
    EXPECT_EQ(compact["content_window_preview"]["text_preview"], repeat(unit, 260) + "...") << unit;
    const auto exact = compact_document_row_for_context(Json{{"text", repeat(unit, 220)}});
    EXPECT_EQ(exact["snippet_short"], repeat(unit, 220)) << unit;
  }
}

}  // namespace
}  // namespace ostrel::tools
