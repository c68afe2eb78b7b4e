/*
 * Pins the two JSON forms of a tool result attachment and the reader that takes them back.
 * to_payload gives a form with keys in declared order, and to_json_value gives one with the same
 * keys sorted. One fully filled attachment and its expected text are shared by the writer test and
 * the round trip, so the two have to change together. Reading covers objects, positional arrays
 * and the exact error texts.
 */
#include "app/tool_result_attachment.hpp"

#include "payload_test_support.hpp"

using namespace ostrel::app;
using ostrel::app::test::dump;
using ostrel::app::test::parse;
using ostrel::app::test::read_error;

namespace {

// Sets every field, so a key that a writer or reader drops shows up in the comparison with
// full_text. A new field belongs here and in full_text alike.
ToolResultAttachment full_attachment() {
  return {.artifact_key = "k",
          .kind = ToolResultAttachmentKind::image,
          .label = "chart.png",
          .source_type = "local_file",
          .path_or_url = "/out/chart.png",
          .mime = "image/png",
          .image_ref = "@image:1",
          .artifact_ref = "tr_1",
          .preview_source = ToolResultAttachmentPreviewSource{"url", "https://x/y.png", "image/png"},
          .origin = "output_file",
          .previewable = true};
}

// The declared-order text of full_attachment(). The nested preview source also keeps its own
// order: sourceType, pathOrUrl, mime.
constexpr const char* full_text =
    R"({"artifactKey":"k","kind":"image","label":"chart.png","sourceType":"local_file","pathOrUrl":"/out/chart.png",)"
    R"("mime":"image/png","imageRef":"@image:1","artifactRef":"tr_1",)"
    R"("previewSource":{"sourceType":"url","pathOrUrl":"https://x/y.png","mime":"image/png"},)"
    R"("origin":"output_file","previewable":true})";

TEST(ToolResultAttachment, TextFormKeepsDeclaredOrderAndLeavesOutAbsentKeys) {
  struct Case {
    const char* name;
    ToolResultAttachment attachment;
    const char* json;
  };
  // Only absent optionals lose their key. previewable is a plain flag and is written as false even
  // when nobody set it, and an empty artifactKey or label is still written as "".
  const Case cases[] = {
      {"key and kind only", {.artifact_key = "k", .kind = ToolResultAttachmentKind::file},
       R"({"artifactKey":"k","kind":"file","previewable":false})"},
      {"every key", full_attachment(), full_text},
      {"preview source without media type and empty strings",
       {.artifact_key = "",
        .kind = ToolResultAttachmentKind::file,
        .label = "",
        .preview_source = ToolResultAttachmentPreviewSource{"local_file", "/a.pdf", std::nullopt}},
       R"({"artifactKey":"","kind":"file","label":"","previewSource":{"sourceType":"local_file","pathOrUrl":"/a.pdf"},)"
       R"("previewable":false})"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump(to_payload(c.attachment)), c.json) << c.name;
}

TEST(ToolResultAttachment, ValueFormHoldsTheSameKeysSortedAndReadsBack) {
  const auto value = to_json_value(full_attachment());
  // Sorting is by bytes and reaches into previewSource as well. That is why previewSource comes
  // before previewable: they first differ at "S" and "a", and upper case sorts lower.
  EXPECT_EQ(ostrel::infra::json_dump(value),
            R"({"artifactKey":"k","artifactRef":"tr_1","imageRef":"@image:1","kind":"image","label":"chart.png",)"
            R"("mime":"image/png","origin":"output_file","pathOrUrl":"/out/chart.png",)"
            R"("previewSource":{"mime":"image/png","pathOrUrl":"https://x/y.png","sourceType":"url"},)"
            R"("previewable":true,"sourceType":"local_file"})");
  // Reads the sorted form and writes it in declared order again. Equality with full_text shows
  // that no field is lost or changed on the way.
  auto read = read_tool_result_attachment(value);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(dump(to_payload(*read)), full_text);
}

TEST(ToolResultAttachment, Reading) {
  // kind may also be a map with a single key, here {"image":null}. Null label and previewSource
  // read as absent, the unknown "size" is ignored, and a missing previewable becomes false.
  auto minimal = ToolResultAttachment::from_payload(
      parse(R"({"kind":{"image":null},"artifactKey":"k","label":null,"size":12,"previewSource":null})"));
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_EQ(dump(to_payload(*minimal)), R"({"artifactKey":"k","kind":"image","previewable":false})");

  // Eleven slots: key, kind, six nulls from label to artifact_ref, the preview source, origin and
  // previewable. The preview source is positional itself, and its null third slot leaves out mime.
  auto positional = ToolResultAttachment::from_payload(
      parse(R"(["k","file",null,null,null,null,null,null,["local_file","/a",null],"o",true])"));
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(dump(to_payload(*positional)),
            R"({"artifactKey":"k","kind":"file","previewSource":{"sourceType":"local_file","pathOrUrl":"/a"},)"
            R"("origin":"o","previewable":true})");

  struct Case {
    const char* json;
    const char* error;
  };
  // previewable may be missing but not null, unlike the optional strings, for which null means
  // absent. Variant names are case-sensitive, so "Image" is refused, and a kind map with two keys
  // fails on its length before either is chosen.
  const Case failures[] = {
      {R"({"kind":"file"})", "missing field `artifactKey`"},
      {R"({"artifactKey":"k"})", "missing field `kind`"},
      {R"({"artifactKey":"k","kind":"video"})", "unknown variant `video`, expected `image` or `file`"},
      {R"({"artifactKey":"k","kind":"Image"})", "unknown variant `Image`, expected `image` or `file`"},
      {R"({"artifactKey":"k","kind":null})", "invalid type: null, expected enum ToolResultAttachmentKind"},
      {R"({"artifactKey":"k","kind":{"image":null,"file":null}})", "invalid length 2, expected map with a single key"},
      {R"({"artifactKey":"k","kind":"file","previewable":null})", "invalid type: null, expected a boolean"},
      {R"({"artifactKey":"k","kind":"file","previewSource":{"pathOrUrl":"/a"}})", "missing field `sourceType`"},
      {R"({"artifactKey":"k","kind":"file","previewSource":{"sourceType":"url"}})", "missing field `pathOrUrl`"},
      {R"({"artifactKey":"k","kind":"file","mime":1})", "invalid type: integer `1`, expected a string"},
      {R"(["k","file"])", "invalid length 2, expected struct ToolResultAttachment with 11 elements"},
  };
  for (const auto& c : failures) EXPECT_EQ(read_error<ToolResultAttachment>(c.json), c.error) << c.json;
}

}  // namespace
