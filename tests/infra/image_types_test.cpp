/*
 * Checks the table of image types and the lookups built on it, by MIME type, by extension and by
 * path or URL. A lookup cleans its input, finds a row and answers from it; a null pointer or an
 * empty optional means no match. Preview and vision input are separate abilities of a row, so the
 * same file can have one and lack the other.
 */
#include "infra/image_types.hpp"

#include <gtest/gtest.h>

using namespace ostrel::infra;

namespace {

TEST(ImageTypes, TableHoldsTheSevenKnownTypesInOrder) {
  auto table = image_capabilities();
  ASSERT_EQ(table.size(), 7u);
  // The order is part of the contract: jpg and jpeg share image/jpeg, and a lookup by that type is
  // expected to give the jpg row, which comes first.
  const char* extensions[] = {"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"};
  const char* mimes[] = {"image/png", "image/jpeg", "image/jpeg", "image/gif",
                         "image/webp", "image/bmp", "image/svg+xml"};
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].extension, extensions[i]);
    EXPECT_EQ(table[i].mime_type, mimes[i]);
    EXPECT_TRUE(table[i].preview_supported);
    // SVG can be previewed but not sent as vision input; the other six rows allow both.
    EXPECT_EQ(table[i].vision_input_supported, table[i].extension != "svg");
  }
}

TEST(ImageTypes, CapabilityFromMime) {
  struct Case { const char* mime; const char* extension; };  // nullptr: nothing
  // Case and outer spaces are ignored, and image/jpg is accepted as another name for image/jpeg.
  // Parameters are not stripped, so "image/png; charset=binary" finds nothing.
  const Case cases[] = {
      {"image/png", "png"},
      {"  IMAGE/JPG  ", "jpg"},
      {"image/jpeg", "jpg"},
      {"Image/Jpeg", "jpg"},
      {"image/svg+xml", "svg"},
      {"image/webp", "webp"},
      {"image/tiff", nullptr},
      {"text/plain", nullptr},
      {"image/png; charset=binary", nullptr},
      {"image/png;charset=utf-8", nullptr},
      {"png", nullptr},
      {"image/", nullptr},
      {"", nullptr},
      {"   ", nullptr},
  };
  for (const auto& c : cases) {
    const ImageCapability* row = capability_from_mime(c.mime);
    if (!c.extension) {
      EXPECT_EQ(row, nullptr) << c.mime;
      continue;
    }
    ASSERT_NE(row, nullptr) << c.mime;
    EXPECT_EQ(row->extension, c.extension) << c.mime;
  }
  // The row answers with the standard name, so the alias does not leak to callers.
  EXPECT_EQ(capability_from_mime(" IMAGE/JPG ")->mime_type, "image/jpeg");
}

TEST(ImageTypes, CapabilityFromExtension) {
  struct Case { const char* extension; const char* row; };
  // Outer spaces and any number of leading dots are dropped, so "..png" finds png. A trailing dot
  // or an inner space stays in the text and prevents a match.
  const Case cases[] = {
      {".PNG", "png"}, {"..png", "png"}, {"  png  ", "png"}, {"png", "png"},
      {"jpeg", "jpeg"}, {"JPG", "jpg"}, {"svg", "svg"}, {".Bmp", "bmp"},
      {"", nullptr}, {".", nullptr}, {"...", nullptr}, {"tiff", nullptr},
      {"png.", nullptr}, {"p ng", nullptr}, {"image/png", nullptr},
  };
  for (const auto& c : cases) {
    const ImageCapability* row = capability_from_extension(c.extension);
    if (!c.row) {
      EXPECT_EQ(row, nullptr) << c.extension;
      continue;
    }
    ASSERT_NE(row, nullptr) << c.extension;
    EXPECT_EQ(row->extension, c.row) << c.extension;
  }
  EXPECT_EQ(capability_from_extension("jpeg")->mime_type, capability_from_extension("jpg")->mime_type);
}

TEST(ImageTypes, InferVisionInputMimeType) {
  struct Case { const char* path; std::optional<std::string_view> declared; std::optional<std::string> expected; };
  // A declared type that is not in the table ends the search, so octet-stream gives nothing even
  // for b.png. A declared type that is in the table but unfit for vision lets the path decide: SVG
  // declared for b.png gives image/png, while for b.svg both fail.
  const Case cases[] = {
      {"/a/b.png", "application/octet-stream", std::nullopt},
      {"/a/b.png", std::nullopt, "image/png"},
      {"/a/b.png", "image/svg+xml", "image/png"},
      {"/a/b.svg", std::nullopt, std::nullopt},
      {"/a/b.svg", "image/svg+xml", std::nullopt},
      {"/a/b", "image/jpg", "image/jpeg"},        // a usable declared type wins without the path
      {"/a/b.gif", "image/webp", "image/webp"},
      {"/a/b.JPEG", std::nullopt, "image/jpeg"},
      {"/a/b", std::nullopt, std::nullopt},
      {"/a/.png", std::nullopt, std::nullopt},    // a dot file has no extension
      {"/a/b.txt", std::nullopt, std::nullopt},
      {"/a/b.png", "", std::nullopt},             // declared but empty: unknown
  };
  for (const auto& c : cases) {
    EXPECT_EQ(infer_vision_input_mime_type(c.path, c.declared), c.expected)
        << c.path << " / " << (c.declared ? *c.declared : "<none>");
  }
}

TEST(ImageTypes, PreviewMimeFromPathOrUrl) {
  // Unlike vision input, preview accepts SVG.
  EXPECT_EQ(preview_image_mime_from_path("/x/drawing.svg"), "image/svg+xml");
  EXPECT_EQ(preview_image_mime_from_path("/x/Photo.JPG"), "image/jpeg");
  EXPECT_EQ(preview_image_mime_from_path("/x/README"), std::nullopt);
  EXPECT_EQ(preview_image_mime_from_path("/x/notes.txt"), std::nullopt);

  struct Case { const char* text; std::optional<std::string> expected; };
  // The text is cut at the first "?" or "#", whichever comes earlier, before the extension is
  // read. "cat.webp#frag?x=1.png" therefore gives webp, and in "cat?format=png" the remaining name
  // has no extension.
  const Case cases[] = {
      {"https://example.com/img/cat.webp?size=2#top", "image/webp"},
      {"https://example.com/img/cat.webp#frag?x=1.png", "image/webp"},
      {"https://example.com/img/cat?format=png", std::nullopt},
      {"https://example.com/img/", std::nullopt},
      {"  /local/pic.gif  ", "image/gif"},
      {"relative/pic.BMP", "image/bmp"},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(preview_image_mime_from_path_or_url(c.text), c.expected) << c.text;
  }
}

}  // namespace
