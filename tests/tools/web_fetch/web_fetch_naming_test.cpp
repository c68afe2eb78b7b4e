/*
 * Checks how a fetched page's URL becomes a file stem, when that page counts as a patent page, and
 * how a URL is reduced to a comparison key. Stems come from the URL text, unless the page is a
 * patent page and its metadata holds a usable number or id. The patent checks depend on host names
 * read from the environment, so those tests share a fixture that sets them first.
 */
#include "tools/web_fetch/web_fetch_naming.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::tools::tool_web_fetch {
namespace {

class WebFetchNaming : public ::testing::Test {
 protected:
  // Runs before each test on a fresh fixture, so hosts blanked by one test are set again for the
  // next.
  void SetUp() override {
    home_.set_env("OSTREL_REGION_US_PATENT_SEARCH_HOST", "patents.example.test");
    home_.set_env("OSTREL_REGION_US_PATENT_FIGURE_STORAGE_HOST", "figures.example.test");
    home_.set_env("OSTREL_REGION_US_PATENT_USERCONTENT_HOST", "content.example.test");
  }
  test::TempHome home_;
};

TEST_F(WebFetchNaming, FileNamesAndStems) {
  const std::string long_tail = test::repeat("a", 118);
  struct Case {
    const char* name;
    std::string url;
    // The patent id comes first, then the number. A usable number wins and gets the prefix
    // "patent_"; the id is the fallback, trimmed and without a prefix.
    ResolvedPatentMeta meta;
    std::string stem;
  };
  // Image URLs keep the plain URL stem even with patentId= in the query and metadata given. Hosts
  // match in any case, yet the stem keeps the URL's own capitals.
  const Case cases[] = {
      {"https", "https://example.com/a-b/c.html?x=1", {}, "example.com_a-b_c.html_x_1"},
      {"http gives the same stem", "http://example.com/a-b/c.html?x=1", {}, "example.com_a-b_c.html_x_1"},
      {"a URL inside the query loses its scheme too", "https://r.test/go?to=http://t.test/p:1",
       {}, "r.test_go_to_t.test_p_1"},
      {"letters of any script and other numbers stay", "https://例え.jp/ページ²", {}, "例え.jp_ページ²"},
      {"invalid bytes become _", "https://x.test/\xff", {}, "x.test__"},
      // 118 + "é" (2 bytes) = 120 fit; the three-byte "ア" after it would cross.
      {"cut before a character crossing 120 bytes", "https://" + long_tail + "éアb", {}, long_tail + "é"},
      {"byte 120 inside a three-byte character", "https://" + long_tail + "aアb", {}, long_tail + "a"},
      {"patent number with blanks and a slash", "https://patents.example.test/patent/US1/en",
       {"US1", " US 1234/567 B2 "}, "patent_US_1234_567_B2"},
      {"only a patent id", "https://p.test/view?patentId=US1", {" US1234567B2 ", std::nullopt}, "US1234567B2"},
      {"a number of nothing usable falls to the id", "https://p.test/?patentId=1", {"ID-9", "///"}, "ID-9"},
      {"mixed-case patentId= is a patent page", "https://p.test/v?PatentID=9", {std::nullopt, "CN1"}, "patent_CN1"},
      {"figure images never get a patent stem", "https://p.test/patentimages/x.png?patentId=1",
       {"US1", "US1"}, "p.test_patentimages_x.png_patentId_1"},
      {"the figure storage host", "https://figures.example.test/x?patentid=1", {"US1", "US1"},
       "figures.example.test_x_patentid_1"},
      {"the user-content host under /patentimages", "https://Content.Example.Test/patentimagesx?patentid=1",
       {"US1", std::nullopt}, "Content.Example.Test_patentimagesx_patentid_1"},
      {"not a patent page", "https://news.test/patent/US1", {"US1", "US1"}, "news.test_patent_US1"},
      {"empty URL", "", {"US1", "US1"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(build_fetch_file_stem(c.url, c.meta), c.stem) << c.name;
  // 200 two-byte characters make 400 bytes, so the limit counts bytes, not characters.
  EXPECT_LE(url_to_filename("https://" + test::repeat("é", 200)).size(), 120u);
  // Both names are cut after "zz", at byte 120, so URLs that differ only later share one name.
  EXPECT_EQ(url_to_filename("https://" + long_tail + "zz1"), url_to_filename("https://" + long_tail + "zz2"));
}

TEST_F(WebFetchNaming, PatentPagesNeedAConfiguredHostOrAPatentIdKey) {
  EXPECT_TRUE(is_patent_content_url(" HTTPS://PATENTS.EXAMPLE.TEST/patent/US1 "));
  // A configured host alone is not enough without a patent path or key.
  EXPECT_FALSE(is_patent_content_url("https://patents.example.test/scholar"));
  EXPECT_FALSE(is_patent_content_url("   "));
  home_.set_env("OSTREL_REGION_US_PATENT_SEARCH_HOST", "");
  home_.set_env("OSTREL_REGION_US_PATENT_FIGURE_STORAGE_HOST", "");
  home_.set_env("OSTREL_REGION_US_PATENT_USERCONTENT_HOST", "");
  // An empty host matches nothing, so every URL holding "/patent/" is not taken for one.
  EXPECT_FALSE(is_patent_content_url("https://patents.example.test/patent/US1"));
  EXPECT_FALSE(is_patent_content_url("https://x.test/patent/US1"));
  // The query key needs no configured host.
  EXPECT_TRUE(is_patent_content_url("https://x.test/?patentid=US1"));
}

TEST(WebFetchUrlKey, IsTheDocumentsNormalisedUrl) {
  // Slashes are stripped only from the very end; the one before "?" stays.
  EXPECT_EQ(normalize_url_key("  HTTPS://Ex.Test/Path/?Q=A//  "), "https://ex.test/path/?q=a");
  EXPECT_EQ(normalize_url_key(" /// "), "");
}

}  // namespace
}  // namespace ostrel::tools::tool_web_fetch
