/*
 * Works out how many rows of a tool result are at hand, how many exist in total, and which
 * follow-up actions the result supports. Counting tries the patent/paper search, web search and
 * patent/paper fetch recognisers in that order; the first to accept the result decides, and fixed
 * count paths serve the rest. Capabilities are gathered separately, from the raw source quality,
 * the image members of the rows and, for the images tool, its action, error state and continuation
 * members. The two steps share no state, so they can run in either order.
 */
#include "tools/tool_context/envelope_counts.hpp"

#include <algorithm>
#include <array>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "llm/token_estimate.hpp"
#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "tools/digests/normalisers/patent_paper_result.hpp"
#include "tools/digests/normalisers/result_rows.hpp"
#include "tools/digests/normalisers/web_search_result.hpp"
#include "tools/tool_context/prompt_view.hpp"
#include "tools/tool_context/result_category.hpp"
#include "tools/tool_context/result_summary.hpp"
#include "tools/tool_context/exact_read_plan.hpp"
#include "infra/saturating.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// Used where no rows are known to be missing, so truncation alone lowers the coverage from full to
// summary.
ToolResultCoverage unpaged_coverage(bool raw_truncated) {
  return raw_truncated ? ToolResultCoverage::summary : ToolResultCoverage::full;
}

// A recognised search: both counts are set, a missing total is the returned count.
EnvelopeCounts search_counts(std::uint64_t returned, std::optional<std::uint64_t> matched_total, bool raw_truncated) {
  const std::uint64_t total = matched_total.value_or(returned);
  // Missing rows outrank truncation: 10 returned of 42 is a page even when the raw text was cut,
  // while 10 of 10 cut is a summary. A reported total below the returned count is passed on
  // unchanged and counts as unpaged.
  return {returned, total, total > returned ? ToolResultCoverage::page : unpaged_coverage(raw_truncated)};
}

EnvelopeCounts generic_counts(const Json& result, bool raw_truncated) {
  const auto primary = mcp::view_mcp_primary_payload(result);
  const Json& payload = primary.value_or(result);

  auto returned = returned_count_at_known_paths(payload);
  // A bare array is its own row list, but only when no known path gave a count; success_count is
  // the last resort.
  if (!returned && payload.is_array()) returned = payload.size();
  if (!returned) returned = infra::count_member(payload, "success_count");

  auto total = total_count_at_known_paths(payload);
  if (!total) total = infra::count_member(payload, "total_tools");
  if (!total) total = infra::count_member(payload, "total_matches");
  // Without any total the returned count stands in, so the result is not taken for a page. If
  // neither count was found both stay empty, which differs from zero.
  if (!total) total = returned;

  const bool paged = returned && total && *returned < *total;
  return {returned, total, paged ? ToolResultCoverage::page : unpaged_coverage(raw_truncated)};
}

bool has_nonblank_text_member(const Json& object, std::string_view key) {
  return infra::nonempty_text_member(object, key).has_value();
}

bool any_row_has_image_url(const Json& result) {
  const auto rows = result_rows_for_preview(result);
  return std::ranges::any_of(rows, [](const Json& row) { return !row_image_urls(row, 1).empty(); });
}

bool any_row_has_image_ref(const Json& result) {
  const auto rows = result_rows_for_preview(result);
  return std::ranges::any_of(rows, [](const Json& row) { return !row_image_refs(row, 1).empty(); });
}

bool image_analysis_continues(const Json& result) {
  // A boolean at the top level wins even when it is false; result_summary is asked only when the
  // top level has none. has_more alone is not enough, because continuing also takes a non-blank
  // continuation_state_id.
  std::optional<bool> has_more = infra::bool_member(result, "has_more");
  if (!has_more)
    if (const Json* summary = infra::json_member(result, "result_summary"))
      has_more = infra::bool_member(*summary, "has_more");
  return has_more.value_or(false) && has_nonblank_text_member(result, "continuation_state_id");
}

enum class Capability {
  full_text_readable,
  structured_rows_readable,
  image_urls_available,
  image_refs_ready_for_analyze,
  image_analysis_done,
  image_analysis_continuable
};

// Indexed by the enumerator's value, so the order here must match Capability; a new capability
// goes at the same position in both.
constexpr std::array<std::string_view, 6> capability_names{
    "full_text_readable",           "structured_rows_readable", "image_urls_available",
    "image_refs_ready_for_analyze", "image_analysis_done",      "image_analysis_continuable"};

void collect(std::vector<std::string>& names, Capability capability) {
  const std::string name(capability_names[static_cast<std::size_t>(capability)]);
  if (std::ranges::find(names, name) == names.end()) names.push_back(name);
}

}  // namespace

std::string_view tool_result_coverage_name(ToolResultCoverage coverage) {
  switch (coverage) {
    case ToolResultCoverage::full: return "full";
    case ToolResultCoverage::summary: return "summary";
    case ToolResultCoverage::page: return "page";
  }
  // Reached only by a value outside the cases above, so a new coverage kind without its own case
  // would be reported as "full".
  return "full";
}

EnvelopeCounts build_envelope_counts(std::string_view tool_name, const Json& arguments, const Json& result,
                                     bool raw_truncated) {
  if (auto search = normalize_patent_paper_search_like_result(arguments, result))
    return search_counts(search->returned_count, search->matched_total, raw_truncated);
  if (auto search = normalize_web_search_like_result(tool_name, arguments, result))
    return search_counts(search->returned_count, search->matched_total, raw_truncated);
  if (auto fetch = normalize_patent_paper_fetch_like_result(arguments, result)) {
    // Failed items count towards the total: 3 successes and 2 failures with a stated total of 4
    // give 3 of 5. The addition saturates so that huge counts cannot wrap round to a small total.
    // A fetch is never a page, even when some items failed.
    const auto attempted = infra::saturating_add(fetch->success_count, fetch->failed_count);
    return {fetch->success_count, std::max(attempted, fetch->total), unpaged_coverage(raw_truncated)};
  }
  return generic_counts(result, raw_truncated);
}

std::vector<std::string> build_available_capabilities(std::string_view tool_name, const Json& arguments,
                                                      const Json& result, ToolResultSourceQuality raw_source_quality) {
  std::vector<std::string> names;
  // Structured data must also show a readable shape, whereas exact text is readable as it stands.
  // Any other source quality yields no reading capability, though the image checks below still
  // run.
  if (raw_source_quality == ToolResultSourceQuality::exact_structured) {
    if (looks_like_structured_rows_result(result)) collect(names, Capability::structured_rows_readable);
    if (has_nonblank_text_member(result, "analysis") || fetch_markdown_pointer(result) ||
        fetch_saved_text_path_pointer(result))
      collect(names, Capability::full_text_readable);
  } else if (raw_source_quality == ToolResultSourceQuality::exact_text) {
    collect(names, Capability::full_text_readable);
  }

  if (any_row_has_image_url(result)) collect(names, Capability::image_urls_available);
  if (is_patent_paper_fetch_result(result) && any_row_has_image_ref(result))
    collect(names, Capability::image_refs_ready_for_analyze);

  // The tool name matches in any letter case, the action only as "analyze". The continuable
  // capability is nested here so that it never appears without image_analysis_done or on a failed
  // call.
  if (infra::equals_ignore_ascii_case(tool_name, "images") && !mcp::mcp_result_has_error(result) &&
      skills_tool_action_from_values(arguments, result) == "analyze") {
    collect(names, Capability::image_analysis_done);
    if (image_analysis_continues(result)) collect(names, Capability::image_analysis_continuable);
  }
  return names;
}

}  // namespace ostrel::tools
