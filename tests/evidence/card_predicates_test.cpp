// The card tests and accessors: intermediate and metric sources, patent
// metadata cards, evidence lanes, a card's patent number and web address.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "evidence/card_predicates.hpp"
#include "infra/config/service_regions.hpp"
#include "support/temp_home.hpp"

namespace ostrel::evidence {
namespace {

using std::nullopt;

// Builds a card from just the fields these predicates look at and leaves the rest at their
// defaults. Designated initialisers must follow the order in which the struct declares its
// members.
EvidenceCard typed(std::string source_type, std::string url_or_path = "",
                   std::optional<std::string> evidence_kind = nullopt) {
  return EvidenceCard{.source_type = std::move(source_type), .url_or_path = std::move(url_or_path),
                      .evidence_kind = std::move(evidence_kind)};
}

// Any one of the three details is enough. The source id counts by its prefix, the locator only as
// a whole word, the claim by how it begins.
TEST(CardPredicates, IntermediateSourceDetails) {
  struct Case {
    std::string source_id, locator, claim;
    bool intermediate;
  };
  // The near misses fix those limits: web:artifact:1 has the prefix in the wrong place,
  // full_output_x is longer than the known locator, and a claim reading search summary 40 lacks
  // the colon. Case and outer spaces make no difference in the matching rows.
  const std::vector<Case> cases = {
      {" Artifact:tr_1", "result", "a claim", true},
      {"METRIC:count", "", "", true},
      {"web:abc", "  FULL_OUTPUT ", "a claim", true},
      {"web:abc", "search_summary", "", true},
      {"web:abc", "Search_Overlap", "", true},
      {"web:abc", "result", "  Search Summary: 40 hits", true},
      {"web:abc", "result", "检索汇总: 40", true},
      {"web:abc", "result", "検索サマリー: 40", true},
      {"web:abc", "result", "Full tool output artifact for files", true},
      {"web:abc", "result", "summary: 40 hits", false},
      {"web:artifact:1", "full_output_x", "search summary 40", false},
      {"", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source_id + "|" + c.locator + "|" + c.claim);
    EXPECT_EQ(is_intermediate_source_detail(c.source_id, c.locator, c.claim), c.intermediate);
  }
}

TEST(CardPredicates, MetricAndPatentMetadataCards) {
  struct Case {
    EvidenceCard card;
    bool metric, patent_metadata;
  };
  // A metric card is recognised by its kind or by its type, and the two are compared differently:
  // the kind must match exactly, while the type is trimmed and lower-cased. For patent metadata
  // both may vary in case but neither is trimmed.
  const std::vector<Case> cases = {
      {typed("web", "", "search_summary"), true, false},
      {typed("web", "", "search_overlap"), true, false},
      {typed("web", "", "Search_Summary"), false, false},  // the kind is compared exactly
      {typed(" Search_Overlap "), true, false},
      {typed("patent", "", "fetch_record"), false, true},
      {typed("PATENT", "", "Search_Record"), false, true},
      {typed("patent", "", "FETCH_EXCERPT"), false, true},
      {typed("patent ", "", "fetch_record"), false, false},  // the type is not trimmed
      {typed("patent", "", " fetch_record"), false, false},
      {typed("patent", "", "web_result"), false, false},
      {typed("patent"), false, false},
      {typed("paper", "", "fetch_record"), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card.source_type + "|" + c.card.evidence_kind.value_or("(none)"));
    // Both predicates run on every row, so a card that slips into the other group fails as well.
    EXPECT_EQ(is_metric_source_card(c.card), c.metric);
    EXPECT_EQ(is_patent_metadata_card(c.card), c.patent_metadata);
  }
}

TEST(CardPredicates, EvidenceLanes) {
  // A known type decides before the address is looked at, which is why web with a local path stays
  // public and internal_doc with a web address stays internal. For other types a lower-case http
  // or https address means public web, any other non-blank address means local, and a blank one
  // leaves Other.
  const std::vector<std::pair<EvidenceCard, EvidenceLane>> cases = {
      {typed(" Web ", "/local/file"), EvidenceLane::PublicWeb},
      {typed("news"), EvidenceLane::PublicWeb},
      {typed("patent "), EvidenceLane::PatentPaper},
      {typed("PAPER", "https://x"), EvidenceLane::PatentPaper},
      {typed("internal_doc", "https://x"), EvidenceLane::LocalInternal},
      {typed("other", "https://x/y"), EvidenceLane::PublicWeb},
      {typed("other", "http://x"), EvidenceLane::PublicWeb},
      {typed("other", "HTTPS://x"), EvidenceLane::LocalInternal},  // the scheme test is case-sensitive
      {typed("other", " https://x"), EvidenceLane::LocalInternal},  // and the address is not trimmed
      {typed("other", " "), EvidenceLane::Other},
      {typed(""), EvidenceLane::Other},
      {typed("other", "@session/notes.md"), EvidenceLane::LocalInternal},
      {typed("other", "ftp://x"), EvidenceLane::LocalInternal},
  };
  for (const auto& [card, lane] : cases) {
    SCOPED_TRACE(card.source_type + "|" + card.url_or_path);
    EXPECT_EQ(evidence_lane_from_card(card), lane);
  }
}

TEST(CardPredicates, PatentNumberOfACard) {
  struct Case {
    std::optional<std::string> patent_number;
    std::string title, url;
    std::optional<std::string> number;
  };
  // The card's own field comes first, then the title, then the address. US 2020/1 is no usable
  // number, so that row falls through to the title, whose EP1234567B1 beats the CN number in the
  // address. The field may be lower case with spaces and hyphens, while a token in running text
  // must be upper case.
  const std::vector<Case> cases = {
      {"us-2020 123456 a1", "EP1234567B1 title", "", "US2020123456A1"},
      {"US 2020/1", "Device (EP1234567B1)", "https://x/CN7654321A", "EP1234567B1"},
      {nullopt, "no token here", "https://x/doc/CN7654321A/en", "CN7654321A"},
      {nullopt, "lower case ep1234567", "", nullopt},
      {nullopt, "EP1234", "https://x/EP1234", nullopt},  // fewer than five digits
      {nullopt, "XEP1234567", "", nullopt},               // no word boundary before it
      {nullopt, "", "", nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title + "|" + c.url);
    const EvidenceCard card{.source_title = c.title, .url_or_path = c.url, .patent_number = c.patent_number};
    EXPECT_EQ(patent_number_from_card(card), c.number);
  }
}

TEST(CardPredicates, CanonicalHttpUrlOfACard) {
  test::TempHome home;
  // The address cleaning tested below depends on the configured patent host, so the region and its
  // host are set before the cases run.
  infra::set_current_env(infra::AuthEnv::us);
  home.set_env("OSTREL_REGION_US_PATENT_WEB_HOST", "patents.example");
  struct Case {
    std::optional<std::string> canonical_url;
    std::string url_or_path;
    std::optional<std::string> address;
  };
  // The canonical address is used when it begins with http, otherwise url_or_path gets the same
  // test; the ftp row shows the step from one to the other. The result is trimmed. On the
  // configured patent host the 'figures/ part after fullText is cut out and the query behind it is
  // kept.
  const std::vector<Case> cases = {
      {" https://a.example/x ", "https://b.example", "https://a.example/x"},
      {"ftp://a.example", "https://b.example/ ", "https://b.example/"},
      {"http", "https://b.example", "http"},
      {"HTTP://a.example", "", nullopt},                     // "http" is case-sensitive
      {nullopt, "https://patents.example/p#/fullText'figures/?a=1", "https://patents.example/p#/fullText?a=1"},
      {nullopt, "@session/notes.md", nullopt},
      {nullopt, "", nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.canonical_url.value_or("(none)") + "|" + c.url_or_path);
    const EvidenceCard card{.url_or_path = c.url_or_path, .canonical_url = c.canonical_url};
    EXPECT_EQ(canonical_http_url_from_card(card), c.address);
  }
}

}  // namespace
}  // namespace ostrel::evidence
