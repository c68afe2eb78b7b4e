// The attachment list of one tool call: session images, images inside the
// result, output files, and de-duplication by key and image identity.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "infra/text/json.hpp"
#include "support/temp_home.hpp"
#include "tools/tool_context/tool_result_attachments.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// Fills the fields these tests depend on. The original source and the preview path are separate
// arguments because an image can be recognised by either.
runtime::SessionImageAsset asset(std::string ref, std::string preview_path, std::string original = "orig.png") {
  runtime::SessionImageAsset a;
  a.image_ref = std::move(ref);
  a.source_type = "local";
  a.original_source = std::move(original);
  a.preview_source = {"local", std::move(preview_path), "image/png"};
  return a;
}

// Keeps the list order, so comparing the keys checks the order of the attachments as well as which
// ones survived.
std::vector<std::string> keys_of(const std::vector<app::ToolResultAttachment>& list) {
  std::vector<std::string> keys;
  for (const auto& a : list) keys.push_back(a.artifact_key);
  return keys;
}

// References are found at the top of the result and nested inside items. The repeated @image:a is
// listed once, @image:blank is passed over because its preview path is blank, and @image:missing
// has no asset in the session.
TEST(ToolResultAttachments, SessionImagesOncePerReference) {
  runtime::SessionState session;
  session.image_assets["@image:a"] = asset("@image:a", "/store/a.png", "/home/u/a.png");
  session.image_assets["@image:blank"] = asset("@image:blank", "  ");
  const Json result{{"image_ref", "@image:a"},
                    {"items", {{{"image_refs", {"@image:a", "@image:blank", "@image:missing"}}}}}};
  auto list = build_tool_result_attachments(session, result, {}, "tr_r_1_c");
  ASSERT_EQ(keys_of(list), std::vector<std::string>{"@image:a"});
  const auto json = app::to_json_value(list[0]);
  // The attachment shows the original source as its path and keeps the stored copy under
  // previewSource. The object is compared whole, so a member added to the JSON has to be added
  // here too.
  EXPECT_EQ(json, (Json{{"artifactKey", "@image:a"},
                        {"kind", "image"},
                        {"label", "a.png"},
                        {"sourceType", "local"},
                        {"pathOrUrl", "/home/u/a.png"},
                        {"mime", "image/png"},
                        {"imageRef", "@image:a"},
                        {"artifactRef", "tr_r_1_c"},
                        {"previewSource", {{"sourceType", "local"}, {"pathOrUrl", "/store/a.png"}, {"mime", "image/png"}}},
                        {"origin", "session_image_asset"},
                        {"previewable", true}}));

  // With no session images, references add nothing.
  EXPECT_TRUE(build_tool_result_attachments(runtime::SessionState{}, result, {}, std::nullopt).empty());
}

// Images are compared by the picture they lead to, other files by their trimmed path text. That is
// why the second spelling of the image vanishes and the second spelling of the PDF stays.
TEST(ToolResultAttachments, OutputFilesAndDuplicateSpellings) {
  auto dir = test::make_temp_dir();
  // The sub folder has to exist for sub/../chart.png to lead to a real file on disk.
  std::filesystem::create_directory(dir / "sub");
  std::ofstream(dir / "chart.png") << "x";
  std::ofstream(dir / "report.pdf") << "x";
  const auto png = (dir / "chart.png").string();
  const auto png_dotted = (dir / "sub" / ".." / "chart.png").string();
  const auto pdf = (dir / "report.pdf").string();
  const auto pdf_dotted = (dir / "sub" / ".." / "report.pdf").string();

  // A session image asset makes identities go through the session lookup first.
  runtime::SessionState session;
  session.image_assets["@image:other"] = asset("@image:other", "/elsewhere/o.png");
  auto list = build_tool_result_attachments(session, Json::object(),
                                            {png, " " + png + " ", png_dotted, pdf, pdf_dotted, "  "}, "tr_x");
  // Of six paths, three remain. The padded one trims to the same key as the first, the dotted
  // image has a new key but the same identity, and the blank one is dropped. Both PDF spellings
  // keep their own keys.
  EXPECT_EQ(keys_of(list), (std::vector<std::string>{"image:" + png, "file:" + pdf, "file:" + pdf_dotted}));
  EXPECT_EQ(list[0].mime, "image/png");
  EXPECT_EQ(list[0].origin, "output_path");
  EXPECT_TRUE(list[0].previewable);
  // A file that is not taken for an image gets the kind file, no mime type and no preview.
  EXPECT_EQ(list[1].kind, app::ToolResultAttachmentKind::file);
  EXPECT_FALSE(list[1].mime.has_value());
  EXPECT_FALSE(list[1].previewable);
  EXPECT_EQ(list[1].label, "report.pdf");
  std::filesystem::remove_all(dir);
}

// An output path that leads to an image the session already holds is recognised as that asset, so
// the picture is not listed a second time beside its reference.
TEST(ToolResultAttachments, ImagesMatchingASessionAssetTakeItsIdentity) {
  struct Case {
    const char* name;
    std::string output_path;
    bool dropped;
  };
  runtime::SessionState session;
  auto listed = asset("@image:a", "/store/a.png", "https://cdn.example/a.png");
  // A third place where the same asset can be found, beside its preview path and its original
  // source.
  listed.latest_signed_url = "https://signed.example/a.png?sig=1";
  session.image_assets["@image:a"] = listed;
  // Locations are compared in a normal form: /store/./a.png loses its dot segment, and the URL
  // loses its capitals in the host, the default port 443 and the fragment. The signed URL matches
  // with its query in place.
  for (const auto& c : std::vector<Case>{{"preview path", "/store/./a.png", true},
                                         {"original source", "https://CDN.example:443/a.png#x", true},
                                         {"signed url", "https://signed.example/a.png?sig=1", true},
                                         {"another image", "/store/b.png", false}}) {
    // The reference puts the asset in the list first. The output path then adds a second entry
    // unless it has the asset's identity, so the size is 1 when dropped and 2 otherwise.
    auto list = build_tool_result_attachments(session, Json{{"image_ref", "@image:a"}}, {c.output_path}, std::nullopt);
    EXPECT_EQ(list.size(), c.dropped ? 1U : 2U) << c.name;
  }

  // Two assets sharing a preview path make the match ambiguous: the image keeps
  // an identity of its own type and path, so both pictures are listed.
  runtime::SessionState shared;
  shared.image_assets["@image:1"] = asset("@image:1", "/store/s.png");
  shared.image_assets["@image:2"] = asset("@image:2", "/store/s.png");
  auto list = build_tool_result_attachments(shared, Json{{"image_ref", "@image:1"}}, {"/store/s.png"}, std::nullopt);
  // The key image:/store/s.png comes from the output path itself, which shows that it was tied to
  // neither of the two assets.
  EXPECT_EQ(keys_of(list), (std::vector<std::string>{"@image:1", "image:/store/s.png"}));
}

// Calls the push step directly, since the order of its checks matters: the key is checked first,
// and the image identity is looked at and recorded after that.
TEST(ToolResultAttachments, PushDropsBlankAndRepeatedKeys) {
  runtime::SessionState session;
  ToolResultAttachmentList list;
  app::ToolResultAttachment file;
  file.artifact_key = " ";
  push_unique_tool_result_attachment(session, list, file);
  file.artifact_key = "file:a";
  push_unique_tool_result_attachment(session, list, file);
  push_unique_tool_result_attachment(session, list, file);
  // Three pushes leave one entry: the blank key is refused and the second file:a is a repeat.
  EXPECT_EQ(list.attachments.size(), 1U);
  // A key-dropped image records no identity.
  app::ToolResultAttachment image;
  image.kind = app::ToolResultAttachmentKind::image;
  image.artifact_key = "file:a";
  image.path_or_url = "/x.png";
  push_unique_tool_result_attachment(session, list, image);
  // The image was refused because file:a is taken. Had its identity been recorded all the same, a
  // later image with the same path and a free key would be dropped as a duplicate of a picture
  // that is not in the list.
  EXPECT_TRUE(list.image_identities.empty());
}

}  // namespace
}  // namespace ostrel::tools
