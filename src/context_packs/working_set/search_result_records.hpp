#pragma once
// Small readers over one tool-result record of the current request (the
// envelope or receipt the model was given): whether it is a search, where its
// rows are, how many it returned and matched, whether the rows are one page of
// a larger result and whether they can be re-read from a stored file. They
// never fail and never change the record: a missing or mistyped member counts
// as absent. "Unsigned" means a non-negative JSON integer (12.0 and "12" are
// not); "text" a string that is not blank.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::context_packs {

enum class SearchRowsSource { prompt_view, payload, none };

struct SearchResultRows {
  std::span<const infra::Json> rows;  // borrowed from the record
  SearchRowsSource source = SearchRowsSource::none;
};

// The argument of that name in `tool_input`, else `raw_input`, else
// `executed_input`: the first object holding the name decides, whatever the
// value's type.
const infra::Json* search_input_field(const infra::Json& record, std::string_view name);

// The top-level member of that name when unsigned, else the argument of that
// name when unsigned.
std::optional<std::uint64_t> search_input_unsigned(const infra::Json& record, std::string_view name);

// The top-level string of that name, else the argument string, trimmed; none
// when the chosen string is blank or neither is a string.
std::optional<std::string> search_input_string(const infra::Json& record, std::string_view name);

// The first non-empty array of: the prompt view's rows (what the model saw),
// the raw payload's results, rows, docs or data.docs, the top-level results,
// rows or docs.
SearchResultRows search_result_rows(const infra::Json& record);

// `returned_count`, else the summary's, else the number of rows found.
std::uint64_t search_returned_count(const infra::Json& record);

// The first unsigned of matched_total, total_available, total_count, at the
// top level and then inside `result_summary`.
std::optional<std::uint64_t> search_matched_total(const infra::Json& record);

// Whether the returned rows are one page of a larger result: an offset past
// 0, fewer rows than the matched total, or (without a total) a full page.
bool search_record_is_returned_page_sample(const infra::Json& record, std::uint64_t returned_count);

// The word "search" in the tool part of the name (after the last "__"), else
// a text query.
bool record_looks_like_search(const infra::Json& record);

// Whether the complete returned rows can be re-read: an exact read plan for
// whole rows, a results file, or an artifact, handle or output path that
// names one.
bool search_returned_rows_artifact_available(const infra::Json& record);

}  // namespace ostrel::context_packs
