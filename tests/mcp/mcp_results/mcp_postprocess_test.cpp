// The argument readers and value shaping of document search and fetch results.
#include <gtest/gtest.h>

#include "mcp/mcp_results/document_fetch_request.hpp"
#include "mcp/mcp_results/document_search_value.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

// Outer spaces and case are forgiven, but the rest must match exactly: "p n" with an inner space
// and the plural urls both give no type.
TEST(DocumentFetchKeyType, OnlyPnAndUrlInAnyCaseAreKept) {
  EXPECT_EQ(normalize_document_fetch_key_type(" PN "), "pn");
  EXPECT_EQ(normalize_document_fetch_key_type("Url"), "url");
  for (auto text : {"", "  ", "doi", "p n", "urls"}) EXPECT_EQ(normalize_document_fetch_key_type(text), std::nullopt) << text;
}

TEST(DocumentFetchRequest, KeysAndTheirTypeAreFoundInOrder) {
  // The default is in capitals, so the row that falls back to it also shows that a schema default
  // is normalized to pn.
  const Json default_pn{{"properties", {{"key_type", {{"default", "PN"}}}}}};
  using Rows = std::vector<std::optional<std::string>>;
  struct Case {
    std::string what;
    Json arguments;
    Rows rows;
    Json schema;
    std::string key_type;
    std::vector<std::string> keys;
  };
  // For keys, a usable key_type comes first, then the type the rows agree on, then the schema
  // default. In the second case doi is dropped, and the rows url, URL, none and x leave only url.
  // In the third, pn and url disagree, so the default decides. The other arrays imply their type:
  // urls gives url, the two number arrays give pn. From {"US1", 4, " ", "US1"} the number and the
  // blank are dropped, while the duplicate stays.
  const std::vector<Case> cases = {
      {"explicit type in capitals", Json{{"keys", {"US1"}}, {"key_type", "PN"}}, {}, Json::object(), "pn", {"US1"}},
      {"unknown type, rows agree on url", Json{{"keys", {"https://a"}}, {"key_type", "doi"}}, Rows{"url", "URL", std::nullopt, "x"},
       Json::object(), "url", {"https://a"}},
      {"rows disagree, schema default", Json{{"keys", {"US1"}}}, Rows{"pn", "url"}, default_pn, "pn", {"US1"}},
      {"empty keys skipped for urls", Json{{"keys", Json::array()}, {"urls", {" https://a "}}}, {}, Json::object(), "url",
       {"https://a"}},
      {"patent numbers", Json{{"patent_numbers", {"US1", 4, " ", "US1"}}}, {}, Json::object(), "pn", {"US1", "US1"}},
      {"publication numbers", Json{{"publication_numbers", {"EP2"}}}, {}, Json::object(), "pn", {"EP2"}},
  };
  for (const auto& c : cases) {
    auto request = prepare_document_fetch_request(c.arguments, c.rows, c.schema);
    // This stops the test before the result is dereferenced, and prints the error text the call
    // returned.
    ASSERT_TRUE(request) << c.what << ": " << request.error();
    EXPECT_EQ(request->key_type, c.key_type) << c.what;
    EXPECT_EQ(request->keys, c.keys) << c.what;
  }
  // Only a JSON true switches images on; the string "true" in the next check leaves them off.
  EXPECT_TRUE(prepare_document_fetch_request(Json{{"urls", {"a"}}, {"include_images", true}}, {}, {})->include_images);
  EXPECT_FALSE(prepare_document_fetch_request(Json{{"urls", {"a"}}, {"include_images", "true"}}, {}, {})->include_images);
}

TEST(DocumentFetchRequest, UnusableArgumentsFailWithTheirVariant) {
  struct Case {
    Json arguments;
    std::vector<std::optional<std::string>> rows;
    std::string reason_start;
  };
  // A key array holding only blanks fails with the same reason as no array at all. In the last
  // case the keys are usable, but the rows disagree and the schema has no default, so no type can
  // be settled.
  const std::vector<Case> cases = {
      {Json::array({"US1"}), {}, "fetch input must be a JSON object"},
      {Json{{"patent_numbers", {" "}}}, {}, "fetch input must contain a non-empty supported key array"},
      {Json::object(), {}, "fetch input must contain a non-empty supported key array"},
      {Json{{"keys", {"US1"}}}, {"pn", "url"}, "fetch input with 'keys' must contain key_type='pn'"},
  };
  for (const auto& c : cases) {
    auto request = prepare_document_fetch_request(c.arguments, c.rows, Json::object());
    ASSERT_FALSE(request) << c.arguments;
    // The error string is itself a JSON object, so it is parsed before its fields are checked.
    const Json error = Json::parse(request.error());
    EXPECT_EQ(error["error"], "DOCUMENT_FETCH_ARGUMENT_ERROR");
    EXPECT_EQ(error["error_code"], "DOCUMENT_FETCH_ARGUMENT_ERROR");
    EXPECT_EQ(error["retryable"], false);
    // The count pins the shape of the error: adding or dropping a field fails here even if the
    // fields checked by name are right.
    EXPECT_EQ(error.size(), 5u);
    EXPECT_TRUE(error["reason"].get<std::string>().starts_with(c.reason_start)) << error["reason"];
  }
}

// The first with_core rows also receive the fields of core; the others keep the bare row.
std::vector<Json> patent_rows(std::size_t total, std::size_t with_core, Json core = Json{{"title", "t"}}) {
  std::vector<Json> rows;
  for (std::size_t i = 0; i < total; ++i) {
    // The bare row must not count as having core fields, although ipc is filled: patent_number is
    // empty and title is null. The padded, capitalized source must still be read as a patent.
    Json row{{"source", " Patent "}, {"ipc", "G06F"}, {"patent_number", ""}, {"title", nullptr}};
    // The update overwrites equal keys, so the default core replaces the null title with "t".
    if (i < with_core) row.update(core);
    rows.push_back(row);
  }
  return rows;
}

TEST(DocumentSearchValue, SparsePatentMetadataIsWarnedAboutFromEightRowsOn) {
  // One row in ten has a title, hence 1/10 in the text. Two in ten are enough to silence the
  // warning, and seven rows are too few for one even with no core field at all.
  EXPECT_EQ(sparse_patent_metadata_warning(patent_rows(10, 1)),
            "Search returned sparse patent metadata: 1/10 rows include core fields "
            "(patent_number/title/ipc/assignees/date/status). Consider refining assignees/date filters or fetching "
            "selected rows for enrichment.");
  EXPECT_EQ(sparse_patent_metadata_warning(patent_rows(10, 2)), std::nullopt);
  EXPECT_EQ(sparse_patent_metadata_warning(patent_rows(7, 0)), std::nullopt);
  EXPECT_TRUE(sparse_patent_metadata_warning(patent_rows(10, 1, Json{{"assignees", Json::array()}})));
  // Two rows in ten count through granted_date alone, so a date may be a number and not only text.
  EXPECT_FALSE(sparse_patent_metadata_warning(patent_rows(10, 2, Json{{"granted_date", 2020}})));
  auto mixed = patent_rows(8, 1);
  for (int i = 0; i < 5; ++i) mixed.push_back(Json{{"source", "paper"}});
  EXPECT_TRUE(sparse_patent_metadata_warning(mixed)) << "paper rows take no part";
}

TEST(DocumentSearchValue, QuerySourcesAndTopKComeFromTheArgumentsAndSchema) {
  EXPECT_EQ(document_search_query(Json{{"query", " solar "}}), "solar");
  EXPECT_EQ(document_search_query(Json{{"semantic_query", "cells"}}), "cells");
  // A blank query ends the search for one, so semantic_query is not tried. A query that is not a
  // string is passed over, and the next check takes the keywords: " a ", "", 2 and "b" are
  // trimmed, filtered and joined to "a b".
  EXPECT_EQ(document_search_query(Json{{"query", " "}, {"semantic_query", "cells"}}), std::nullopt);
  EXPECT_EQ(document_search_query(Json{{"query", 1}, {"keywords", {" a ", "", 2, "b"}}}), "a b");
  EXPECT_EQ(document_search_query(Json::array()), std::nullopt);
  // When no usable source is left, the search covers all sources instead of none.
  EXPECT_EQ(document_search_sources(Json{{"sources", {" ", 3}}}), std::vector<std::string>{"all"});
  EXPECT_EQ(document_search_sources(Json{{"sources", {" patent"}}}), std::vector<std::string>{"patent"});
  const auto schema = [](Json maximum) { return Json{{"properties", {{"topk", {{"maximum", maximum}}}}}}; };
  EXPECT_EQ(document_search_topk_limit(schema(20)), 20u);
  // A limit must be a whole number that is not negative. Anything else, like a schema without
  // topk, means no known limit.
  EXPECT_EQ(document_search_topk_limit(schema(-1)), std::nullopt);
  EXPECT_EQ(document_search_topk_limit(schema(2.5)), std::nullopt);
  EXPECT_EQ(document_search_topk_limit(Json::object()), std::nullopt);
}

// An older fingerprint is replaced, while a plain string result passes through unchanged because
// it has no fields to stamp.
TEST(DocumentSearchValue, OnlyObjectResultsAreStamped) {
  Json object{{"schema_fingerprint", "old"}};
  annotate_mcp_result_metadata(object, "abc");
  EXPECT_EQ(object, (Json{{"schema_fingerprint", "abc"}}));
  Json text("x");
  annotate_mcp_result_metadata(text, "abc");
  EXPECT_EQ(text, Json("x"));
}

}  // namespace
}  // namespace ostrel::mcp
