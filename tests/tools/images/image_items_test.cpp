/*
 * Tests the small conversions around image items: making a file name for a remote image, guessing
 * a type from a URL, turning assets and prepared items into JSON, and reading the URL out of a
 * JSON entry. They work on plain values and need neither a session nor files. Most checks are
 * tables, so a new edge case is usually one more row.
 */
#include "tools/images/image_items.hpp"

#include <gtest/gtest.h>

#include "infra/text/json.hpp"

namespace {

using namespace ostrel::tools::images;
using ostrel::infra::Json;
using ostrel::runtime::SessionImageAsset;

TEST(NormalizeRemoteImageFilename, SafeNamesWithTheImageExtensionSettled) {
  struct Case {
    const char* name;
    std::optional<std::string_view> content_type;
    const char* expected;
  };
  // Unsafe characters become underscores, and dots and underscores at the ends are cut. A known
  // image extension in the name wins over the content type, so A.GIF stays; otherwise a supported
  // type sets the extension, as scan.php with image/webp gives scan.webp. The type is trimmed,
  // lowercased and cut at the semicolon first. An unsupported or empty type leaves the name alone.
  const Case cases[] = {
      {"  My Photo!.PNG ", std::nullopt, "My_Photo_.PNG"},
      {"chart", "image/jpeg; charset=binary", "chart.jpg"},
      {"scan.php", "image/webp", "scan.webp"},
      {"report.pdf", std::nullopt, "report.pdf"},
      {"___", std::nullopt, "file"},
      {"...", std::nullopt, "image"},
      {"   ", "image/png", "image.png"},
      {"A.GIF", "image/png", "A.GIF"},
      {"chart", " IMAGE/PNG ", "chart.png"},
      {"chart", "image/svg+xml", "chart"},
      {"chart", "", "chart"},
      {"Grafik-Übersicht.bmp", std::nullopt, "Grafik-_bersicht.bmp"},
      {"_.tar.", "image/gif", "tar.gif"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(normalize_remote_image_filename(c.name, c.content_type), c.expected) << '"' << c.name << '"';
}

TEST(InferRemoteImageMime, TheLastPathSegmentsExtensionDecides) {
  struct Case {
    const char* url;
    std::optional<std::string> mime;
  };
  // Query and fragment are ignored, and so is a trailing slash: fig.png/ still counts as png.
  // Percent escapes are not decoded, so a%2Epng has no extension, and neither has .png, where
  // nothing precedes the dot.
  const Case cases[] = {
      {"https://img.example/fig/chart.JPEG?name=x.png", "image/jpeg"},
      {"https://img.example/a.webp#frag.png", "image/webp"},
      {"https://img.example/a%2Epng", std::nullopt},
      {"https://img.example/fig/a.svg", std::nullopt},
      {"https://img.example/fig.png/", "image/png"},
      {"https://img.example/fig/", std::nullopt},
      {"https://img.example/.png", std::nullopt},
      {"https://img.example", std::nullopt},
      {"not a url.png", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(infer_remote_image_mime(c.url), c.mime) << c.url;
}

TEST(ImageItemValues, AssetItemHasTwelveKeysWithNullsForAbsentTexts) {
  // The document id, the ordinal and the provenance are set on purpose: they must not show up in
  // the item. The transport is left at its default, which appears as "direct".
  SessionImageAsset asset{.image_ref = "@image:a_1_00000000",
                          .source_type = "remote",
                          .original_source = "https://img.example/a",
                          .origin_kind = "user_remote",
                          .manifest_item_id = "DOC",
                          .image_ordinal = 3,
                          .mime = std::nullopt,
                          .preview_source = {"remote", "https://img.example/a", std::nullopt},
                          .expires_at = "2026-01-01T00:00:00+00:00",
                          .provenance = ostrel::infra::OrderedJson{{"tool", "python"}}};
  // Comparing the whole dump pins the set of keys as well as their values, so an added or dropped
  // key fails the test.
  EXPECT_EQ(ostrel::infra::json_dump(build_session_image_asset_item_value(asset)),
            R"({"expires_at":"2026-01-01T00:00:00+00:00","image_ref":"@image:a_1_00000000","latest_signed_url":null,)"
            R"("mime":null,"origin_kind":"user_remote","path_or_url":"https://img.example/a","preferred_transport":"direct",)"
            R"("preview_source":{"mime":null,"path_or_url":"https://img.example/a","source_type":"remote"},)"
            R"("previewable":false,"relay_object_key":null,"source_provider":null,"source_type":"remote"})");
}

TEST(ImageItemValues, PreparedItemLeavesOutAnAbsentRef) {
  PreparedImageItem item{.path_or_url = "/s/images/a.png", .mime = "image/png", .source_type = "local",
                         .previewable = true};
  // An absent reference drops its key, while an absent type, checked further down, stays as null
  // both in the item and in its preview source.
  Json without = build_prepared_image_item_value(item);
  EXPECT_FALSE(without.contains("image_ref"));
  EXPECT_EQ(ostrel::infra::json_dump(without),
            R"({"mime":"image/png","path_or_url":"/s/images/a.png","preview_source":{"mime":"image/png",)"
            R"("path_or_url":"/s/images/a.png","source_type":"local"},"previewable":true,"source_type":"local"})");
  item.image_ref = "@image:a";
  item.mime.reset();
  Json with = build_prepared_image_item_value(item);
  EXPECT_EQ(with["image_ref"], "@image:a");
  EXPECT_TRUE(with["mime"].is_null());
  EXPECT_TRUE(with["preview_source"]["mime"].is_null());
}

TEST(ImageEntryUrl, ImageUrlMemberFirstThenUrl) {
  struct Case {
    const char* entry;
    std::optional<std::string> url;
  };
  // The presence of image_url decides, not its usefulness: when it is null, the valid url beside
  // it is not tried. Blank text, a value that is not a string and an entry that is not an object
  // give no URL.
  const Case cases[] = {
      {R"({"image_url": " https://a/1.png ", "url": "https://a/2.png"})", "https://a/1.png"},
      {R"({"url": "  https://a/2.png  "})", "https://a/2.png"},
      {R"({"image_url": null, "url": "https://a/2.png"})", std::nullopt},
      {R"({"image_url": "   "})", std::nullopt},
      {R"({"url": 5})", std::nullopt},
      {R"("https://a/3.png")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(image_entry_url(Json::parse(c.entry)), c.url) << c.entry;
}

}  // namespace
