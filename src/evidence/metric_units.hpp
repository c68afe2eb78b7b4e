#pragma once
// Metric units: the search counts and search-overlap statistics a tool
// reported, kept beside its stored result so that the answer's statistics can
// be traced to the call. Numbers are copied as reported, never estimated.
// At most two units: the summary first, then the overlap.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "tools/tool_results/artifact_persist.hpp"
#include "tools/tool_results/metric_units.hpp"

namespace ostrel::evidence {

std::vector<tools::ArtifactMetricUnit> extract_metric_units_from_tool_result(
    const llm::ToolUseRequest& call, const infra::Json& result, const tools::PersistedToolResultArtifact& artifact);

// The summary unit's metrics from a result summary: none without a
// non-negative integer `returned_count`; `matched_total` from the first of
// `matched_total`, `total_hits`, `total_available`, `total_count`;
// `total_available` from `total_available`, else `total_count`.
std::optional<infra::Json> search_summary_metrics(const infra::Json& summary);

// "web_search", "search" or "generic" by the trimmed, lower-cased name.
std::string infer_metric_semantic_kind(std::string_view tool_name);

// The summary's non-blank `query`, else the first of the arguments' `query`,
// `q`, `search`, `pattern` that is a text (trimmed, none when blank).
std::optional<std::string> search_query_from_args_or_summary(const infra::Json& arguments,
                                                             const infra::Json* summary);

// "sha256:" over the compact, key-sorted JSON text.
std::string input_digest(const infra::Json& value);

// Numbers (or numeric texts) by trimmed, lower-cased member name, walking
// objects in key order and the first 12 elements of arrays down to `depth`
// levels; the first value met for a name wins.
void collect_numeric_traceability_fields(const infra::Json& value, std::map<std::string, double>& fields,
                                         int depth);

}  // namespace ostrel::evidence
