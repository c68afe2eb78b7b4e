// Images named inside a result value: the reference walk, image identities,
// labels and source types, and the attachments the preview walk builds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "infra/text/json.hpp"
#include "support/temp_home.hpp"
#include "tools/tool_context/image_artifacts.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// Wraps the value in `levels` objects, each under the key "x", so it ends that many steps below
// the root. `nest(v, 2)` gives {"x":{"x":v}} and zero levels returns the value unchanged.
Json nest(Json value, int levels) {
  for (int i = 0; i < levels; ++i) value = Json{{"x", value}};
  return value;
}

TEST(ImageRefWalk, TrimsOnceAndStopsAtDepthSeven) {
  std::vector<std::string> refs;
  std::set<std::string> seen;
  // " @image:a " is trimmed before it is compared with `seen`, so the "@image:a" in the array
  // counts as a repeat. The number 3 is passed over without ending the walk.
  collect_image_refs_from_value(Json{{"image_ref", " @image:a "}, {"image_refs", {"@image:a", "@image:b", 3}}},
                                refs, seen, 0);
  EXPECT_EQ(refs, (std::vector<std::string>{"@image:a", "@image:b"}));

  // The walk fills containers that belong to the caller, so both are emptied together. An entry
  // left in `refs` would break the emptiness check below.
  refs.clear();
  seen.clear();
  // The walk starts at depth 0, so seven wrappers put the object holding `image_ref` at depth 7,
  // where it is no longer read. With six wrappers the same object sits at depth 6 and its
  // reference is found.
  collect_image_refs_from_value(nest(Json{{"image_ref", "deep"}}, 7), refs, seen, 0);
  EXPECT_TRUE(refs.empty());
  collect_image_refs_from_value(nest(Json{{"image_ref", "found"}}, 6), refs, seen, 0);
  EXPECT_EQ(refs, std::vector<std::string>{"found"});
}

TEST(ImageIdentity, UrlsAndPaths) {
  struct Case {
    std::string a;
    std::optional<std::string> identity;
  };
  // For http and https the host is lower-cased, and user data, the fragment and the default port
  // go, while port 8080 and the query stay. The ftp row is treated as a path, so its double slash
  // collapses. A leading ".." survives in a relative path but vanishes at the root. "./." gives an
  // empty string, which is a different answer from the `nullopt` of blank input.
  for (const auto& c : std::vector<Case>{
           {"https://EXAMPLE.com:443/a.png?x=1#frag", "https://example.com/a.png?x=1"},
           {"https://user:pw@example.com/a.png", "https://example.com/a.png"},
           {"http://example.com:8080/a.png", "http://example.com:8080/a.png"},
           {"https://example.com", "https://example.com/"},
           {"ftp://host//a.png", "ftp:/host/a.png"},
           {"images/./a/../b.png", "images/b.png"},
           {"../x.png", "../x.png"},
           {"/../x.png", "/x.png"},
           {"\\no_such_dir_here\\a.png", "/no_such_dir_here/a.png"},
           {"@image:abc", "@image:abc"},
           {"./.", ""},
           {"  ", std::nullopt},
       })
    EXPECT_EQ(normalize_image_identity_reference(c.a), c.identity) << c.a;

  auto dir = test::make_temp_dir();
  std::ofstream(dir / "a.png") << "x";
  // `canonical` throws for a missing file, so a.png is written first. The result can differ from
  // `dir / "a.png"` when the temporary folder itself lies behind a link.
  auto canonical = std::filesystem::canonical(dir / "a.png").string();
  // Without "sub" the path cannot be canonicalised and is normalised lexically.
  EXPECT_EQ(normalize_image_identity_reference((dir / "sub" / ".." / "a.png").string()), (dir / "a.png").string());
  // Once "sub" exists, the same spelling can be resolved on disk, and the identity changes from
  // the lexical form to the canonical one. The leading space in the next call is trimmed first.
  std::filesystem::create_directory(dir / "sub");
  EXPECT_EQ(normalize_image_identity_reference(" " + (dir / "sub" / ".." / "a.png").string()), canonical);
  std::filesystem::remove_all(dir);
}

TEST(ImageLabels, LabelsAndSourceTypes) {
  struct Case {
    std::string text;
    std::optional<std::string> label;
    std::string source_type;
  };
  for (const auto& c : std::vector<Case>{
           {"https://example.com/docs/", "docs", "remote"},
           {"https://example.com", "example.com", "remote"},
           {"https://example.com/a%20b.png?x=1", "a%20b.png", "remote"},
           {"/tmp/folder/", "folder", "local"},
           {"/", std::nullopt, "local"},
           {"HTTPS://example.com/x.png", "x.png", "local"},
           {" /tmp/\xe5\x9b\xbe.png ", "\xe5\x9b\xbe.png", "local"},
       }) {
    EXPECT_EQ(artifact_label_from_path_or_url(c.text), c.label) << c.text;
    EXPECT_EQ(source_type_from_path_or_url(c.text), c.source_type) << c.text;
  }
}

TEST(ImageArtifact, BuildsOnlyPreviewableImages) {
  // With no reference given, the key is "image:" followed by the source. The MIME text is trimmed
  // and lower-cased, and it alone makes this source previewable, as the URL has no file extension.
  auto png = build_image_artifact_from_preview_source(std::nullopt, "https://cdn.example/img", " image/PNG ",
                                                      std::nullopt, std::nullopt, "tr_r_1_c", "tool_result_value");
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->artifact_key, "image:https://cdn.example/img");
  EXPECT_EQ(png->mime, "image/png");
  EXPECT_EQ(png->source_type, "remote");
  EXPECT_EQ(png->label, "img");
  EXPECT_TRUE(png->previewable);
  EXPECT_FALSE(build_image_artifact_from_preview_source(std::nullopt, "https://cdn.example/img", "application/pdf",
                                                        std::nullopt, std::nullopt, std::nullopt, "o"));
  EXPECT_FALSE(build_image_artifact_from_preview_source(std::nullopt, "/tmp/a.pdf", std::nullopt, std::nullopt,
                                                        std::nullopt, std::nullopt, "o"));
  // A given reference becomes the key as it stands, without the "image:" prefix, and a given
  // caption replaces the label taken from the path. "image/JPG" is also mapped to the standard
  // name image/jpeg.
  auto jpeg = build_image_artifact_from_preview_source(std::nullopt, "/tmp/a", " image/JPG ", "@image:r", "Cap",
                                                       std::nullopt, "o");
  ASSERT_TRUE(jpeg.has_value());
  EXPECT_EQ(jpeg->mime, "image/jpeg");
  EXPECT_EQ(jpeg->artifact_key, "@image:r");
  EXPECT_EQ(jpeg->label, "Cap");
  EXPECT_EQ(app::to_json_value(*jpeg)["previewSource"], (Json{{"sourceType", "local"}, {"pathOrUrl", "/tmp/a"}, {"mime", "image/jpeg"}}));
}

TEST(PreviewWalk, PreviewSourceWinsAndRepeatsAreDropped) {
  runtime::SessionState session;
  ToolResultAttachmentList list;
  // The first row names two files but yields one attachment, from `preview_source`, labelled with
  // the row's trimmed title. The second yields two, and its number is skipped. The PDF row yields
  // none.
  const Json value{{"rows",
                    {{{"preview_source", {{"path_or_url", "/tmp/a.jpg"}}}, {"path_or_url", "/tmp/b.jpg"},
                      {"title", " Pic "}},
                     {{"first_image_url", "https://x.example/p.png"}, {"image_urls", {"https://x.example/q.gif", 1}}},
                     {{"path_or_url", "/tmp/c.pdf"}}}}};
  collect_preview_artifacts_from_value(session, value, list, "tr_1", 0);
  std::vector<std::string> keys;
  for (const auto& a : list.attachments) keys.push_back(a.artifact_key);
  EXPECT_EQ(keys, (std::vector<std::string>{"image:/tmp/a.jpg", "image:https://x.example/p.png",
                                            "image:https://x.example/q.gif"}));
  EXPECT_EQ(list.attachments[0].label, "Pic");
  EXPECT_EQ(list.attachments[0].origin, "tool_result_value");
  EXPECT_EQ(list.attachments[0].artifact_ref, "tr_1");
}

}  // namespace
}  // namespace ostrel::tools
