/*
 * Reads facts about one search out of a JSON record in which the same fact may sit in several
 * places. The lookups try those places in a fixed order and stop at the first usable one, so the
 * order decides which value wins when places disagree. Nothing is copied or cached for rows and
 * input fields: the pointers and spans handed out view the record, which must outlive them
 * unchanged. The returned count falls back on the row lookup, and the page test builds on the
 * input and total lookups.
 */
#include "context_packs/working_set/search_result_records.hpp"

#include <algorithm>
#include <array>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::context_packs {

namespace {

using infra::Json;

// Order is precedence: a name found in an earlier object hides the same name in a later one.
constexpr std::array<std::string_view, 3> argument_objects{"tool_input", "raw_input", "executed_input"};

bool is_text(const Json* value) { return value && value->is_string() && !infra::is_all_whitespace(value->get_ref<const std::string&>()); }

// Treats an empty array like a missing one, which lets the row lookup move on to its next
// candidate.
const Json* non_empty_array(const Json* value) { return value && value->is_array() && !value->empty() ? value : nullptr; }

// Trimmed, lower-cased: ends with "results.ndjson" or mentions "results_ndjson".
bool names_results_file(const Json* value) {
  // " Results.NDJSON " passes after trimming and lower-casing; "results.ndjson.gz" does not.
  if (!value || !value->is_string()) return false;
  const std::string lower = infra::ascii_lowercase(infra::trim_whitespace(value->get_ref<const std::string&>()));
  return lower.ends_with("results.ndjson") || lower.find("results_ndjson") != std::string::npos;
}

bool any_string_names_results_file(const Json* list) {
  return list && list->is_array() && std::ranges::any_of(*list, [](const Json& entry) { return names_results_file(&entry); });
}

// A plan without a string pointer counts as reading the whole artifact. A pointer such as
// "/rows/0" fails because it selects less than the full row list.
bool reads_whole_rows(const Json& plan) {
  if (!is_text(infra::json_member(plan, "artifact_ref"))) return false;
  const Json* pointer = infra::json_member(plan, "json_pointer");
  if (!pointer || !pointer->is_string()) return true;
  const std::string_view trimmed = infra::trim_whitespace(pointer->get_ref<const std::string&>());
  return infra::is_one_of(trimmed, {"", "/rows", "/docs", "/results", "/data/docs", "/data/rows", "/data/results"});
}

// Matches "search" as a whole word between non-alphanumeric characters: "patent_search" passes,
// "research" and "search2" do not. Only lower case matches, so the caller lowers the name first.
bool has_search_word(std::string_view tool_part) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= tool_part.size(); ++i) {
    // The extra round past the end supplies a separator that closes the last word.
    const char c = i == tool_part.size() ? ' ' : tool_part[i];
    const bool separator = !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    if (!separator) continue;
    if (tool_part.substr(start, i - start) == "search") return true;
    start = i + 1;
  }
  return false;
}

}  // namespace

const Json* search_input_field(const Json& record, std::string_view name) {
  for (std::string_view object : argument_objects) {
    const Json* arguments = infra::json_member(record, object);
    if (arguments && arguments->is_object())
      if (const Json* value = infra::json_member(*arguments, name)) return value;
  }
  return nullptr;
}

// The argument lookup settles on one value before it is converted, so a value that is no whole
// number does not send the search on to the next argument object.
std::optional<std::uint64_t> search_input_unsigned(const Json& record, std::string_view name) {
  if (auto value = infra::whole_number_member(record, name)) return value;
  return infra::whole_number(search_input_field(record, name));
}

std::optional<std::string> search_input_string(const Json& record, std::string_view name) {
  const Json* top = infra::json_member(record, name);
  // A top-level string ends the lookup here, even if nonempty_text yields none for it; only a
  // missing or non-string member falls through to the arguments.
  if (top && top->is_string()) return infra::nonempty_text(top);
  const Json* argument = search_input_field(record, name);
  if (argument && argument->is_string()) return infra::nonempty_text(argument);
  return std::nullopt;
}

SearchResultRows search_result_rows(const Json& record) {
  auto rows_of = [](const Json* array, SearchRowsSource source) {
    return SearchResultRows{.rows = std::span<const Json>(array->get_ref<const Json::array_t&>()), .source = source};
  };
  // Prompt-view rows win over fuller lists: with 5 rows here and 50 in the payload, the caller
  // gets the 5.
  if (const Json* rows = non_empty_array(infra::json_at_path(record, {"prompt_view", "rows"})))
    return rows_of(rows, SearchRowsSource::prompt_view);
  const Json* payload = infra::json_member(record, "raw_payload");
  for (const Json* candidate : {infra::json_member(payload, "results"), infra::json_member(payload, "rows"),
                                infra::json_member(payload, "docs"),
                                infra::json_member(infra::json_member(payload, "data"), "docs")})
    if (const Json* rows = non_empty_array(candidate)) return rows_of(rows, SearchRowsSource::payload);
  // Lists directly on the record come last and are reported as payload rows too.
  for (std::string_view key : {"results", "rows", "docs"})
    if (const Json* rows = non_empty_array(infra::json_member(record, key))) return rows_of(rows, SearchRowsSource::payload);
  return {};
}

std::uint64_t search_returned_count(const Json& record) {
  if (auto count = infra::whole_number_member(record, "returned_count")) return *count;
  if (auto count = infra::whole_number(infra::json_at_path(record, {"result_summary", "returned_count"}))) return *count;
  // Counts only the list that search_result_rows picks, so it can be a prompt view's 5 rows when
  // no count is recorded.
  return search_result_rows(record).rows.size();
}

// All three names are tried on the record before the summary: a top-level total_count of 40 beats
// a summary matched_total of 300.
std::optional<std::uint64_t> search_matched_total(const Json& record) {
  static constexpr std::array<std::string_view, 3> names{"matched_total", "total_available", "total_count"};
  for (std::string_view name : names)
    if (auto total = infra::whole_number_member(record, name)) return total;
  if (const Json* summary = infra::json_member(record, "result_summary"))
    for (std::string_view name : names)
      if (auto total = infra::whole_number_member(*summary, name)) return total;
  return std::nullopt;
}

bool search_record_is_returned_page_sample(const Json& record, std::uint64_t returned_count) {
  if (returned_count == 0) return false;
  if (auto offset = search_input_unsigned(record, "offset"); offset && *offset > 0) return true;
  // A known total settles the question and the limit is ignored: 20 of 200 is a sample, 20 of 20
  // is not.
  if (auto total = search_matched_total(record)) return returned_count < *total;
  const auto limit = search_input_unsigned(record, "limit");
  // Without a total, a full page suggests more rows: 20 returned at limit 20 is a sample, 12 is
  // not. A limit of 0 is ruled out, as any count would reach it.
  return limit && *limit >= 1 && returned_count >= *limit;
}

bool record_looks_like_search(const Json& record) {
  std::string name = infra::trimmed_text_member(record, "tool_name");
  if (name.empty())
    if (const Json* summary = infra::json_member(record, "result_summary")) name = infra::trimmed_text_member(*summary, "tool_name");
  name = infra::ascii_lowercase(name);
  // Only the part after the last "__" is judged, so "search__list" does not pass by its prefix.
  const std::size_t alias = name.rfind("__");
  const std::string tool_part =
      infra::ascii_lowercase(infra::trim_whitespace(alias == std::string::npos ? name : name.substr(alias + 2)));
  if (has_search_word(tool_part)) return true;
  // A record whose tool name says nothing about searching still counts when it carries a non-blank
  // query.
  return is_text(infra::json_member(record, "query")) || is_text(infra::json_at_path(record, {"result_summary", "query"}));
}

// Any one sign is enough, from a read plan over the full rows to a file name in a path list;
// whether the file exists is not checked.
bool search_returned_rows_artifact_available(const Json& record) {
  if (const Json* plan = infra::json_member(record, "exact_read_plan"); plan && reads_whole_rows(*plan)) return true;
  if (is_text(infra::json_at_path(record, {"result_files", "results_ndjson"}))) return true;
  if (is_text(infra::json_at_path(record, {"result_summary", "result_files", "results_ndjson"}))) return true;
  if (const Json* artifacts = infra::json_member(record, "artifacts"); artifacts && artifacts->is_array())
    for (const Json& artifact : *artifacts)
      for (std::string_view key : {"label", "pathOrUrl", "artifactKey"})
        if (names_results_file(infra::json_member(artifact, key))) return true;
  return any_string_names_results_file(infra::json_member(record, "path_handles")) ||
         any_string_names_results_file(infra::json_member(record, "output_paths"));
}

}  // namespace ostrel::context_packs
