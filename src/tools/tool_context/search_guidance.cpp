/*
 * Adds one block of fixed advice to a result summary when the result is recognised as a patent or
 * paper search and its payload lists saved files. The result is tested first, then the payload's
 * "result_files" object, and the summary is written last, so each failed test leaves it untouched.
 * Only the file list and the preferred source depend on the payload; the rest of the wording is
 * constant.
 */
#include "tools/tool_context/search_guidance.hpp"

#include "infra/text/json_members.hpp"
#include "tools/digests/normalisers/patent_paper_result.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

constexpr const char* results_file = "results.ndjson";
constexpr const char* trace_file = "search_trace.json";

bool is_patent_paper_search(const Json& result) {
  return normalize_patent_paper_search_like_result(result).has_value() ||
         looks_like_standard_patent_paper_search_result(result);
}

}  // namespace

void add_search_computation_guidance(Json& summary, const Json& payload, const Json& result) {
  if (!is_patent_paper_search(result)) return;
  const auto* files = infra::json_member(payload, "result_files");
  if (files == nullptr || !files->is_object()) return;

  Json source_files = Json::array();
  // The payload's member only proves that the file was saved; the advice names the fixed file
  // name, not the path found there.
  if (infra::nonempty_text_member(*files, "results_ndjson")) source_files.push_back(results_file);
  if (infra::nonempty_text_member(*files, "search_trace_json")) source_files.push_back(trace_file);
  if (source_files.empty() || summary.contains("computation_data_source_guidance")) return;

  // The rows file is pushed first, so the front entry tells whether rows were saved. With only a
  // trace saved, the front is "search_trace.json" and that becomes the preferred source. The list
  // is not empty here, and this must be read before the list is moved into the block.
  const bool has_results = source_files.front() == results_file;
  summary["computation_data_source_guidance"] = Json{
      {"avoid", "Do not copy prompt search rows into hand-written hardcoded arrays."},
      {"matched_total_scope",
       "`matched_total` is the current query/filter matched count; do not label it as an unrestricted portfolio "
       "total unless the query itself defines that scope."},
      {"preferred_source", has_results ? results_file : trace_file},
      {"python_handoff",
       "For charts, tables, distributions, and statistics, pass the returned structured file handle or "
       "exact_read_plan as a read path argument to python.run."},
      {"returned_rows_scope",
       "Charts computed from results.ndjson use returned/topk sample rows unless search_trace.json or a later exact "
       "read proves full-corpus coverage."},
      {"sample_scope",
       "If computation uses only returned rows instead of a documented full corpus, label the scope as topk/sample."},
      {"source_files", std::move(source_files)},
  };
}

}  // namespace ostrel::tools
