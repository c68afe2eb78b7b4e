// Identity keys: URL keys with the product patent-page fragment rewrite,
// patent numbers, and the id keys built on them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "evidence/identity_keys.hpp"
#include "infra/config/service_regions.hpp"
#include "support/temp_home.hpp"

namespace ostrel::evidence {
namespace {

using std::nullopt;

// The product's patent pages live on patents.example in these tests.
class ProductPatentHost : public ::testing::Test {
 protected:
  // The variable's name contains the region, so it has to match the region selected just before
  // it; a host set for another region would leave the rewrite rows without their host.
  void SetUp() override {
    infra::set_current_env(infra::AuthEnv::eu);
    home_.set_env("OSTREL_REGION_EU_PATENT_WEB_HOST", "patents.example");
  }
  // A member, not a local of SetUp(), so that it lives until the test body has finished.
  test::TempHome home_;
};

TEST_F(ProductPatentHost, UrlKeysTrimLowerCaseAndRewriteFiguresFragments) {
  struct Case {
    // patent_url keeps the case of the input, whereas key is the lower-cased form used for
    // comparison.
    std::string url, patent_url, key;
  };
  // The rewrite cuts 'figures and a slash standing directly before the query:
  // "#/fullText'figures/?a=1" becomes "#/fullText?a=1". It matches in any case but writes the
  // fixed spelling fullText, while the host keeps its capitals. Trailing slashes are dropped only
  // in the key, which is why "////" survives as a URL and yet has an empty key.
  const std::vector<Case> cases = {
      {"  HTTPS://Example.COM/A/Path?Q=1#Frag///  ", "HTTPS://Example.COM/A/Path?Q=1#Frag///",
       "https://example.com/a/path?q=1#frag"},
      {"http://example.com/x/", "http://example.com/x/", "http://example.com/x"},
      {"https://patents.example/p/1#/fullText'figures/?a=1", "https://patents.example/p/1#/fullText?a=1",
       "https://patents.example/p/1#/fulltext?a=1"},
      {"https://patents.example/p/1#/fullText'figures?a=1", "https://patents.example/p/1#/fullText?a=1",
       "https://patents.example/p/1#/fulltext?a=1"},
      {"https://PATENTS.example/p/1#/FULLTEXT'FIGURES/b", "https://PATENTS.example/p/1#/fullText/b",
       "https://patents.example/p/1#/fulltext/b"},
      {"https://patents.example/p/1#/fullText'figures", "https://patents.example/p/1#/fullText",
       "https://patents.example/p/1#/fulltext"},
      {"https://patents.example/p/1#/abstract", "https://patents.example/p/1#/abstract",
       "https://patents.example/p/1#/abstract"},
      {"https://patents.example/p/1", "https://patents.example/p/1", "https://patents.example/p/1"},
      // Same shape on another host, or without a path after the host: only trimmed.
      {" https://other.example/p/1#/fullText'figures ", "https://other.example/p/1#/fullText'figures",
       "https://other.example/p/1#/fulltext'figures"},
      {"https://patents.example#/fullText'figures", "https://patents.example#/fullText'figures",
       "https://patents.example#/fulltext'figures"},
      {"ftp://patents.example/p#/fullText'figures", "ftp://patents.example/p#/fullText'figures",
       "ftp://patents.example/p#/fulltext'figures"},
      {"   ", "", ""},
      {"////", "////", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(normalize_ostrel_patent_url(c.url), c.patent_url);
    EXPECT_EQ(normalize_url_key(c.url), c.key);
    // An empty key must give no identity at all; a bare "url:" would make all blank URLs count as
    // the same source.
    EXPECT_EQ(normalize_url_identity_key(c.url), c.key.empty() ? std::optional<std::string>() : "url:" + c.key);
  }
}

TEST(IdentityKeys, WithoutAConfiguredPatentHostNothingIsRewritten) {
  test::TempHome home;
  infra::set_current_env(infra::AuthEnv::cn);
  home.set_env("OSTREL_REGION_CN_PATENT_WEB_HOST", "");
  // Trimming does not depend on the host: the outer spaces go, but 'figures stays, although the
  // fixture's tests have it removed for this same host.
  EXPECT_EQ(normalize_ostrel_patent_url(" https://patents.example/p#/fullText'figures "),
            "https://patents.example/p#/fullText'figures");
}

TEST(IdentityKeys, PatentNumbersAndTheirKeys) {
  // Spaces, tabs, line breaks, hyphens and underscores are removed and letters are upper-cased
  // before the length is judged. So "EP1234\r\n5" passes with seven bytes, while "EP-1-2-3-4"
  // shrinks to six and is refused. A slash, comma or dot is not removed and rejects the number.
  const std::vector<std::pair<std::string, std::optional<std::string>>> numbers = {
      {"US-2020_123 456 A1", "US2020123456A1"},
      {" us2020123456b2\t", "US2020123456B2"},
      {"EP1234\r\n5", "EP12345"},
      {"EP12", nullopt},          // six bytes or fewer
      {"EP-1-2-3-4", nullopt},    // EP1234
      {"US 2020/0123456", nullopt},
      {"US 1,234,567", nullopt},
      {"US1234.567", nullopt},
      {"CN１２３４５６７", nullopt},  // full-width digits
      {"US1234\u00a0567", nullopt},  // white space other than the removed ones
      {"", nullopt},
  };
  for (const auto& [raw, number] : numbers) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(normalize_patent_number(raw), number);
    // The key is built from the normalised number, so different spellings share it, and a refused
    // number yields no key.
    EXPECT_EQ(normalize_patent_number_identity_key(raw), number ? std::optional("pn:" + *number) : nullopt);
  }
}

TEST(IdentityKeys, PatentAndPaperIdKeysTrimAndLowerCaseAsciiOnly) {
  // Hyphens and underscores stay, unlike in patent numbers: here they are part of the id.
  EXPECT_EQ(normalize_patent_identity_key("  Pat-ABC_9 \n"), "patent:pat-abc_9");
  EXPECT_EQ(normalize_patent_identity_key("   "), nullopt);
  EXPECT_EQ(normalize_patent_identity_key(""), nullopt);
  // Only ASCII letters change, so "Ä" stays a capital beside the lowered "b".
  EXPECT_EQ(normalize_paper_identity_key(" DOI:10.1/ÄB "), "paper:doi:10.1/Äb");
  // The ideographic space counts as white space when trimming, which leaves nothing to build a key
  // from.
  EXPECT_EQ(normalize_paper_identity_key("\u3000"), nullopt);
}

TEST(IdentityKeys, StableSha256HexAndThePatentIdPattern) {
  // The well-known SHA-256 test value for "abc" pins both the algorithm and the lower-case hex
  // form, on which stored digests would depend.
  EXPECT_EQ(stable_sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(stable_sha256_hex("").size(), 64u);

  // The parameter name matches in any case, but the captured id keeps its own case and ends before
  // the "#".
  const auto in_query = OSTREL_PATENT_ID_QUERY_RE().find("https://patents.example/d?x=1&PatentId=AbC123#/f");
  ASSERT_TRUE(in_query);
  EXPECT_EQ(in_query->group(1), "AbC123");
  // The parameter is also found inside a fragment, where the value ends at "&".
  const auto in_fragment = OSTREL_PATENT_ID_QUERY_RE().find("https://patents.example/#/detail?patentid=p-9&x=2");
  ASSERT_TRUE(in_fragment);
  EXPECT_EQ(in_fragment->group(1), "p-9");
  EXPECT_EQ(OSTREL_PATENT_ID_QUERY_RE().find("patentId=first")->group(1), "first");
  // The name must start the text or follow a separator, so a longer name that merely ends in
  // patentid does not match.
  EXPECT_FALSE(OSTREL_PATENT_ID_QUERY_RE().search("https://x.example/?mypatentid=1"));
}

}  // namespace
}  // namespace ostrel::evidence
