// Patent and paper searches and fetches of several shapes reduced to the
// standard search value and fetched documents; the small row readers.
#include <gtest/gtest.h>

#include <filesystem>

#include "infra/text/json.hpp"
#include "support/text_files.hpp"
#include "tools/digests/normalisers/patent_paper_result.hpp"
#include "tools/digests/normalisers/result_rows.hpp"
#include "support/test_paths.hpp"
#include "support/json_literal.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

using ::ostrel::test::structured;

// The functions under test first decide whether an element is a row at all, then what is written
// into it. An identity must hold real text, so a null url or a blank id fails, while a content key
// counts by its presence alone: a null source lets P9 through although the row shows no source. A
// title beside the identity is not content, which is why the first case gives nothing.
TEST(PatentPaperSearch, RowsPassTheIdentityAndContentTests) {
  struct Case {
    std::string what;
    Json element;
    // Empty when the element must be refused. As it is then the sole element of the list, the
    // whole search comes back empty, not as a search with zero rows.
    std::optional<Json> row;  // without "rank"
  };
  // The later cases pin how values are reshaped. A bare ipc string becomes a one-element array,
  // but a bare assignees string is dropped; the inventors array loses the number and the blank and
  // keeps "Ann"; a score of 0 stays because zero is a value. For id 7 the blank text is passed
  // over, the abstract is trimmed to "Body", and that one string fills text, abstract and snippet,
  // replacing the element's own snippet. For id 10 the line after the first "title" is another
  // heading and "** **" holds no words once its marks are gone, so the title comes from the last
  // heading, "Graphene".
  const std::vector<Case> cases = {
      {"number and title only: no content key", Json{{"patent_number", "US1"}, {"title", "T"}}, std::nullopt},
      {"with a publication date",
       Json{{"patent_number", "US1"}, {"title", " T "}, {"publication_date", "2020-01-01"}},
       Json{{"patent_number", "US1"}, {"title", "T"}, {"publication_date", "2020-01-01"}}},
      {"null source still passes, but is not written", Json{{"paper_id", "P9"}, {"source", nullptr}},
       Json{{"paper_id", "P9"}}},
      {"null url is no identity", Json{{"url", nullptr}, {"abstract", "A"}}, std::nullopt},
      {"blank identity", Json{{"id", "  "}, {"abstract", "A"}}, std::nullopt},
      {"datasource, ipc string, assignees string, inventors array",
       Json{{"doc_uid", "d1"}, {"datasource", " epo "}, {"ipc", " H01L "}, {"assignees", "Acme"},
            {"inventors", {" Ann ", 3, ""}}, {"url", nullptr}, {"score", 0}, {"legal_status", "granted"}},
       Json{{"doc_uid", "d1"}, {"source", "epo"}, {"ipc", {"H01L"}}, {"inventors", {"Ann"}}, {"score", 0},
            {"legal_status", "granted"}}},
      {"text shared by text, abstract and snippet",
       Json{{"id", "7"}, {"text", " "}, {"abstract", " Body "}, {"snippet", "ignored"}},
       Json{{"id", "7"}, {"text", "Body"}, {"abstract", "Body"}, {"snippet", "Body"}}},
      {"title found under a heading of the text",
       Json{{"id", "8"}, {"text", "# Title\r\n\r\n**Solar cell**\r\nBody"}},
       Json{{"id", "8"}, {"title", "Solar cell"}, {"text", "# Title\r\n\r\n**Solar cell**\r\nBody"},
            {"abstract", "# Title\r\n\r\n**Solar cell**\r\nBody"}, {"snippet", "# Title\r\n\r\n**Solar cell**\r\nBody"}}},
      {"heading as last line gives no title", Json{{"id", "9"}, {"text", "Intro\nPatent Title"}},
       Json{{"id", "9"}, {"text", "Intro\nPatent Title"}, {"abstract", "Intro\nPatent Title"},
            {"snippet", "Intro\nPatent Title"}}},
      {"heading followed by a heading, then a later heading with a title",
       Json{{"id", "10"}, {"text", "title\n# Claims\npaper title\n  ** **\n# paper title\nGraphene"}},
       Json{{"id", "10"}, {"title", "Graphene"},
            {"text", "title\n# Claims\npaper title\n  ** **\n# paper title\nGraphene"},
            {"abstract", "title\n# Claims\npaper title\n  ** **\n# paper title\nGraphene"},
            {"snippet", "title\n# Claims\npaper title\n  ** **\n# paper title\nGraphene"}}},
  };
  for (const auto& c : cases) {
    // The arguments are left out here, so the row can depend on nothing but the element itself.
    auto search = normalize_patent_paper_search_like_result(structured({{"results", {c.element}}}));
    if (!c.row) {
      EXPECT_FALSE(search) << c.what;
      continue;
    }
    ASSERT_TRUE(search) << c.what;
    // The case table is const, so the rank goes into a copy. It is 1 because the element stands
    // first in its list, and the comparison covers the whole row, so an unexpected extra key fails
    // too.
    Json expected = *c.row;
    expected["rank"] = 1;
    EXPECT_EQ(search->rows.at(0), expected) << c.what;
  }
}

TEST(PatentPaperSearch, SourceListsRanksAndCounts) {
  // A jurisdiction is enough content beside the patent number, so this short element passes
  // wherever it is placed.
  const Json kept{{"patent_number", "US2"}, {"jurisdiction", "US"}};
  // The same kept row sits second in data.docs and first in results. A rank of 2 therefore shows
  // two things at once: data.docs is read before results, and the rank is the position in the
  // source list, not the position among the rows that survive. The total is given as the text "40"
  // and must come out as a number, apart from the returned count of 1.
  auto from_data_docs = normalize_patent_paper_search_like_result(
      Json{{"data", {{"docs", {Json{{"title", "no id"}}, kept}}}}, {"results", {kept}}, {"total", "40"}});
  ASSERT_TRUE(from_data_docs) << "a built-in result without a payload is read as it is";
  ASSERT_EQ(from_data_docs->rows.size(), 1u);
  EXPECT_EQ(from_data_docs->rows[0]["rank"], 2) << "dropped elements still count";
  EXPECT_EQ(from_data_docs->returned_count, 1u);
  EXPECT_EQ(from_data_docs->matched_total, 40u);

  // These list names are accepted at the top level of the payload when no earlier list is there.
  for (const char* key : {"docs", "rows", "hits"})
    EXPECT_TRUE(normalize_patent_paper_search_like_result(structured({{key, {kept}}}))) << key;
  // A search does not read "items", although the fetch normaliser below accepts rows under that
  // name. An empty list is refused in the same way as an unknown one, so a caller cannot tell the
  // two apart from the return value.
  EXPECT_FALSE(normalize_patent_paper_search_like_result(structured({{"items", {kept}}})));
  EXPECT_FALSE(normalize_patent_paper_search_like_result(structured({{"results", Json::array()}})));
}

// The query is chosen rule by rule, and a rule is tried on the arguments and then on the payload
// before the next rule starts. So a semantic_query in the payload beats keywords in the arguments.
// Within one source, a query key that is present but empty still hides the semantic_query beside
// it, and the search moves on to the payload. The filter marker comes last.
TEST(PatentPaperSearch, QueryRules) {
  // One row that passes the identity and content tests is needed in each case, as without it there
  // would be no search whose query could be read.
  const Json rows{{"results", {{{"patent_number", "US1"}, {"abstract", "A"}}}}};
  struct Case {
    std::string what;
    Json arguments;
    Json payload_extra;
    std::optional<std::string> query;
  };
  // In the keyword case the number and the empty string are skipped before counting: eight usable
  // words remain, a to h, and the first six are joined with single spaces. Counting before
  // skipping would have stopped at "d".
  const std::vector<Case> cases = {
      {"query", Json{{"query", " solar "}}, Json::object(), "solar"},
      {"semantic query when no query key", Json{{"semantic_query", "wind"}}, Json::object(), "wind"},
      {"empty query hides semantic query; payload next", Json{{"query", ""}, {"semantic_query", "hidden"}},
       Json{{"query", "from payload"}}, "from payload"},
      {"first rule beats keywords of an earlier source", Json{{"keywords", "kw"}}, Json{{"semantic_query", "sq"}},
       "sq"},
      {"eight keywords: first six", Json{{"keywords", {"a", " b ", 3, "", "c", "d", "e", "f", "g", "h"}}},
       Json::object(), "a b c d e f"},
      {"keyword string", Json{{"keywords", " graphene "}}, Json::object(), "graphene"},
      {"filters only", Json{{"filters", {{"year", 2020}}}}, Json::object(), "[filters_only]"},
      {"null filters do not count", Json{{"filters", nullptr}}, Json::object(), std::nullopt},
  };
  for (const auto& c : cases) {
    Json payload = rows;
    // The extra keys are merged at the top level beside "results", so the row list stays in place
    // while the payload gains its query text.
    payload.update(c.payload_extra);
    auto search = normalize_patent_paper_search_like_result(c.arguments, structured(payload));
    ASSERT_TRUE(search) << c.what;
    EXPECT_EQ(search->query, c.query) << c.what;
  }
  // With neither arguments nor a query in the payload the search still succeeds. The standard
  // value then carries an empty string under "query", so readers of that value find the key there.
  auto bare = normalize_patent_paper_search_like_result(structured(rows));
  ASSERT_TRUE(bare);
  EXPECT_EQ(build_standard_patent_paper_search_result_value(*bare)["query"], "");
}

// Recognition asks for a results array and an integer under returned_count or matched_total;
// either one is enough, and its sign is not checked, as the -1 case shows. Numeric text such as
// "5" does not count here, unlike the totals read by the normaliser. A filled array also needs a
// row with a telling key such as title or source, where a null value will do; an empty array needs
// no row.
TEST(PatentPaperSearch, StandardValueRecognition) {
  struct Case {
    std::string what;
    Json value;
    bool standard;
  };
  const std::vector<Case> cases = {
      {"integer returned_count", Json{{"results", {{{"title", "T"}}}}, {"returned_count", 5}}, true},
      {"string returned_count", Json{{"results", {{{"title", "T"}}}}, {"returned_count", "5"}}, false},
      {"negative count, integer total", Json{{"results", {{{"source", nullptr}}}}, {"returned_count", -1}, {"matched_total", 3}},
       true},
      {"empty results with a count", Json{{"results", Json::array()}, {"matched_total", 0}}, true},
      {"rows without identifying keys", Json{{"results", {{{"url", "u"}}, 3}}, {"returned_count", 1}}, false},
      {"results not an array", Json{{"results", Json::object()}, {"returned_count", 1}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_standard_patent_paper_search_result(c.value), c.standard) << c.what;

  // The unknown "extra" key shows that a value already in standard form is handed back whole and
  // not rebuilt, since rebuilding from known fields could lose it.
  const Json standard{{"results", {{{"title", "T"}}}}, {"returned_count", 1}, {"extra", true}};
  EXPECT_EQ(resolve_standardized_search_result(Json(), standard), standard) << "kept unchanged";
  // This value has no count, and its row has a url but no content key, so it is neither standard
  // already nor able to be normalised into a standard value.
  EXPECT_FALSE(resolve_standardized_search_result(Json(), Json{{"results", {{{"url", "u"}}}}}));
}

TEST(PatentPaperSearch, MatchesTheGoldenStandardValue) {
  // The payload is JSON serialised into the text of a content block, so it has to be parsed a
  // second time before data.docs can be found. The middle document has no identity and is dropped,
  // which leaves ranks 1 and 3. The last document has its title only inside the text, below a
  // heading and a blank line and wrapped in asterisks.
  const Json result{
      {"content",
       {{{"type", "text"},
         {"text", infra::json_dump(Json{
                      {"data",
                       {{"docs",
                         {{{"patent_number", "CN115000000A"},
                           {"title", "\xE4\xB8\x80\xE7\xA7\x8D\xE5\xA4\xAA\xE9\x98\xB3\xE8\x83\xBD\xE7\x94\xB5\xE6\xB1\xA0"},
                           {"assignees", {"Acme Energy"}},
                           {"ipc", {"H01L31/00", " "}},
                           {"publication_date", "2022-09-13"},
                           {"jurisdiction", "CN"},
                           {"score", 0.87},
                           {"abstract", "A cell with a passivated layer."}},
                          {{"title", "missing identity"}, {"abstract", "dropped"}},
                          {{"paper_id", "arXiv:2401.00001"},
                           {"source", "paper"},
                           {"text", "# Paper Title\n\n*Stable perovskites* \nWe study..."},
                           {"cited_count", 12}}}},
                        {"meta", {{"count", 2}}}}},
                      {"total_hits", "315"}})}}}}};
  // A null query is passed together with keywords, so the golden file also fixes what the query
  // becomes in that mix.
  auto search = normalize_patent_paper_search_like_result(
      Json{{"query", nullptr}, {"keywords", {"solar", "cell", "passivation"}}}, result);
  ASSERT_TRUE(search);
  const auto actual = build_standard_patent_paper_search_result_value(*search);
  // The builder and the recogniser must agree: a value that was built but not recognised would be
  // normalised again when it is next resolved.
  EXPECT_TRUE(looks_like_standard_patent_paper_search_result(actual));
  const auto golden =
      test::source_dir() / "tests/tools/digests/normalisers/golden/patent_paper_search.json";
  // Both sides are compared as parsed JSON, so the layout of the golden file does not matter. On a
  // mismatch the actual value is printed indented, ready to be compared with the file by eye.
  EXPECT_EQ(actual, Json::parse(test::read_text(golden))) << infra::json_dump(actual, 2);
}

TEST(PatentPaperFetch, ItemsKeysAndCounts) {
  // Five rows go in and four come out, as the third has markdown but nothing to identify it. Items
  // 2 and 3 below are therefore the fourth and fifth rows.
  const Json result = structured(
      {{"results",
        {{{"key", " US123 "}, {"key_type", "pn"}, {"markdown", " # Doc\n"}, {"success", true}},
         {{"key", "https://x.example/p"}, {"key_type", "URL"}, {"success", false}, {"message", " timeout "}},
         {{"markdown", "no identity"}},
         {{"source", " Patent "}, {"markdown", "m"}, {"images", {{{"url", "https://img"}}}}, {"compress", true}},
         {{"paper_id", "P1"}, {"url", " https://paper "}, {"success", "yes"}}}},
       {"keys", {"US123", " ", "https://x.example/p"}},
       {"total", "7"},
       {"compress", false}});
  auto fetch = normalize_patent_paper_fetch_like_result(Json(), result);
  ASSERT_TRUE(fetch);
  ASSERT_EQ(fetch->items.size(), 4u);
  // The key type decides which field the key is copied to: "pn" fills patent_number and leaves the
  // url empty, while "URL", matched without regard to case, fills the url and leaves patent_number
  // unset.
  const auto& pn = fetch->items[0];
  EXPECT_EQ(pn.key, "US123");
  EXPECT_EQ(pn.patent_number, "US123");
  EXPECT_EQ(pn.url, "");
  EXPECT_EQ(pn.markdown, " # Doc\n") << "markdown is kept as written";
  EXPECT_TRUE(pn.success);
  const auto& url = fetch->items[1];
  EXPECT_EQ(url.url, "https://x.example/p");
  EXPECT_EQ(url.patent_number, std::nullopt);
  EXPECT_EQ(url.message, "timeout");
  // This row is kept even though it offers no key. Its own compress flag of true wins over the
  // false given for the whole payload, and the source is trimmed with its capital letter kept.
  const auto& by_source = fetch->items[2];
  EXPECT_EQ(by_source.key, "");
  EXPECT_EQ(by_source.source, "Patent");
  EXPECT_EQ(by_source.images.size(), 1u);
  EXPECT_TRUE(by_source.compress);
  EXPECT_EQ(fetch->items[3].key, "https://paper") << "url before paper id";
  // Success must be a real boolean; the text "yes" counts as a failure.
  EXPECT_FALSE(fetch->items[3].success);

  // Neither the arguments nor the payload names a key type here, so it falls back to the items.
  EXPECT_EQ(fetch->key_type, "pn") << "first item's type";
  EXPECT_EQ(fetch->keys, (std::vector<std::string>{"US123", "https://x.example/p"}));
  // The total is taken from the payload's text "7" and need not match the items. The two counts
  // below do: 1 succeeded and 3 failed make the 4 kept items, and the dropped row is in neither.
  EXPECT_EQ(fetch->total, 7u);
  EXPECT_EQ(fetch->success_count, 1u);
  EXPECT_EQ(fetch->failed_count, 3u);

  // Arguments take precedence over the payload. Their key list replaces the payload's list instead
  // of being joined to it, and the number in it is skipped.
  auto with_arguments =
      normalize_patent_paper_fetch_like_result(Json{{"key_type", " url "}, {"keys", {"a", 1}}}, result);
  ASSERT_TRUE(with_arguments);
  EXPECT_EQ(with_arguments->key_type, "url");
  EXPECT_EQ(with_arguments->keys, std::vector<std::string>{"a"});
}

// A result is a fetch if it can be normalised as one, if filled results come with an integer
// count, or if its rows point to saved documents. A count of 0 is enough, but the text "7" is not,
// and empty results fail even with an integer total. The last case guards the border with
// searches: a patent number and a title alone must not be taken for a fetched document.
TEST(PatentPaperFetch, RecognitionOfFetchResults) {
  struct Case {
    std::string what;
    Json result;
    bool fetch;
  };
  const std::vector<Case> cases = {
      {"normalisable", structured({{"items", {{{"patent_number", "US1"}, {"success", true}}}}}), true},
      {"integer total", Json{{"results", {{{"title", "T"}}}}, {"failed_count", 0}}, true},
      {"string total only", Json{{"results", {{{"title", "T"}}}}, {"total", "7"}}, false},
      {"saved document rows", Json{{"results", {{{"session_file_path", "@session/a.md"}}}}}, true},
      {"empty results", Json{{"results", Json::array()}, {"total", 1}}, false},
      {"search rows", Json{{"results", {{{"patent_number", "US1"}, {"title", "T"}}}}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_patent_paper_fetch_result(c.result), c.fetch) << c.what;
}

TEST(ResultRowReaders, ImagesCountsAndPreviewRows) {
  // The empty image_urls array does not end the lookup, so images is read next. In its second
  // entry the number under image_url hides the usable url beside it, and the entry is skipped. The
  // first_image_url is a fallback for rows that gave nothing else, so it is missing even from the
  // unlimited list.
  const Json row{{"image_urls", Json::array()},
                 {"images", {{{"url", " https://i1 "}}, {{"image_url", 5}, {"url", "https://skipped"}}, {{"url", "https://i2"}}}},
                 {"first_image_url", "https://first"},
                 {"image_refs", {" ", "@tool:r/img1", "@tool:r/img2"}}};
  EXPECT_EQ(row_image_urls(row, 1), std::vector<std::string>{"https://i1"});
  EXPECT_EQ(row_image_urls(row, no_row_limit), (std::vector<std::string>{"https://i1", "https://i2"}));
  EXPECT_TRUE(row_image_urls(row, 0).empty());
  EXPECT_EQ(row_image_urls(Json{{"first_image_url", " u "}}, 3), std::vector<std::string>{"u"});
  // The blank entry is skipped before the limit is applied; otherwise a limit of 1 would return
  // nothing.
  EXPECT_EQ(row_image_refs(row, 1), std::vector<std::string>{"@tool:r/img1"});
  EXPECT_EQ(row_image_refs(Json{{"image_refs", {1}}, {"first_image_ref", "@r"}}, 2), std::vector<std::string>{"@r"});

  // Candidates are tried in a fixed order of keys until one reads as a whole, non-negative number.
  // Here "x" and -1 are passed over, "+4" is accepted as 4, and the 9 under count is not reached.
  // A fraction is refused, not rounded.
  EXPECT_EQ(first_u64(Json{{"matched", "x"}, {"matched_count", -1}, {"line_count", "+4"}, {"count", 9}}), 4u);
  EXPECT_EQ(first_u64(Json{{"count", 1.5}}), std::nullopt);

  // The first list found is used alone: hits is not appended to results. Elements need not be
  // objects at this stage, and a payload that is plain text gives an empty list.
  EXPECT_EQ(result_rows_for_preview(Json{{"results", {1}}, {"rows", Json::object()}, {"hits", {2}}}),
            std::vector<Json>{1});
  EXPECT_EQ(result_rows_for_preview(Json{{"data", {{"docs", {3}}}}}), std::vector<Json>{3});
  EXPECT_TRUE(result_rows_for_preview(Json("text")).empty());
}

}  // namespace
}  // namespace ostrel::tools
