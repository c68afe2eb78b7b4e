/*
 * Checks how the image manifest of a session's document fetches is loaded and searched. The
 * fixture gives each test its own directory and a session inside it, and tests write JSON at the
 * default manifest path before calling the loader. Loading skips unusable entries but fails with a
 * message when the file or its items array cannot be read. Matching builds on the same manifest:
 * it compares URLs by host and path and looks for one item that holds all of them.
 */
#include "documents/document_fetch_runtime.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::documents;
using ostrel::runtime::ToolSessionState;
using ostrel::test::write_text;

// Members are initialised in declaration order, so dir has to stay first: session and manifest are
// both built from it. The manifest path must agree with the default the loader derives from
// session_dir.
class DocumentFetchManifest : public ::testing::Test {
 protected:
  fs::path dir = ostrel::test::make_temp_dir();
  ToolSessionState session{.id = "s1", .folder_name = "s1", .session_dir = dir / "s1"};
  fs::path manifest = dir / "s1" / "downloads" / "document-fetch" / "index.json";

  ~DocumentFetchManifest() override { fs::remove_all(dir); }

  void write_manifest(const std::string& text) { write_text(manifest, text); }
};

TEST_F(DocumentFetchManifest, ItemsAreReadWithTheirTrimmedListsAndUnusableEntriesSkipped) {
  // Six entries go in and two come out. An entry needs an id that is a non-blank string; the
  // number 5, a missing id and a bare string are passed over without failing the load.
  write_manifest(R"({"items": [
    {"id": " US123B2 ", "image_urls": [" https://img.example/a.png ", "", 7, "https://img.example/b.png"],
     "image_refs": ["@image:us123b2_1", "  "], "source_identity": " patent:US123B2 ", "session_file_path": "  ",
     "extra": true},
    {"image_urls": ["https://img.example/none.png"]},
    {"id": "   "},
    {"id": 5},
    "not an object",
    {"id": "P2", "image_urls": "https://img.example/c.png"}
  ], "updated_at": "2026-01-01T00:00:00+00:00"})");

  auto items = load_document_fetch_manifest_items(session);
  ASSERT_TRUE(items) << items.error();
  // A fatal check, since the lines below index the list.
  ASSERT_EQ(items->size(), 2u);
  const auto& first = (*items)[0];
  EXPECT_EQ(first.id, "US123B2");
  EXPECT_EQ(first.manifest_path, manifest.string());
  EXPECT_EQ(first.image_urls, (std::vector<std::string>{"https://img.example/a.png", "https://img.example/b.png"}));
  EXPECT_EQ(first.image_refs, std::vector<std::string>{"@image:us123b2_1"});
  EXPECT_EQ(first.source_identity, "patent:US123B2");
  // The blank text in the entry reads as no path, not as an empty one.
  EXPECT_EQ(first.session_file_path, std::nullopt);
  EXPECT_EQ((*items)[1].id, "P2");
  EXPECT_TRUE((*items)[1].image_urls.empty()) << "a text where a list belongs reads as no URLs";
}

TEST_F(DocumentFetchManifest, LoadFailuresNameTheManifestPath) {
  std::string path = manifest.string();
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file
    std::string expected_start;
  };
  const Case cases[] = {
      {"missing", std::nullopt,
       "No document-fetch image manifest found at " + path +
           ". Re-run the fetch tool with include_images=true and use returned image_refs/image_urls verbatim."},
      {"not JSON", "{items: [", "Invalid document-fetch image manifest at " + path + ": "},
      {"items an object", R"({"items": {"id": "a"}})",
       "Invalid document-fetch image manifest at " + path + ": missing items array"},
      {"root a list", R"([{"id": "a"}])", "Invalid document-fetch image manifest at " + path + ": missing items array"},
  };
  for (const auto& c : cases) {
    // Clears the file left by the previous case, so that "missing" cases really have none.
    // Removing a path that does not exist is not an error.
    fs::remove(manifest);
    if (c.text) write_manifest(*c.text);
    auto items = load_document_fetch_manifest_items(session);
    ASSERT_FALSE(items) << c.name;
    // Compares the start only, because the parser's own detail follows the colon in the "not JSON"
    // case.
    EXPECT_TRUE(items.error().starts_with(c.expected_start)) << c.name << ": " << items.error();
  }

  fs::remove(manifest);
  // A directory at the manifest's path exists but cannot be read as a file, which gives a third
  // message besides missing and invalid. The file of the last case has to go first, or the
  // directory could not be created.
  fs::create_directories(manifest);
  auto unreadable = load_document_fetch_manifest_items(session);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "Failed to read document-fetch image manifest at " + path + ": Is a directory");
}

// The default manifest is never written here, so falling back to it would give the "No
// document-fetch image manifest found" error instead of an empty list.
TEST_F(DocumentFetchManifest, AnExplicitPathIsReadInPlaceOfTheDefault) {
  fs::path other = dir / "other.json";
  write_text(other, R"({"items": []})");
  auto items = load_document_fetch_manifest_items(session, other);
  ASSERT_TRUE(items) << items.error();
  EXPECT_TRUE(items->empty());
}

TEST(ImageUrlIdentity, HostLoweredAndPathKeptWithoutSchemePortQueryOrFragment) {
  struct Case {
    const char* url;
    std::optional<std::string> identity;
  };
  // The first two URLs differ in scheme, port, query and fragment yet share one identity, so a
  // re-signed link still matches. The escape %20 stays undecoded, user and password are dropped,
  // and an empty path becomes "/".
  const Case cases[] = {
      {" https://IMG.Example:8443/fig/A%20b.png?sig=1#x ", "img.example/fig/A%20b.png"},
      {"http://img.example/fig/A%20b.png", "img.example/fig/A%20b.png"},
      {"https://user:pw@img.example", "img.example/"},
      {"   ", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(image_url_identity(c.url), c.identity) << c.url;
}

TEST_F(DocumentFetchManifest, MatchingFindsOneItemForAllUrlsOrNothing) {
  // A and B share a/2.png, so a match on it shows that file order decides. EMPTY comes first
  // because an item without URLs would trivially hold every URL of a blank request; such a request
  // must find nothing.
  write_manifest(R"({"items": [
    {"id": "EMPTY"},
    {"id": "A", "image_urls": ["https://img.example/a/1.png?sig=old", "https://img.example/a/2.png"]},
    {"id": "B", "image_urls": ["https://img.example/b/1.png", "https://img.example/a/2.png"]}
  ]})");
  struct Case {
    const char* name;
    std::vector<std::string> urls;
    std::optional<std::string> item;
    // One index into the item's image_urls for each non-blank URL asked, in the order asked and
    // with repeats kept: 2.png, blank, 1.png, 2.png gives 1, 0, 1.
    std::vector<std::size_t> positions;
  };
  const Case cases[] = {
      {"identity across query, scheme, port and host case", {"http://IMG.example:81/a/1.png?sig=new"}, "A", {0}},
      {"first item in file order", {" https://img.example/a/2.png "}, "A", {1}},
      {"repeats and blanks", {"https://img.example/a/2.png", "  ", "https://img.example/a/1.png?sig=old",
                              "https://img.example/a/2.png"}, "A", {1, 0, 1}},
      {"path letter case differs", {"https://img.example/A/1.png"}, std::nullopt, {}},
      {"two items", {"https://img.example/a/1.png", "https://img.example/b/1.png"}, std::nullopt, {}},
      {"one URL unknown", {"https://img.example/a/1.png", "https://img.example/z.png"}, std::nullopt, {}},
      {"only blanks", {" ", ""}, std::nullopt, {}},
      {"nothing asked", {}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    auto match = maybe_find_manifest_item_for_image_urls(session, c.urls);
    // The outer result tells whether the manifest could be used, the inner optional whether an
    // item matched. No match is a success with an empty inside.
    ASSERT_TRUE(match) << c.name << ": " << match.error();
    ASSERT_EQ(match->has_value(), c.item.has_value()) << c.name;
    // Without an expected item the inner optional is empty and must not be dereferenced below.
    if (!c.item) continue;
    EXPECT_EQ((*match)->item.id, *c.item) << c.name;
    EXPECT_EQ((*match)->positions, c.positions) << c.name;
  }
}

// The loader reports a missing file as an error, but matching treats it as nothing to match. A
// manifest that exists and is malformed still fails, with the loader's message.
TEST_F(DocumentFetchManifest, MatchingWithoutAManifestIsNoMatchAndABrokenOneAnError) {
  auto none = maybe_find_manifest_item_for_image_urls(session, {"https://img.example/a.png"});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  write_manifest(R"({"items": 3})");
  auto broken = maybe_find_manifest_item_for_image_urls(session, {"https://img.example/a.png"});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "Invalid document-fetch image manifest at " + manifest.string() + ": missing items array");
}

}  // namespace
