/*
 * Exercises the check that decides whether image URLs may be used as given. A URL with a signing
 * parameter must already be known, from an asset held by the session or from the document-fetch
 * manifest on disk, while other sources pass. The fixture gives each test its own folder and
 * session, and the tests change the manifest step by step to reach the different error texts.
 */
#include "tools/images/fetch_url_validation.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::tools::images;
using ostrel::runtime::SessionImageAsset;
using ostrel::runtime::ToolSessionState;

// The tests append the refused URL and compare whole strings, so this has to equal the validator's
// wording down to the space after the colon.
const std::string kRejected =
    "Image URL is not an original URL returned by the fetch result. Do not modify URL path/query/signature. Re-run "
    "the fetch tool with include_images=true and pass returned image_refs/image_urls verbatim. Rejected URL: ";

TEST(SignedImageUrls, OnlyHttpsUrlsWithASigningParameterAreSigned) {
  struct Case {
    const char* url;
    bool signed_url;
  };
  // Parameter names are compared whole, after percent-decoding and without regard to case: SI%47N
  // decodes to SIGN and counts, as does a bare sign without a value, but signed and sig do not.
  // Text after # holds no parameters.
  const Case cases[] = {
      {"https://img.example/a.png?Signature=abc", true},
      {" https://img.example/a.png?x=1&response-expires=9 ", true},
      {"https://img.example/a.png?SI%47N=1", true},
      {"https://img.example/a.png?sign", true},
      {"https://img.example/a.png?signed=1&sig=2", false},
      {"https://img.example/a.png#sign=1", false},
      {"HTTPS://img.example/a.png?sign=1", false},
      {"http://img.example/a.png?sign=1", false},
      {"@image:abc", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_signed_image_url(c.url), c.signed_url) << c.url;
}

class FetchUrlValidation : public ::testing::Test {
 protected:
  // Stays first, because the initialisers of session and manifest read it and members are
  // initialised in declaration order.
  fs::path dir = ostrel::test::make_temp_dir();
  ToolSessionState session{.id = "s1", .folder_name = "s1", .session_dir = dir};
  fs::path manifest = dir / "downloads" / "document-fetch" / "index.json";
  ~FetchUrlValidation() override { fs::remove_all(dir); }

  void add_fetched_asset(const std::string& url) {
    session.image_assets[url] = SessionImageAsset{.image_ref = url, .source_type = "remote", .original_source = url,
                                                  .origin_kind = "fetch_remote"};
  }
};

TEST_F(FetchUrlValidation, SignedUrlsMustBeKnownWhileOtherSourcesAlwaysPass) {
  // No manifest has been written yet, so these sources pass without one.
  std::vector<std::string> unsigned_sources = {"https://img.example/new.png", "@image:x", "/tmp/a.png"};
  EXPECT_TRUE(validate_original_fetch_image_urls(session, unsigned_sources));

  auto no_manifest = validate_original_fetch_image_urls(session, {"https://img.example/a.png?sign=1"});
  ASSERT_FALSE(no_manifest);
  EXPECT_TRUE(no_manifest.error().starts_with("No document-fetch image manifest found at " + manifest.string()))
      << no_manifest.error();

  ostrel::test::write_text(manifest, R"({"items": [{"id": "D", "image_urls": []}]})");
  auto empty = validate_original_fetch_image_urls(session, {"https://img.example/a.png?sign=1"});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "No image URLs found in the document-fetch manifest at " + manifest.string() +
                               ". Re-run the fetch tool with include_images=true and use returned "
                               "image_refs/image_urls verbatim.");

  // The padding differs between manifest and request, so both sides must be trimmed before they
  // are compared.
  ostrel::test::write_text(manifest, R"({"items": [{"id": "D", "image_urls": [" https://img.example/a.png?sign=1 "]}]})");
  EXPECT_TRUE(validate_original_fetch_image_urls(session, {"https://img.example/a.png?sign=1 "}));
  // Two of the three URLs are unknown, and the error names the first of them in list order.
  auto second_unknown = validate_original_fetch_image_urls(
      session, {"https://img.example/a.png?sign=1", "https://img.example/a.png?sign=2", "https://img.example/b?sign"});
  ASSERT_FALSE(second_unknown);
  EXPECT_EQ(second_unknown.error(), kRejected + "https://img.example/a.png?sign=2");
}

TEST_F(FetchUrlValidation, KnownAssetsStandAloneWhenTheManifestCannotBeRead) {
  add_fetched_asset("https://img.example/kept.png?Signature=k");
  ostrel::test::write_text(manifest, "not json");
  EXPECT_TRUE(validate_original_fetch_image_urls(session, {"https://img.example/kept.png?Signature=k"}));
  // Only the case of the signature value differs, k against K, and that is enough for a refusal.
  auto other = validate_original_fetch_image_urls(session, {"https://img.example/kept.png?Signature=K"});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), kRejected + "https://img.example/kept.png?Signature=K");

  // With no known asset left to compare against, the parse failure is reported instead of the
  // rejected URL.
  session.image_assets.clear();
  auto broken = validate_original_fetch_image_urls(session, {"https://img.example/kept.png?Signature=k"});
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Invalid document-fetch image manifest at ")) << broken.error();
}

}  // namespace
