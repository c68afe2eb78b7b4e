/*
 * Checks the text rules that make ids, numbers and URLs comparable, and the identity, stem and
 * link functions that go with them. The normalisers come first because the source identity and the
 * fetch stem show their results: an input that normalises to nothing counts as absent. The last
 * two tests cover finding a patent id in free text and reading an id out of a link, where case
 * matters.
 */
#include "documents/document_identity.hpp"

#include <gtest/gtest.h>

#include "documents/document_links.hpp"

namespace ostrel::documents {
namespace {

using document_identity::build_document_fetch_stem_from_patent_number;
using document_identity::build_source_identity;
using document_identity::normalize_paper_id;
using document_identity::normalize_patent_number;
using document_identity::normalize_remote_url;

// Both blanks lie outside ASCII, so a trim that knows only ASCII whitespace would leave them in
// place.
constexpr const char* ideographic_space = "\u3000";
constexpr const char* no_break_space = "\u00a0";

TEST(DocumentIdentity, NormalisersTrimUnicodeBlanksAndChangeOnlyAsciiCase) {
  struct Case {
    std::string input;
    std::string paper;
    std::string patent_number;
    std::string url;
  };
  // Traces all three rules at once. The outer blanks go in each result; the patent number also
  // loses "-" and "_" and is raised to ABCÄ/, and the URL loses its trailing slash. Ä is never
  // lowered to ä, since case changes touch ASCII letters only.
  const std::string wide = std::string(ideographic_space) + "Ab-c_Ä/" + no_break_space;
  const Case cases[] = {
      {"", "", "", ""},
      {" \t ", "", "", ""},
      {wide, "ab-c_Ä/", "ABCÄ/", "ab-c_Ä"},
      {"us 10-123_456 b2", "us 10-123_456 b2", "US10123456B2", "us 10-123_456 b2"},
      {"---", "---", "", "---"},
      {"1,234.5/x", "1,234.5/x", "1,234.5/X", "1,234.5/x"},
      {"HTTPS://Ex.COM/Path?Q=%2F///", "https://ex.com/path?q=%2f///", "HTTPS://EX.COM/PATH?Q=%2F///",
       "https://ex.com/path?q=%2f"},
      {"////", "////", "////", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_paper_id(c.input), c.paper) << c.input;
    EXPECT_EQ(normalize_patent_number(c.input), c.patent_number) << c.input;
    // The URL rule lowers the whole text, path, query and escapes included, and strips every
    // trailing slash, even after a query: "////" ends up empty.
    EXPECT_EQ(normalize_remote_url(c.input), c.url) << c.input;
  }
}

TEST(DocumentIdentity, SourceIdentityTakesTheFirstCandidateWithAValue) {
  using Opt = std::optional<std::string>;
  struct Case {
    Opt patent_id, paper_id, patent_number, url;
    Opt identity;
  };
  // The order is patent id, paper id, patent number, URL. A candidate is judged after
  // normalisation, so "---" as a number is empty and the URL is used, while "///" as a URL leaves
  // no identity at all.
  const Case cases[] = {
      {" US123B2 ", "P1", "EP 1", "https://x", "patent:us123b2"},
      {"   ", " Paper-ABC ", std::nullopt, std::nullopt, "paper:paper-abc"},
      {std::string(no_break_space), std::string(ideographic_space), "us-1 2", "https://x", "pn:US12"},
      {std::nullopt, "", "---", " HTTPS://Ex.com/A/ ", "url:https://ex.com/a"},
      {std::nullopt, std::nullopt, std::nullopt, "///", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_source_identity(c.patent_id, c.paper_id, c.patent_number, c.url), c.identity)
        << c.identity.value_or("<none>");
  }
}

TEST(DocumentIdentity, FetchStemIsTheNormalisedNumberAsOneSegment) {
  // Normalising gives US10,123,456B2 first; the commas then become underscores so that the stem is
  // one path segment.
  EXPECT_EQ(build_document_fetch_stem_from_patent_number(" us 10,123,456 b2 "), "US10_123_456B2");
  EXPECT_EQ(build_document_fetch_stem_from_patent_number("cn-1234/a"), "CN1234_A");
  // Slashes survive normalising but leave nothing usable in a segment, hence the fallback "item".
  // The next input is already empty after normalising and gives no stem.
  EXPECT_EQ(build_document_fetch_stem_from_patent_number("///"), "item");
  EXPECT_EQ(build_document_fetch_stem_from_patent_number("- _ -"), std::nullopt);
  EXPECT_EQ(build_document_fetch_stem_from_patent_number(""), std::nullopt);
}

TEST(DocumentIdentity, PatentIdsFoundPatternByPatternInTheirOrder) {
  struct Case {
    const char* text;
    std::optional<std::string> id;
  };
  // The order of the patterns beats the position in the text: the US number is returned although
  // the EP one stands earlier. A US number needs its kind code, a CN number of nine digits does
  // not, and lower case or a letter directly before the number prevents a match.
  const Case cases[] = {
      {"see EP1234567A1 and US1234567B2", "US1234567B2"},
      {"granted as CN123456789 in 2020", "CN123456789"},
      {"CN123456789A", "CN123456789A"},
      {"US1234567 has no kind code", std::nullopt},
      {"us1234567b2", std::nullopt},
      {"xUS1234567B2", std::nullopt},
      {"WO2020123456A1.", "WO2020123456A1"},
      // Arabic-Indic digits are decimal digits to \d.
      {"US\u0661\u0662\u0663\u0664\u0665\u0666\u0667B1", "US\u0661\u0662\u0663\u0664\u0665\u0666\u0667B1"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(document_identity::extract_patent_id(c.text), c.id) << c.text;
}

TEST(DocumentLinks, IdIsTheValueAfterTheFirstKeyUpToAmpersand) {
  struct Case {
    const char* url;
    const char* key;
    std::optional<std::string> id;
  };
  // The key is looked for as plain text, not as a parsed query parameter. It is therefore found
  // after "#" and inside "xpatentId", and the value runs on to "&" even across a fragment. The
  // value is trimmed but not percent-decoded, and an empty one counts as none.
  const Case cases[] = {
      {"https://p.example/view?patentId= US1 &x=1", "patentId", "US1"},
      {"https://p.example/view?patentid=US1", "patentId", std::nullopt},
      {"https://p.example/#/detail?patentId=US2#frag", "patentId", "US2#frag"},
      {"https://p.example/?xpatentId=US3", "patentId", "US3"},
      {"https://p.example/?patentId=&paperId=P9", "patentId", std::nullopt},
      {"https://p.example/?patentId=%20A%2F", "patentId", "%20A%2F"},
      {"https://p.example/?paperId=P9&patentId=US4", "paperId", "P9"},
      {"", "paperId", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(document_links::extract_id_from_ostrel_url(c.url, c.key), c.id) << c.url;
}

}  // namespace
}  // namespace ostrel::documents
