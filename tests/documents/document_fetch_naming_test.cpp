/*
 * Checks how a fetched row is turned into a file stem, ids, a source identity and candidate URLs.
 * The first test runs a table of rows through name_fetched_document with an empty index, so each
 * stem comes from the row and the call's key type alone. The second builds an index of two search
 * rows and checks what a row gains when its id or URL matches one of them. Hashed stems are worked
 * out by a local helper, and one literal digest ties that helper to a fixed value.
 */
#include "documents/document_fetch_naming.hpp"

#include <gtest/gtest.h>

#include "infra/hashing.hpp"

namespace ostrel::documents::document_fetch_naming {
namespace {

using Opt = std::optional<std::string>;

// Takes the text after normalisation, with its "key:" or "markdown:" prefix where there is one.
// The first 10 digest bytes give 20 hex digits after "url_".
std::string url_stem_of(std::string_view hashed) {
  const auto digest = infra::sha256(hashed);
  return "url_" + infra::hex_lower(digest.data(), 10);
}

TEST(FetchedDocumentNaming, StemRulesInOrder) {
  struct Case {
    const char* name;
    FetchedDocumentRow row;
    Opt call_key_type;
    std::string stem;
  };
  // Earlier rules win. A patent uses its own number, then a key typed pn; a paper uses a paperId
  // from the key's link or the row's URL, then a bare key of at least eight characters. The rest
  // is hashed from the URL, the key or the markdown. The prefixes keep those sources apart: K1 and
  // K2 with equal markdown still get different stems.
  const Case cases[] = {
      {"the row's number, normalised", {"K", "https://p.test/a", "patent", "url", " us 10-1 b2 ", ""}, "url", "US101B2"},
      {"key type PN in upper case", {" ep-1234567 ", "", "patent", "PN", std::nullopt, ""}, std::nullopt, "EP1234567"},
      {"the call's key type applies", {"cn 9", "", "patent", std::nullopt, std::nullopt, ""}, "pn", "CN9"},
      {"a key type starting with pn is not pn", {"US1", "", "patent", "pnx", std::nullopt, ""}, std::nullopt,
       url_stem_of("key:US1")},
      {"paper id from the key's link", {"https://o.test/v?paperId=AbC-1", "", " PaPer ", "url", std::nullopt, ""},
       std::nullopt, "abc-1"},
      {"paper id from the row's URL", {"K", "https://o.test/?paperId=P_9", "paper", "id", std::nullopt, ""},
       std::nullopt, "p_9"},
      {"a bare key of eight", {"Ab3-_x9Z", "", "paper", "URL", std::nullopt, ""}, std::nullopt, "ab3-_x9z"},
      {"a bare key of seven", {"abc1234", "", "paper", "url", std::nullopt, ""}, std::nullopt, url_stem_of("abc1234")},
      {"eight with a slash", {"abc1234/", "", "paper", "url", std::nullopt, ""}, std::nullopt, url_stem_of("abc1234")},
      {"a patent by URL key: case and trailing slashes ignored",
       {"HTTPS://X.test/Doc//", "", "patent", "url", std::nullopt, ""}, std::nullopt, url_stem_of("https://x.test/doc")},
      {"the row's URL otherwise", {"US1", "https://p.test/a/", "patent", "id", std::nullopt, ""}, std::nullopt,
       url_stem_of("https://p.test/a")},
      {"no URL: the key", {" K1 ", "", "patent", "id", std::nullopt, "# same"}, std::nullopt, url_stem_of("key:K1")},
      {"no URL: another key", {"K2", "", "patent", "id", std::nullopt, "# same"}, std::nullopt, url_stem_of("key:K2")},
      {"no URL and no key: the markdown", {"  ", "", "patent", "id", std::nullopt, "# same"}, std::nullopt,
       url_stem_of("markdown:# same")},
  };
  for (const auto& c : cases) EXPECT_EQ(name_fetched_document(c.row, c.call_key_type, {}).stem, c.stem) << c.name;
  // The table computes its expectations with the same helper, so it would still pass if the helper
  // and the code changed together. This literal would not.
  EXPECT_EQ(url_stem_of("https://x.test/doc"), "url_cc9824c4afc2c26e95bd");
}

TEST(FetchedDocumentNaming, IdsUrlsAndTheMatchedSearchRow) {
  const CanonicalEntryIndex index = build_canonical_entry_index({
      {"https://p.test/a", "AbC-9", "US9B1"},
      {"https://p.test/b", std::nullopt, "US8B1"},
  });

  // "patentId" matched case-blind; the number from the search row.
  auto by_id = name_fetched_document({"k", " https://x.test/?patentId=ABC-9 ", "patent", "url", std::nullopt, ""},
                                     std::nullopt, index);
  // The id is lowered for comparison, while the matched entry below keeps the index's spelling,
  // AbC-9.
  EXPECT_EQ(by_id.patent_id, "abc-9");
  EXPECT_EQ(by_id.patent_number, "US9B1");
  EXPECT_EQ(by_id.canonical_entry, (CanonicalDocumentEntry{"https://p.test/a", "AbC-9", "US9B1"}));
  EXPECT_EQ(by_id.document_url, "https://x.test/?patentId=ABC-9");
  EXPECT_EQ(by_id.source_identity, "patent:abc-9");
  // The row's trimmed URL fills two places and is not deduplicated; the matched entry's URL comes
  // last.
  EXPECT_EQ(by_id.url_candidates, (std::vector<std::string>{"https://x.test/?patentId=ABC-9",
                                                            "https://x.test/?patentId=ABC-9", "https://p.test/a"}));

  // By URL, when the row has no id; a blank number of the row is not replaced.
  auto by_url = name_fetched_document({"k", "HTTPS://P.TEST/B/", "Patent", "url", "  ", ""}, std::nullopt, index);
  EXPECT_EQ(by_url.source_kind, "patent");
  EXPECT_EQ(by_url.canonical_entry->patent_number, "US8B1");
  // The row's number is present but blank, which counts as an answer: US8B1 stays in the matched
  // entry and is not copied here.
  EXPECT_EQ(by_url.patent_number, std::nullopt);
  EXPECT_EQ(by_url.patent_id, std::nullopt);
  // With neither id nor number, the identity falls to the URL, lowered and without its trailing
  // slash.
  EXPECT_EQ(by_url.source_identity, "url:https://p.test/b");

  // A patent number in the URL is the row's id.
  auto from_url = name_fetched_document({"k", "https://q.test/US1234567B2", "patent", "url", std::nullopt, ""},
                                        std::nullopt, index);
  EXPECT_EQ(from_url.patent_id, "us1234567b2");

  // A paper records only the id its own URL carries.
  auto paper = name_fetched_document({"https://o.test/?paperId=P1", "https://o.test/x", "paper", "url", std::nullopt, ""},
                                     std::nullopt, index);
  EXPECT_EQ(paper.stem, "p1");
  EXPECT_EQ(paper.paper_id, std::nullopt);
  EXPECT_EQ(paper.patent_id, std::nullopt);

  // Nothing known: no URL, no identity, no candidates.
  auto bare = name_fetched_document({"k", "", "", "id", std::nullopt, ""}, std::nullopt, index);
  EXPECT_EQ(bare.document_url, "");
  EXPECT_EQ(bare.source_identity, std::nullopt);
  EXPECT_TRUE(bare.url_candidates.empty());
  EXPECT_EQ(bare.source_kind, "");
}

}  // namespace
}  // namespace ostrel::documents::document_fetch_naming
