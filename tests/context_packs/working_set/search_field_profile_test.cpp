// The field profile of a search run: partition keys across the request's
// runs, dimension summaries over the rows, and the warning when the rows
// contradict the run's own filters or date bounds.
#include "context_packs/working_set/search_field_profile.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json_literal.hpp"

namespace ostrel::context_packs {
namespace {

using infra::Json;
using test::j;
using Values = std::vector<std::string>;

// Puts the filters directly on the record; cases that need them inside the call arguments write
// the record out.
Json search_with_filters(Json filters) { return Json{{"tool_name", "patent_search"}, {"filters", std::move(filters)}}; }

// A key partitions when every record has a value for it and the values, in comparison form, are
// not the same everywhere.
TEST(SearchFieldProfile, PartitionKeys) {
  struct Case {
    const char* what;
    std::vector<Json> records;
    std::set<std::string> keys;
  };
  // In the three-record case `jurisdiction` is missing from the last record and `year` from the
  // second, so neither counts, although the years differ. A blank `lang` has the same effect as a
  // missing one. In the last case "a" and the list of "a" and "b" overlap but are not equal, which
  // is enough.
  const std::vector<Case> cases = {
      {"one record never partitions", {search_with_filters({{"jurisdiction", "US"}})}, {}},
      {"US and \"us \" compare equal",
       {search_with_filters({{"jurisdiction", "US"}}), search_with_filters({{"jurisdiction", "us "}})}, {}},
      {"US and CN partition",
       {search_with_filters({{"jurisdiction", "US"}}), search_with_filters({{"jurisdiction", {"CN"}}})},
       {"filters.jurisdiction"}},
      {"a key in only some records never partitions",
       {search_with_filters({{"jurisdiction", "US"}, {"year", 2020}}), search_with_filters({{"jurisdiction", "US"}}),
        search_with_filters({{"year", 2021}})},
       {}},
      {"a blank value is no value",
       {search_with_filters({{"lang", "en"}}), search_with_filters({{"lang", " "}})}, {}},
      {"traditional and simplified forms compare equal",
       {search_with_filters({{"field", "電車"}}), search_with_filters({{"field", "电车"}})}, {}},
      {"filters of the call arguments count, compared fully lower-cased",
       {search_with_filters({{"field", "électrique"}}), Json{{"tool_input", {{"filters", {{"field", "ÉLECTRIQUE"}}}}}}}, {}},
      {"several records, one differing",
       {search_with_filters({{"field", "a"}}), search_with_filters({{"field", "a"}}),
        Json{{"raw_input", {{"filters", {{"field", {"a", "b"}}}}}}}},
       {"filters.field"}},
  };
  for (const Case& c : cases) EXPECT_EQ(search_partition_filter_keys(c.records), c.keys) << c.what;

  // Values are trimmed and repeats dropped in order of first appearance, so US stays before EP.
  // `year` is left out because it isn't among the keys passed in, and the key the record lacks
  // gives no empty entry.
  const Json record = search_with_filters({{"jurisdiction", {"US", " US ", "EP", "US"}}, {"year", 2020}});
  const SearchFieldProfile profile = build_search_field_profile(record, {}, {"filters.jurisdiction", "filters.missing"});
  EXPECT_EQ(profile.partition, (std::map<std::string, Values>{{"filters.jurisdiction", {"US", "EP"}}}));
}

// The form is for comparing, not for display: it trims, turns traditional characters into
// simplified ones and lower-cases by Unicode rules.
TEST(SearchFieldProfile, ComparisonForm) {
  EXPECT_EQ(search_comparison_form("  國專機為腦華術車電  "), "国专机为脑华术车电");
  // Sigma at the end of a word takes its final form, and ß stays as it is, since this is
  // lower-casing and not case folding.
  EXPECT_EQ(search_comparison_form("ÄÖÜ ΣΑΣ Straße"), "äöü σας straße");
  // One code point becomes two, so code working with this form must not assume that it keeps the
  // length.
  EXPECT_EQ(search_comparison_form("\u0130stanbul"), "i\u0307stanbul") << "full case mapping";
  EXPECT_EQ(search_comparison_form("   "), std::nullopt);
}

TEST(SearchFieldProfile, RowDimensions) {
  // Mixes fields that are kept, merged and dropped. Title, patent number, null and the
  // 81-character text appear in neither result below.
  const Json row = j(R"({"ipc": ["G06F 17/30", "h04l 9/00", "G06F 1/00", "bad"], "publication_date": "2021-03-04",
                        "country": "US", "authority": ["EP", "US"], "title": "A title", "patent_number": "US1",
                        "status": true, "score": 2.5, "note": null, "long": ")" + std::string(81, 'x') + R"("})");
  // Patent mode shortens the codes: the two G06F codes become one prefix, "h04l" is upper-cased
  // and "bad" is dropped. The date is cut to its year. `country` and `authority` merge into one
  // sorted jurisdiction list without repeats.
  EXPECT_EQ(row_dimension_values(row, true),
            (std::map<std::string, Values>{{"ipc_prefix", {"G06F", "H04L"}},
                                           {"jurisdiction", {"EP", "US"}},
                                           {"publication_year", {"2021"}},
                                           {"score", {"2.5"}},
                                           {"status", {"true"}}}));
  // Outside patent mode codes and dates stay whole, under their own names, and "bad" survives. The
  // jurisdiction fields merge all the same.
  EXPECT_EQ(row_dimension_values(row, false),
            (std::map<std::string, Values>{{"ipc", {"G06F 1/00", "G06F 17/30", "bad", "h04l 9/00"}},
                                           {"jurisdiction", {"EP", "US"}},
                                           {"publication_date", {"2021-03-04"}},
                                           {"score", {"2.5"}},
                                           {"status", {"true"}}}));
  EXPECT_TRUE(row_dimension_values(Json("text"), true).empty());
}

// Rows of a patent-mode record (the ipc member decides) from a list of members.
std::vector<Json> rows_of(const std::vector<Json>& members) {
  std::vector<Json> rows;
  for (const Json& m : members) {
    Json row = m;
    // An empty `{}` member is a null value, which becomes an object on this assignment; it then
    // counts as a row that lacks the field under test.
    row["ipc"] = "G06F 1/00";
    rows.push_back(std::move(row));
  }
  return rows;
}

TEST(SearchFieldProfile, DimensionSummariesKeepCategoricalFields) {
  std::vector<Json> rows;
  for (int i = 0; i < 10; ++i) {
    Json row = {{"status", "granted"}, {"code", "C" + std::to_string(i)}, {"ipc", Json::array()}};
    // Gives every row the same ten valid prefixes, A00B to J09B, two more than a summary shows.
    for (int k = 0; k < 10; ++k) row["ipc"].push_back(std::string(1, static_cast<char>('A' + k)) + "0" + std::to_string(k) + "B");
    if (i < 4) row["rare"] = "x";
    rows.push_back(std::move(row));
  }
  const SearchFieldProfile profile = build_search_field_profile(Json::object(), rows, {});
  ASSERT_TRUE(profile.dimensions.contains("status"));
  EXPECT_EQ(profile.dimensions.at("status"), (SearchDimensionSummary{10, 0, {{"granted", 10}}}));
  EXPECT_FALSE(profile.dimensions.contains("code")) << "one different value per row is an identifier";
  EXPECT_FALSE(profile.dimensions.contains("rare")) << "4 × 2 < 10";
  const SearchDimensionSummary& ipc = profile.dimensions.at("ipc_prefix");
  // The denominator counts rows with a value, not values: ten rows hold a hundred codes and it is
  // still 10. All the prefixes tie at 10, so A00B leads by name.
  EXPECT_EQ(ipc.denominator, 10u);
  EXPECT_EQ(ipc.top_counts.size(), 8u) << "ten prefixes, eight shown";
  EXPECT_EQ(ipc.top_counts.front(), (std::pair<std::string, std::uint64_t>{"A00B", 10}));
  EXPECT_EQ(infra::json_dump(infra::write_json(profile.dimensions.at("status"))),
            R"({"denominator":10,"missing_count":0,"top_counts":[["granted",10]]})");

  struct Case {
    const char* what;
    std::vector<Json> rows;
    bool kept;
  };
  // A field must be present in at least half the rows: 2 × 2 < 5 drops it, 3 × 2 ≥ 5 keeps it. A
  // different value in every row marks an identifier among six rows but not yet among three. Nine
  // distinct values are too many for an ordinary field, though the ten prefixes above were kept.
  const std::vector<Case> cases = {
      {"2 of 5 rows", rows_of({{{"f", "a"}}, {{"f", "a"}}, {}, {}, {}}), false},
      {"3 of 5 rows", rows_of({{{"f", "a"}}, {{"f", "a"}}, {{"f", "b"}}, {}, {}}), true},
      {"6 rows, 6 values", rows_of({{{"f", "a"}}, {{"f", "b"}}, {{"f", "c"}}, {{"f", "d"}}, {{"f", "e"}}, {{"f", "g"}}}), false},
      {"3 rows, 3 values", rows_of({{{"f", "a"}}, {{"f", "b"}}, {{"f", "c"}}}), true},
      {"9 distinct values", rows_of({{{"f", {"1", "2", "3", "4", "5"}}}, {{"f", {"6", "7", "8", "9"}}}}), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(build_search_field_profile(Json::object(), c.rows, {}).dimensions.contains("f"), c.kept) << c.what;

  // Ties by value; missing rows counted.
  const auto ties = build_search_field_profile(Json::object(), rows_of({{{"f", "b"}}, {{"f", "a"}}, {{"f", {"b", "a"}}}, {}}), {});
  // "a" and "b" each occur in two of the three rows that have the field; the fourth row is the
  // missing one.
  EXPECT_EQ(ties.dimensions.at("f"), (SearchDimensionSummary{3, 1, {{"a", 2}, {"b", 2}}}));
}

std::vector<Json> assignee_rows(int other) {
  std::vector<Json> rows;
  // The first `other` rows contradict an "Acme" filter. The rest alternate between "ACME Corp" and
  // "acme", and both have to match it, so neither case nor a longer company name counts as a
  // contradiction.
  for (int i = 0; i < 10; ++i)
    rows.push_back({{"assignees", {i < other ? "Other Holdings" : (i % 2 ? "ACME Corp" : "acme")}}});
  return rows;
}

std::vector<Json> dated_rows(std::string date, int count) {
  std::vector<Json> rows;
  for (int i = 0; i < count; ++i) rows.push_back({{"publication_date", date}, {"patent_number", "US" + std::to_string(i)}});
  return rows;
}

TEST(SearchFieldProfile, FilterAndDateAlignmentWarning) {
  const Json patent = {{"tool_name", "patent_search"}};
  struct Case {
    const char* what;
    Json filters;
    std::vector<Json> rows;
    bool warning;
  };
  // A few strays are tolerated: 1 of 10 is quiet, 2 of 10 warns. Rows without the field don't
  // enter the share, and the single `owners` row left in the third case is too few to warn.
  // Jurisdiction reads three differently named fields, two of which contradict EP. Dates compare
  // as numbers, 20190506 against 20200101, whether the bound is dashed, plain digits or a number.
  const std::vector<Case> cases = {
      {"2 of 10 rows name another assignee", {{"assignee", "Acme"}}, assignee_rows(2), true},
      {"1 of 10 rows", {{"assignee", "Acme"}}, assignee_rows(1), false},
      {"rows without the field are not counted", {{"owner", "Acme"}}, {{{"x", 1}}, {{"x", 2}}, {{"owners", "Beta"}}}, false},
      {"a jurisdiction filter reads the country fields",
       {{"jurisdiction", "EP"}},
       {{{"country", "US"}}, {{"authority", "US"}}, {{"publication_country", "EP"}}},
       true},
      {"a date_from of 2020 against 2019 rows", {{"date_from", "2020-01-01"}}, dated_rows("2019-05-06", 5), true},
      {"rows within the bounds", {{"date_from", "2019-01-01"}, {"date_to", "20191231"}}, dated_rows("2019-05-06", 5), false},
      {"no bounds: no date check", {{"date_type", "publication"}}, dated_rows("1999-01-01", 5), false},
      {"a priority type looks only at priority dates", {{"date_type", " Priority "}, {"date_from", 20200101}},
       dated_rows("2019-05-06", 5), true},  // publication_date still counts: it contains "date"
      {"fewer than 3 dated rows", {{"date_from", "2020-01-01"}}, dated_rows("2019-05-06", 2), false},
  };
  for (const Case& c : cases) {
    Json record = patent;
    record["filters"] = c.filters;
    EXPECT_EQ(build_search_field_profile(record, c.rows, {}).filter_result_alignment_warning, c.warning) << c.what;
  }

  // Outside patent mode the assignee filter reads only its own key.
  Json web = {{"tool_name", "web_search"}, {"filters", {{"assignee", "Acme"}}}};
  // The same three contradicting values are tried under both names: `assignees` is passed over,
  // while `assignee` raises the warning.
  std::vector<Json> rows = {{{"assignees", "Beta"}}, {{"assignees", "Beta"}}, {{"assignees", "Beta"}}};
  EXPECT_FALSE(build_search_field_profile(web, rows, {}).filter_result_alignment_warning);
  for (Json& row : rows) row = {{"assignee", "Beta"}};
  EXPECT_TRUE(build_search_field_profile(web, rows, {}).filter_result_alignment_warning);
}

TEST(SearchFieldProfile, ValueReaders) {
  // Nested lists are flattened and text is trimmed; blanks, nulls and objects are dropped.
  EXPECT_EQ(collect_display_values(j(R"([true, 3, 2.5, " a ", "", null, {"x": "y"}, [false]])")),
            (Values{"true", "3", "2.5", "a", "false"}));
  // This reader does go into objects, and in key order: "y" under `a` comes out before the values
  // under `b`, although it is written last.
  EXPECT_EQ(collect_string_values(j(R"({"b": ["x", {"c": 1}], "a": " y "})")), (Values{"y", "x", "1"}));
  // A year is found inside longer text, as in "x2018y", and in the whole part of 2020.5; "20" is
  // too short.
  EXPECT_EQ(collect_date_year_values(j(R"(["2021-03-04", 1999, "20", "x2018y", 2020.5])")),
            (std::set<std::string>{"1999", "2018", "2020", "2021"}));

  struct DateCase {
    const char* value;
    std::optional<std::int64_t> number;
  };
  // Text gives its digits, at most the eight of a date, so the time after 20210304 is ignored and
  // "Q3" gives 3. Fractions, text without digits and numbers beyond the signed 64-bit range give
  // nothing.
  const std::vector<DateCase> dates = {
      {"20200101", 20200101},  {"-5", -5},         {"2.5", std::nullopt}, {R"("2021-03-04T10:00")", 20210304},
      {R"("2020")", 2020},     {R"("Q3")", 3},     {R"("none")", std::nullopt}, {"18446744073709551615", std::nullopt},
      {"null", std::nullopt},
  };
  for (const DateCase& c : dates) EXPECT_EQ(date_number_from_value(j(c.value)), c.number) << c.value;

  // A prefix is letter, two digits, letter, after trimming and upper-casing. "G6F" fails for want
  // of a second digit.
  EXPECT_EQ(ipc_prefix(" g06f 17/30"), "G06F");
  EXPECT_EQ(ipc_prefix("H04L"), "H04L");
  EXPECT_EQ(ipc_prefix("G6F"), std::nullopt);
  EXPECT_EQ(ipc_prefix("1234"), std::nullopt);
  // Spaces are removed but underscores stay, so "Publication Date" and "publication_date"
  // normalize to different keys.
  EXPECT_EQ(normalize_key("Publication Date"), "publicationdate");
  EXPECT_EQ(normalize_key("ipc_codes"), "ipc_codes");
  EXPECT_TRUE(field_is_excluded_dimension("Patent-Number"));
  EXPECT_TRUE(field_is_excluded_dimension("sourceURL"));
  EXPECT_FALSE(field_is_excluded_dimension("status"));

  EXPECT_EQ(record_search_filters(j(R"({"filters": {"a": 1}})"))->dump(), R"({"a":1})");
  // A `filters` member that isn't an object is passed over and the call arguments are searched
  // next; if they hold no object either, the result is null.
  EXPECT_EQ(record_search_filters(j(R"({"filters": [1], "raw_input": {"filters": {"b": 2}}})"))->dump(), R"({"b":2})");
  EXPECT_EQ(record_search_filters(j(R"({"tool_input": {"filters": "x"}})")), nullptr);
}

}  // namespace
}  // namespace ostrel::context_packs
