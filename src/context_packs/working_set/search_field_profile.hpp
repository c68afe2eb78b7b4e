#pragma once
// How the rows of one search run are distributed over their fields, and
// whether they agree with the filters the search was called with: the run's
// partition (the filter values that set it apart from the request's other
// runs), value counts per short categorical field (jurisdiction, IPC class,
// years, any other), and one warning when a fifth or more of the rows
// contradict a filter or the date bounds. Maps and sets are ordered by key,
// so equal input gives byte-identical output. Pure functions that never fail.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::context_packs {

struct SearchDimensionSummary {
  std::uint64_t denominator = 0;    // rows with a value
  std::uint64_t missing_count = 0;  // rows without
  std::vector<std::pair<std::string, std::uint64_t>> top_counts;  // at most 8, count descending, then value

  bool operator==(const SearchDimensionSummary&) const = default;

  // Each top count is written as the pair [value, count].
  static constexpr infra::RecordForm form{.name = "SearchDimensionSummary"};
  static void describe(auto& f, auto& r) {
    f.required("denominator", r.denominator);
    f.required("missing_count", r.missing_count);
    f.required("top_counts", r.top_counts);
  }
};

struct SearchFieldProfile {
  std::map<std::string, std::vector<std::string>> partition;  // "filters.KEY" → display values
  std::map<std::string, SearchDimensionSummary> dimensions;
  bool filter_result_alignment_warning = false;

  bool operator==(const SearchFieldProfile&) const = default;
};

// "filters.KEY" for each filter key every one of at least two search records
// uses with a value, where at least two records' values differ.
std::set<std::string> search_partition_filter_keys(std::span<const infra::Json* const> search_records);
std::set<std::string> search_partition_filter_keys(const std::vector<infra::Json>& search_records);

SearchFieldProfile build_search_field_profile(const infra::Json& record, std::span<const infra::Json> rows,
                                              const std::set<std::string>& partition_keys);

// The profile's warning alone: a fifth or more of at least three rows
// contradict one of the record's filters, or its date bounds.
bool search_filter_result_alignment_warning(const infra::Json& record, std::span<const infra::Json> rows);

// Dimension name → the row's distinct values, sorted.
std::map<std::string, std::vector<std::string>> row_dimension_values(const infra::Json& row, bool patent_mode);

// Booleans, numbers (as the JSON writer prints them) and trimmed non-empty
// strings, arrays walked in order.
std::vector<std::string> collect_display_values(const infra::Json& value);
// Display values, and objects walked member by member in key order.
std::vector<std::string> collect_string_values(const infra::Json& value);
// The first four characters of each number's text or string's digits.
std::set<std::string> collect_date_year_values(const infra::Json& value);
// An integer as it is; a string's first eight digits; nothing else.
std::optional<std::int64_t> date_number_from_value(const infra::Json& value);
// "G06F" of "g06f 17/30": letter, digit, digit, letter, upper-cased.
std::optional<std::string> ipc_prefix(std::string_view text);
// ASCII letters, digits and underscores only, lower-cased.
std::string normalize_key(std::string_view key);
// Identifiers, links, titles and long texts are never dimensions.
bool field_is_excluded_dimension(std::string_view key);
// The record's `filters` object, else the one inside its call arguments.
const infra::Json* record_search_filters(const infra::Json& record);
// Trimmed, nine traditional Chinese characters simplified, fully lower-cased;
// none when empty.
std::optional<std::string> search_comparison_form(std::string_view text);

}  // namespace ostrel::context_packs
