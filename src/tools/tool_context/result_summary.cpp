/*
 * Builds the summary in layers on one JSON object: an earlier summary as the base, then counts,
 * tool family fields, search guidance, the query, lineage and provenance. Most counts are found by
 * walking fixed lists of key paths, where the first value that parses as a count wins, so the
 * order of a list decides between competing members. The generic counts come from the primary
 * payload, while the family, lineage and provenance steps receive the whole result. Provenance
 * reads what the lineage step wrote, so those two must keep their order.
 */
#include "tools/tool_context/result_summary.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "llm/token_estimate.hpp"
#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "tools/digests/normalisers/lineage_summary.hpp"
#include "tools/tool_context/result_provenance.hpp"
#include "tools/tool_context/search_guidance.hpp"
#include "tools/tool_context/summary_additions_by_tool.hpp"
#include "infra/saturating.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;
using Path = std::vector<std::string_view>;

// Adds one path for each key, so container {"data"} with key "count" gives {"data", "count"}.
// Paths hold views and not copies; the keys passed here are string literals, which outlive the
// static lists built from them.
void add_paths(std::vector<Path>& paths, const Path& container, std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    Path path = container;
    path.push_back(key);
    paths.push_back(std::move(path));
  }
}

// All keys of one container before the next container.
std::vector<Path> returned_count_paths() {
  // A top-level match beats a nested one: {"count": 3, "data": {"returned_count": 5}} gives 3.
  std::vector<Path> paths;
  add_paths(paths, {}, {"returned_count", "returned", "returned_items", "count", "total_found"});
  add_paths(paths, {"data"}, {"returned_count", "returned", "returned_items", "count", "total_found"});
  for (std::string_view meta : {"page_meta", "meta", "pagination"}) add_paths(paths, {meta}, {"returned_count", "returned", "count"});
  for (std::string_view meta : {"page_meta", "meta", "pagination"}) add_paths(paths, {"data", meta}, {"returned_count", "count"});
  return paths;
}

std::vector<Path> total_count_paths() {
  // Containers rank before names, and within a container "matched_total" and "matched_count" come
  // first: {"total": 40, "matched_total": 12} gives 12, but a top-level "total" beats a
  // "matched_total" inside "data".
  const std::vector<Path> containers{{},         {"data"},         {"page_meta"},         {"meta"},
                                     {"pagination"}, {"data", "page_meta"}, {"data", "meta"}, {"data", "pagination"}};
  std::vector<Path> paths;
  for (const auto& container : containers)
    add_paths(paths, container,
              {"matched_total", "matched_count", "total_available", "total_results", "total_hits", "total_found",
               "total_items", "total_count", "total"});
  return paths;
}

// The first path, in order, that leads to a count; a value that is not a count
// does not end the search.
std::optional<std::uint64_t> first_count_at(const Json& payload, const std::vector<Path>& paths) {
  for (const auto& path : paths)
    if (const auto* value = infra::json_at_path(payload, std::span<const std::string_view>(path)))
      if (auto count = infra::parse_u64_like(*value)) return count;
  return std::nullopt;
}

// The total paths of one kind of total: what is available ("total",
// "total_count", ...) or what matched ("matched_total", "total_hits", ...).
// A matched count is passed on as the matched total, never as the total.
constexpr std::array<std::string_view, 4> available_total_names{"total_available", "total_items", "total_count",
                                                                "total"};

// Splits the total paths by their last key and keeps their order. A name missing from
// available_total_names counts as matched, so a new name for an available total has to be added
// there as well. The paths can be moved out because the list is a temporary that lives for the
// loop.
std::vector<Path> total_paths_named(bool available) {
  std::vector<Path> paths;
  for (Path& path : total_count_paths())
    if ((std::ranges::find(available_total_names, path.back()) != available_total_names.end()) == available)
      paths.push_back(std::move(path));
  return paths;
}

// Built on first use and kept for the life of the program, so the returned reference stays valid.
const std::vector<Path>& known_returned_count_paths() {
  static const auto paths = returned_count_paths();
  return paths;
}

const std::vector<Path>& known_total_count_paths() {
  static const auto paths = total_count_paths();
  return paths;
}

// Presence decides and not the value: a "failed_count" of 0 is returned and "failed" is not read.
std::optional<std::uint64_t> failure_count(const Json& payload) {
  if (auto failed = infra::count_member(payload, "failed_count")) return failed;
  return infra::count_member(payload, "failed");
}

// An absent count writes nothing, so a key already in the summary keeps its value.
void set_count(Json& summary, std::string_view key, std::optional<std::uint64_t> count) {
  if (count) summary[std::string(key)] = *count;
}

void set_generic_counts(Json& summary, const Json& payload) {
  // Three sources in falling order: a known path, the length of a payload that is itself an array,
  // then "success_count". A bare array of 4 elements thus gives 4.
  auto returned = returned_count_at_known_paths(payload);
  if (!returned && payload.is_array()) returned = payload.size();
  if (!returned) returned = infra::count_member(payload, "success_count");
  set_count(summary, "returned_count", returned);

  static const std::vector<Path> available_totals = total_paths_named(true);
  static const std::vector<Path> matched_totals = total_paths_named(false);
  // The two kinds of total are looked up apart, so {"total": 40, "matched_total": 12} yields a
  // matched total of 12 and a total count of 40.
  set_count(summary, "matched_total", first_count_at(payload, matched_totals));
  if (auto total = first_count_at(payload, available_totals)) {
    summary["total_count"] = *total;
  } else {
    // Without an available total the successes and failures stand in for it: 3 and 2 give 5. The
    // addition saturates and cannot wrap, and a sum of 0 writes nothing, so missing counts do not
    // pass for a total of zero.
    const auto sum = infra::saturating_add(infra::count_member(payload, "success_count").value_or(0),
                                         failure_count(payload).value_or(0));
    if (sum != 0) summary["total_count"] = sum;
  }

  set_count(summary, "success_count", infra::count_member(payload, "success_count"));
  set_count(summary, "failed_count", failure_count(payload));

  const Json* data = infra::json_member(payload, "data");
  const Json* meta = infra::json_member(payload, "meta");
  // Copies these counts under their own names, from the payload, then "data", then "meta" where
  // allowed. It runs after the path search and can replace its "matched_total": a top-level
  // "matched_count" of 9 with a "matched_total" of 12 in "meta" ends as 12.
  for (std::string_view key : {"total_hits", "matched_total", "total_available", "total", "total_found", "downloaded"}) {
    const bool with_data = key != "downloaded";
    const bool with_meta = key == "total_hits" || key == "matched_total" || key == "total_available";
    std::optional<std::uint64_t> count = infra::count_member(payload, key);
    if (!count && with_data && data != nullptr) count = infra::count_member(*data, key);
    if (!count && with_meta && meta != nullptr) count = infra::count_member(*meta, key);
    set_count(summary, key, count);
  }

  // The first member that is an array decides, even an empty one, so {"results": [], "items": [1]}
  // gives a row count of 0. "docs" inside "data" is tried only when the payload has no such array.
  const Json* rows = nullptr;
  for (std::string_view key : {"results", "items", "rows", "docs", "hits"})
    if (const auto* value = infra::json_member(payload, key); value && value->is_array()) {
      rows = value;
      break;
    }
  if (rows == nullptr)
    if (const auto* docs = infra::json_member(data, "docs"); docs && docs->is_array()) rows = docs;
  if (rows != nullptr) summary["row_count"] = rows->size();
}

}  // namespace

std::optional<std::uint64_t> returned_count_at_known_paths(const Json& payload) {
  return first_count_at(payload, known_returned_count_paths());
}

std::optional<std::uint64_t> total_count_at_known_paths(const Json& payload) {
  return first_count_at(payload, known_total_count_paths());
}

std::optional<Json> build_result_summary(std::string_view tool_name, const Json& arguments, const Json& result) {
  // The counts are read from an MCP result's primary payload, else from the result itself.
  const auto primary = mcp::view_mcp_primary_payload(result);
  const Json& payload = primary.value_or(result);

  Json summary = Json::object();
  // The earlier summary is copied, so the result itself stays unchanged.
  if (const auto* earlier = infra::json_member(result, "result_summary");
      earlier && earlier->is_object() && !earlier->empty())
    summary = *earlier;

  set_generic_counts(summary, payload);
  add_tool_family_summary_fields(summary, tool_name, arguments, result);
  add_search_computation_guidance(summary, payload, result);
  // The argument only fills a gap: a query from the earlier summary or from the steps above is
  // kept.
  if (!summary.contains("query"))
    if (auto query = infra::nonempty_text_member(arguments, "query")) summary["query"] = *query;
  merge_lineage_summary_fields(summary, tool_name, arguments, result);
  if (!summary.contains("provenance")) add_result_provenance(summary, tool_name, arguments, result);

  if (summary.empty()) return std::nullopt;
  return summary;
}

}  // namespace ostrel::tools
