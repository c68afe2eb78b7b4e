// Evidence cards from tool results: the five recognisers in their order,
// their limits, the patent data tools and the artifact provenance.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "evidence/direct_patent_cards.hpp"
#include "evidence/document_source_types.hpp"
#include "evidence/identity_keys.hpp"
#include "evidence/record_cards.hpp"
#include "evidence/tool_result_cards.hpp"
#include "infra/clock.hpp"
#include "infra/text/json.hpp"
#include "support/temp_home.hpp"

namespace ostrel::evidence {
namespace {

using infra::Json;

// The id "sess" is fixed because the artifact locators checked further down contain it. The
// session folder is a fresh temporary one.
runtime::SessionState test_session() {
  runtime::SessionState session;
  session.id = "sess";
  session.session_dir = ostrel::test::make_temp_dir("ostrel-cards-");
  return session;
}

// Runs one tool result through the whole chain of recognisers, as a call with id "c1". Tests
// choose the recogniser only through the tool name and the shape of the input and result.
std::vector<EvidenceCard> cards_for(std::string tool, Json input, const Json& result,
                                    std::string ref = "tr_r_1_c1") {
  // Built on the first call and then shared by all tests in the process, so no test may rely on an
  // empty session folder.
  static const runtime::SessionState session = test_session();
  return build_evidence_cards_from_tool_result(session, llm::ToolUseRequest{"c1", std::move(tool), std::move(input)},
                                               result, ref);
}

// Builds an array by calling make with 0 to count - 1, so a test can give chosen positions a
// special form.
Json items_of(int count, const std::function<Json(int)>& make) {
  Json items = Json::array();
  for (int i = 0; i < count; ++i) items.push_back(make(i));
  return items;
}

TEST(FetchResultCards, SixtyItemsAtMostWithSkippedItemsCounted) {
  // Items 0-4 failed one way or another; all 70 are otherwise citable.
  const Json items = items_of(70, [](int i) {
    Json item = {{"url", "https://example.org/doc/" + std::to_string(i)}, {"title", "Doc " + std::to_string(i)}};
    // Items 0 to 3 are the ones spoiled here: an explicit success of false, a failed status found
    // despite blanks and capitals, a failed status that outweighs success true, and a missing
    // address.
    if (i == 0) item["success"] = false;
    if (i == 1) item["status"] = " Failed ";
    if (i == 2) item.update(Json{{"success", true}, {"status", "failed"}});
    if (i == 3) item.erase("url");
    return item;
  });
  const auto cards = cards_for("fetch_documents", Json::object(), Json{{"results", items}, {"total", 70}});
  // Only items 0 to 59 are looked at, and the four dropped ones use up places in that limit: 60 -
  // 4 = 56. If the limit counted cards instead, there would be 60 and the last would be Doc 63.
  ASSERT_EQ(cards.size(), 56u);
  EXPECT_EQ(cards.front().source_title, "Doc 4");
  EXPECT_EQ(cards.back().source_title, "Doc 59");
}

TEST(FetchResultCards, FieldsOfEachItemShape) {
  struct Case {
    const char* name;
    Json item;
    std::string source_type, source_id, claim, title, locator, kind;
    std::optional<std::string> canonical_url, patent_id;
  };
  // A source known only by its path gets an id from the first 12 hex digits of the path's digest,
  // so the id stays the same from run to run without showing the path.
  const std::string path_digest = stable_sha256_hex("/s/doc.md").substr(0, 12);
  // The cases pin which field wins. A patent id gives "patent:ab1" in small letters, a patent
  // number gives "pn:" with capitals and without the hyphen, and an address is the fallback. The
  // claim is the first line of the preview or text; without either it is a fixed sentence. The
  // blog kind gives internal_doc for a local path, but with a web address the address decides,
  // here paper.
  const std::vector<Case> cases = {
      {"file path only", Json{{"file_path", "/s/doc.md"}}, "patent", "doc:" + path_digest,
       "Fetched and saved source at /s/doc.md", "Fetched patent markdown", "document", "fetch_record", std::nullopt,
       std::nullopt},
      {"multi-line preview", Json{{"url", "https://x.example/p"}, {"preview", "  First line \r\nsecond"}, {"patent_id", "AB1"}},
       "patent", "patent:ab1", "First line", "Fetched patent markdown", "document", "fetch_excerpt",
       "https://x.example/p", "ab1"},
      {"blog kind with a local path", Json{{"source_kind", "blog"}, {"session_file_path", "notes/a.md"}}, "internal_doc",
       "doc:" + stable_sha256_hex("notes/a.md").substr(0, 12), "Fetched and saved source at notes/a.md",
       "Fetched patent markdown", "document", "fetch_record", std::nullopt, std::nullopt},
      {"blog kind with an http address", Json{{"source_kind", "blog"}, {"url", "https://arxiv.org/abs/1"}}, "paper",
       "url:https://arxiv.org/abs/1", "Fetched source for evidence-grounded analysis", "Fetched paper markdown",
       "document", "fetch_record", "https://arxiv.org/abs/1", std::nullopt},
      {"paper by key, sections locator",
       Json{{"paper_id", nullptr}, {"source_identity", "paper: XY9 "}, {"url", "https://j.example/a"},
            {"sections", {"Introduction"}}, {"text", "Body"}},
       "paper", "paper: XY9", "Body", "Fetched paper xy9", "Introduction", "fetch_excerpt", "https://j.example/a",
       std::nullopt},
      // A saved fetch row: no kind of its own, `paper_id` always present.
      {"fetched by patent number", Json{{"input_key_type", " PN "}, {"paper_id", nullptr}, {"patent_number", "US1234567B2"},
                                        {"url", "https://p.example/7"}},
       "patent", "pn:US1234567B2", "Fetched source for evidence-grounded analysis", "Fetched patent US1234567B2",
       "document", "fetch_record", "https://p.example/7", std::nullopt},
      {"fetched by address", Json{{"input_key_type", "url"}, {"paper_id", nullptr}, {"url", "https://j.example/c"}},
       "paper", "url:https://j.example/c", "Fetched source for evidence-grounded analysis", "Fetched paper markdown",
       "document", "fetch_record", "https://j.example/c", std::nullopt},
      {"PAPER source, number title", Json{{"source", "PAPER"}, {"url", "https://j.example/b"}, {"patent_number", "us-1234567"}},
       "paper", "pn:US1234567", "Fetched source for evidence-grounded analysis", "Fetched patent US1234567", "document",
       "fetch_record", "https://j.example/b", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each item travels alone, in the "results" plus "total" form, so the single card can only
    // come from it.
    const auto cards = cards_for("fetch", Json::object(), Json{{"results", Json::array({c.item})}, {"total", 1}});
    ASSERT_EQ(cards.size(), 1u);
    const EvidenceCard& card = cards[0];
    EXPECT_EQ(card.source_type, c.source_type);
    EXPECT_EQ(card.source_id, c.source_id);
    EXPECT_EQ(card.claim, c.claim);
    EXPECT_EQ(card.source_title, c.title);
    EXPECT_EQ(card.locator, c.locator);
    EXPECT_EQ(card.evidence_kind, c.kind);
    EXPECT_EQ(card.canonical_url, c.canonical_url);
    EXPECT_EQ(card.patent_id, c.patent_id);
    EXPECT_FLOAT_EQ(card.confidence, 0.9F);
    // The digest covers id, title and claim joined by "|" in this order, so a change in any of the
    // three gives another hash.
    EXPECT_EQ(card.snippet_hash,
              "sha256:" + stable_sha256_hex(card.source_id + "|" + card.source_title + "|" + card.claim));
    // The builder leaves the marker id empty; numbering the cards is not part of this step.
    EXPECT_TRUE(card.id.empty());
  }
}

TEST(SearchResultCards, ItemShapesAndTheItemLimit) {
  // "returned_count" in place of "total" is what sets this result apart from the fetch results
  // above. The third item has a patent id but no address and must be dropped.
  const Json result = {
      {"returned_count", 4},
      {"results",
       {Json{{"source", "PAPER"}, {"id", "ABC"}, {"url", " https://j.example/abc "}, {"title", "A paper"}},
        Json{{"source", "web"}, {"patent_id", "P1"}, {"canonical_url", "https://p.example/1"}, {"abstract", "Abs"}},
        Json{{"title", "no address"}, {"patent_id", "P2"}},
        Json{{"id", 7}, {"patent_number", "CN 1234567 A"}, {"url", "https://p.example/3"}}}}};
  const auto cards = cards_for("patent_search", Json::object(), result);
  ASSERT_EQ(cards.size(), 3u);
  // The source is matched without regard to case, and for a paper the plain "id" becomes the paper
  // key in small letters, "paper:abc", not a patent id.
  EXPECT_EQ(cards[0].source_type, "paper");
  EXPECT_EQ(cards[0].source_id, "paper:abc");
  EXPECT_EQ(cards[0].patent_id, std::nullopt);
  EXPECT_EQ(cards[0].url_or_path, "https://j.example/abc");
  // The item has a title but no abstract; the claim falls back to fixed text and does not repeat
  // the title.
  EXPECT_EQ(cards[0].claim, "Quillop search match");
  // The patent id outweighs the item's own source value "web".
  EXPECT_EQ(cards[1].source_type, "patent");
  EXPECT_EQ(cards[1].source_id, "patent:p1");
  EXPECT_EQ(cards[1].claim, "Abs");
  // This item's "id" is the number 7, not text, so the identity comes from the patent number with
  // its blanks removed. It is the fourth item, third among the cards because the one before it was
  // dropped.
  EXPECT_EQ(cards[2].source_id, "pn:CN1234567A");
  EXPECT_EQ(cards[2].source_title, "Quillop patent CN1234567A");
  for (const auto& card : cards) {
    EXPECT_EQ(card.locator, "search_result");
    EXPECT_EQ(card.evidence_kind, "search_record");
    EXPECT_FLOAT_EQ(card.confidence, 0.84F);
  }

  // 130 rows, the first without an address: 120 looked at, 119 cards.
  const Json many = {{"returned_count", 130},
                     {"results", items_of(130, [](int i) {
                        Json row = {{"title", "T"}, {"patent_id", "p" + std::to_string(i)}};
                        if (i > 0) row["url"] = "https://p.example/" + std::to_string(i);
                        return row;
                      })}};
  EXPECT_EQ(cards_for("search", Json::object(), many).size(), 119u);
}

TEST(SearchResultCards, ItemLimitSetting) {
  struct Case {
    std::optional<std::string_view> setting;
    std::size_t limit;
  };
  // Settings below 20 are not raised to 20 but ignored: "19" gives the default 120, while "20" is
  // taken as it is. Blanks and a plus sign are accepted; text, an empty value and a fraction give
  // the default.
  for (const Case& c : std::vector<Case>{{std::nullopt, 120}, {"5", 120}, {"19", 120}, {"20", 20}, {" +300 ", 300},
                                         {"-40", 120}, {"abc", 120}, {"", 120}, {"30.5", 120}}) {
    SCOPED_TRACE(std::string(c.setting.value_or("<unset>")));
    EXPECT_EQ(search_items_max_from(c.setting), c.limit);
  }
  const Json result = {{"returned_count", 300},
                       {"results", items_of(300, [](int i) {
                          return Json{{"url", "https://p.example/" + std::to_string(i)}};
                        })}};
  // The limit is passed in here, so all 300 rows become cards, well past the default of 120. The
  // environment plays no part.
  EXPECT_EQ(build_search_result_cards(result, "t", 300).size(), 300u);
}

TEST(DirectPatentCards, KindFromToolNameInTableOrder) {
  struct Case {
    std::string name;
    std::optional<DirectPatentToolKind> kind;
  };
  // The first name contains both "search" and "claims", and Search must win because it is tested
  // first. Reordering the table would change the kind of such tools. The second name shows that
  // case is ignored, and the last that the product's prefix alone gives no kind.
  for (const Case& c : std::vector<Case>{{"quillop_search_patents_claims", DirectPatentToolKind::Search},
                                         {"Quillop_Patent_Bibliography", DirectPatentToolKind::Bibliography},
                                         {"quillop_claims", DirectPatentToolKind::Claims},
                                         {"quillop_detail_text", DirectPatentToolKind::Description},
                                         {"quillop_patent_get", DirectPatentToolKind::Record},
                                         {"quillop_status", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(direct_patent_tool_kind(c.name), c.kind);
  }
}

TEST(DirectPatentCards, RowsIdentitiesAndFallbacks) {
  // The title exists in two languages and the abstract in English only, so one row shows both the
  // preferred language and the fallback.
  const Json bibliography = {
      {"invention_title", {Json{{"lang", "en"}, {"text", "English title"}}, Json{{"lang", "CN"}, {"text", "Chinese title"}}}},
      {"abstracts", {Json{{"lang", "en"}, {"text", "English abstract"}}}}};
  // Six rows give three cards. The second repeats the first row's id in small letters, the fifth
  // has no identity at all, and the last has a number too short to be accepted and a publication
  // reference with only a country.
  const Json result = {
      {"data",
       {Json{{"patent_id", "ID1"}, {"title", "First"}, {"abstract", "Abstract one"}},
        Json{{"id", "id1"}, {"title", "Same id again"}},
        // "pn" gives a value that is no patent number: the publication reference is used, not patent_number.
        Json{{"pn", "id1-xyz"}, {"patent_number", "US 7654321 B2"},
             {"bibliographic_data", {{"publication_reference", {{"country", " EP "}, {"doc_number", "1234567"}, {"kind", "B1"}}}}}},
        Json{{"patent_number", "ID1 2345"}, {"bibliographic_data", bibliography}},
        Json{{"title", "no identity"}},
        Json{{"patent_number", "short"}, {"bibliographic_data", {{"publication_reference", {{"country", "US"}}}}}}}}};
  // The name carries a server prefix and must still be recognised, here as a claims tool.
  const auto cards = cards_for("mcp_quillop__patent_claims", Json::object(), result);
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0].source_id, "patent:id1");
  EXPECT_EQ(cards[0].claim, "Abstract one");
  EXPECT_EQ(cards[0].locator, "claims");
  EXPECT_EQ(cards[0].evidence_kind, "fetch_excerpt");
  // Unlike the hash of fetch cards, this one has the locator between title and claim, so the same
  // patent read through a claims tool and a record tool gives different hashes.
  EXPECT_EQ(cards[0].snippet_hash, "sha256:" + stable_sha256_hex("patent:id1|First|claims|Abstract one"));
  // Joined from the trimmed country, the number and the kind: EP + 1234567 + B1. The row's own
  // patent_number, US 7654321 B2, is not consulted once this reference is complete.
  EXPECT_EQ(cards[1].source_id, "pn:EP1234567B1");
  EXPECT_EQ(cards[1].source_title, "Quillop patent EP1234567B1");
  EXPECT_EQ(cards[1].claim, "Quillop patent claims for EP1234567B1");
  EXPECT_EQ(cards[2].source_id, "pn:ID12345");
  // The CN entry is chosen although the English one comes first in the list.
  EXPECT_EQ(cards[2].source_title, "Chinese title");
  EXPECT_EQ(cards[2].claim, "English abstract");
  for (const auto& card : cards) {
    EXPECT_EQ(card.source_type, "patent");
    // These rows need no address to become cards, unlike search results, where a row without one
    // is dropped.
    EXPECT_TRUE(card.url_or_path.empty());
    EXPECT_EQ(card.canonical_url, std::nullopt);
  }
}

TEST(DirectPatentCards, StructuredContentRowsAndTheClaimFallback) {
  // The rows lie two levels down, under structuredContent, data and results. Both carry the same
  // id in different case, so only one card may come out.
  const Json result = {{"content", Json::array()},
                       {"structuredContent", {{"data", {{"results", {Json{{"patent_id", "Z9"}}, Json{{"patent_id", "z9"}}}}}}}}};
  const auto cards = cards_for("quillop_patent_record", Json::object(), result);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].source_id, "patent:z9");
  EXPECT_EQ(cards[0].source_title, "Quillop patent record");
  // With a patent id but no number there is nothing to name, so the generic word "patent" ends the
  // sentence and the id is not shown.
  EXPECT_EQ(cards[0].claim, "Quillop patent record for patent");
  EXPECT_EQ(cards[0].locator, "patent_record");

  // Rows in both roots: the result's own rows are used and the second root is not looked at.
  const Json both = {{"results", {Json{{"patent_id", "a1"}}}}, {"structuredContent", {{"data", {Json{{"patent_id", "b1"}}}}}}};
  const auto own = cards_for("quillop_search_patents", Json::object(), both);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].source_id, "patent:a1");
  // A search tool gives the lower confidence of search results, even though the card was built
  // from a patent row.
  EXPECT_FLOAT_EQ(own[0].confidence, 0.84F);
  EXPECT_EQ(own[0].claim, "Quillop patent record for patent");

  // No usable row: the call goes on to the files test, which does not apply.
  EXPECT_TRUE(cards_for("quillop_patent_record", Json::object(), Json{{"data", {Json{{"x", 1}}}}}).empty());
  EXPECT_TRUE(cards_for("patent_record", Json::object(), Json{{"data", {Json{{"patent_id", "a"}}}}}).empty())
      << "only the product's tools";
}

TEST(ToolResultCards, ProvenanceAndRetrievalTime) {
  // The time is fixed at a value with 123 milliseconds, so that a timestamp cut to whole seconds
  // would be noticed.
  infra::set_clock_for_tests([] { return infra::SystemTime(std::chrono::milliseconds(1'718'000'000'123)); });
  const Json result = {{"results", {Json{{"url", "https://e.example/1"}}}}, {"total", 1}};
  const auto cards = cards_for("fetch", Json::object(), result, "  tr_r_2_c1 ");
  // Done before the first ASSERT, because a fatal failure returns from the test at once and would
  // otherwise leave the fixed time set for the tests that run after it.
  infra::set_clock_for_tests({});
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].retrieved_at, "2024-06-10T06:13:20.123+00:00");
  EXPECT_EQ(cards[0].artifact_ref, "tr_r_2_c1");
  EXPECT_EQ(cards[0].artifact_source, "wire_result");
  // Put together from the session id and the trimmed ref. With the blanks kept, the locator would
  // not match the artifact's name.
  EXPECT_EQ(cards[0].artifact_locator, "session://sess/tool_results/tr_r_2_c1");

  // A ref of blanks counts as none: both the ref and the locator stay absent, while the artifact
  // source is still filled in.
  const auto blank = cards_for("fetch", Json::object(), result, "  ");
  ASSERT_EQ(blank.size(), 1u);
  EXPECT_EQ(blank[0].artifact_ref, std::nullopt);
  EXPECT_EQ(blank[0].artifact_locator, std::nullopt);
  EXPECT_EQ(blank[0].artifact_source, "wire_result");

  // The card arrives with its own ref and source but without a locator. Attaching fills only what
  // is absent, so those two stay, and the new locator is made from the ref passed in, tr_x, not
  // from the card's tr_own.
  std::vector<EvidenceCard> own = {EvidenceCard{.artifact_ref = "tr_own", .artifact_source = "primary_payload"}};
  attach_artifact_provenance(" s ", own, " tr_x ");
  EXPECT_EQ(own[0].artifact_ref, "tr_own");
  EXPECT_EQ(own[0].artifact_source, "primary_payload");
  EXPECT_EQ(own[0].artifact_locator, "session://s/tool_results/tr_x");
}

TEST(ToolResultCards, UnrecognisedResultsGiveNoCards) {
  // A plain string, an array, a "results" that is no array and rows under another key: each must
  // pass through every recogniser without a card and without an exception.
  for (const Json& result : {Json("text"), Json::array({1, 2}), Json{{"results", "not an array"}}, Json{{"rows", {1}}}}) {
    SCOPED_TRACE(infra::json_dump(result));
    EXPECT_TRUE(cards_for("anything", Json::object(), result).empty());
  }
  // The action is compared without regard to case but is not trimmed, so a leading blank is enough
  // to refuse it. A value that is not text is refused as well.
  EXPECT_FALSE(is_files_read_like_action(Json{{"action", " cat"}}));
  EXPECT_TRUE(is_files_read_like_action(Json{{"action", "Cat"}}));
  EXPECT_TRUE(is_files_read_like_action(Json{{"action", "GREP"}}));
  EXPECT_FALSE(is_files_read_like_action(Json{{"action", "write"}}));
  EXPECT_FALSE(is_files_read_like_action(Json{{"action", 1}}));
}

TEST(DocumentSourceTypes, FromMetadataElseFromTheAddress) {
  struct Case {
    std::string url, type;
  };
  // The host is compared without regard to case, and "/patent/" in the path is enough on a host
  // that says nothing. An address that fits no group is "web".
  for (const Case& c : std::vector<Case>{{"https://PATENTS.google.com/patent/US1", "patent"},
                                         {"https://www.epo.org/x", "patent"},
                                         {"https://example.com/patent/9", "patent"},
                                         {"https://arxiv.org/abs/1", "paper"},
                                         {"https://doi.org/10.1/x", "paper"},
                                         {"https://www.reuters.com/a", "news"},
                                         {"https://news.example.com/a", "news"},
                                         {"https://example.com/blog", "web"}}) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(evidence_source_type_from_url(c.url), c.type);
  }
  // One metadata object is filled step by step, and each new field must outweigh those already
  // set: patent number over address, paper id over patent number, source kind over both. The order
  // of the assignments is therefore part of the test.
  documents::registry::DocumentMetadata metadata;
  EXPECT_EQ(source_type_from_metadata(metadata, "https://example.com"), "web");
  metadata.patent_number = "US1234567";
  EXPECT_EQ(source_type_from_metadata(metadata, "https://example.com"), "patent");
  EXPECT_EQ(preferred_source_identity(metadata, "https://example.com"), "pn:US1234567");
  metadata.paper_id = "P";
  EXPECT_EQ(source_type_from_metadata(metadata, "https://example.com"), "paper");
  metadata.source_kind = " News ";
  EXPECT_EQ(source_type_from_metadata(metadata, ""), "news");
  EXPECT_EQ(preferred_source_identity(documents::registry::DocumentMetadata{}, ""), "url:");
  // An identity given outright wins over the paper id and patent number still set from above. It
  // is trimmed and put in small letters, "pn:us1", whereas the one derived from the number earlier
  // keeps its capitals.
  metadata.source_identity = " PN:US1 ";
  EXPECT_EQ(preferred_source_identity(metadata, ""), "pn:us1");
}

}  // namespace
}  // namespace ostrel::evidence
