// The manifest's writer, and the three places where image URL identities
// follow the WHATWG URL Standard rather than libcurl's own reading.
#include <gtest/gtest.h>

#include <filesystem>

#include "documents/document_fetch_runtime.hpp"
#include "infra/clock.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::documents {
namespace {

namespace fs = std::filesystem;
using infra::Json;

TEST(DocumentFetchManifestWriter, WritesTheItemsOfThisFetchOnlyAsTheGoldenFile) {
  const fs::path dir = test::make_temp_dir();
  // The clock is fixed so that a time written into the manifest cannot differ from run to run.
  infra::set_clock_for_tests([] { return infra::SystemTime{std::chrono::milliseconds(1767323045120)}; });
  // A manifest from before is already in place, to show that its item is replaced and not merged
  // with the new ones.
  test::write_text(dir / "index.json", R"({"items": [{"id": "from an earlier fetch"}], "extra": 1})");
  const std::vector<Json> items{
      Json::parse(R"({"session_file_path": "/s/downloads/document-fetch/US1B2.md", "id": "US1B2",
                      "image_urls": ["https://img.test/1.png"], "image_refs": ["@image:us1b2_1"]})"),
      Json{{"id", "P2"}, {"image_urls", Json::array()}},
  };
  auto written = write_document_fetch_manifest(dir, items);
  // The clock is restored before the first ASSERT, which would leave the test at once and let
  // later tests run on the fixed time.
  infra::set_clock_for_tests(nullptr);
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(*written, dir / "index.json");
  EXPECT_EQ(test::read_text(dir / "index.json"),
            test::read_text(test::source_dir() / "tests/documents/golden/document_fetch_manifest.json"));

  EXPECT_TRUE(write_document_fetch_manifest(dir, {}).has_value());
  EXPECT_EQ(Json::parse(test::read_text(dir / "index.json"))["items"], Json::array());
  // The writer does not create a missing directory; it returns the system's error text.
  EXPECT_EQ(write_document_fetch_manifest(dir / "absent", {}).error(), "No such file or directory");
  fs::remove_all(dir);
}

TEST(ImageUrlIdentity, FollowsTheUrlStandardWhereLibcurlReadsOtherwise) {
  struct Case {
    const char* url;
    std::optional<std::string> identity;
  };
  // The identity is host and path, without scheme, query or fragment. In an https URL a backslash
  // counts as a slash, so \figs\1.png becomes /figs/1.png. The host is lowercased and an
  // international name is written in its xn-- form, while the path keeps its case and gets %20 for
  // a blank. Other schemes and relative text have no identity.
  const Case cases[] = {
      {"https://img.test\\figs\\1.png?x=\\y", "img.test/figs/1.png"},
      {"HTTP://Img.Test/a b.png#frag", "img.test/a%20b.png"},
      {"https://bücher.example/Fig.png", "xn--bcher-kva.example/Fig.png"},
      {"ftp://img.test\\a", std::nullopt},
      {"mailto:x", std::nullopt},
      {"figure", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(image_url_identity(c.url), c.identity) << c.url;
}

}  // namespace
}  // namespace ostrel::documents
