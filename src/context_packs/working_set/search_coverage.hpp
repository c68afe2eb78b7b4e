#pragma once
// What the searches of the current request have produced: per run, how many
// rows it returned and carries, how many of those are identified as a
// patent, a paper or a web page, and how many identities are new to the
// request; for the request, the sums, the basis the numbers rest on (prompt
// view, returned rows, partial rows or counts only) and how much of the
// returned rows the model sees or can re-read. The coverage snapshot adds
// each run's sample, partition and dimensions and the fixed notes on how to
// read the numbers. Pure functions; every sum holds at the largest value
// instead of wrapping.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context_packs/working_set/search_field_profile.hpp"
#include "context_packs/working_set/search_result_view.hpp"
#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::context_packs {

struct SearchRunFacts {
  std::uint64_t returned = 0;
  std::uint64_t rows = 0;
  std::uint64_t identified = 0;
  std::uint64_t unique = 0;  // identities new to the request
  std::uint64_t duplicates = 0;
  std::uint64_t unidentified = 0;  // returned − identified, at least 0
  std::uint64_t unread = 0;        // returned − rows, at least 0
  bool artifact = false;           // the returned rows can be re-read
  bool partial = false;            // 0 < rows < returned
  bool prompt_view = false;        // the rows are what the model was shown

  bool operator==(const SearchRunFacts&) const = default;
};

struct SearchCoverageBasis {
  std::string identity_basis_scope;
  std::uint64_t context_rows_sum = 0;
  std::uint64_t returned_artifact_rows_sum = 0;
  std::uint64_t unread_returned_rows = 0;
  bool returned_rows_artifact_available = false;
  std::uint64_t prompt_visible_rows = 0;
  std::uint64_t artifact_recoverable_rows = 0;
  std::string visibility_scope;

  static constexpr infra::RecordForm form{.name = "SearchCoverageBasis"};
  static void describe(auto& f, auto& r) {
    f.required("identity_basis_scope", r.identity_basis_scope);
    f.required("context_rows_sum", r.context_rows_sum);
    f.required("returned_artifact_rows_sum", r.returned_artifact_rows_sum);
    f.required("unread_returned_rows", r.unread_returned_rows);
    f.required("returned_rows_artifact_available", r.returned_rows_artifact_available);
    f.required("prompt_visible_rows", r.prompt_visible_rows);
    f.required("artifact_recoverable_rows", r.artifact_recoverable_rows);
    f.required("visibility_scope", r.visibility_scope);
  }
};

// The request's sums over its search runs; the unique and duplicate results
// count identified rows only.
struct SearchCoverageTotals {
  std::uint64_t run_count = 0;
  std::uint64_t returned_sum = 0;
  std::uint64_t unique_results = 0;
  std::uint64_t duplicate_results = 0;
  std::uint64_t identified_results = 0;
  std::uint64_t unidentified_results = 0;

  static constexpr infra::RecordForm form{.name = "SearchCoverageTotals"};
  static void describe(auto& f, auto& r) {
    f.required("run_count", r.run_count);
    f.required("returned_sum", r.returned_sum);
    f.required("unique_results", r.unique_results);
    f.required("duplicate_results", r.duplicate_results);
    f.required("identified_results", r.identified_results);
    f.required("unidentified_results", r.unidentified_results);
  }
};

struct SearchCoverageFacts {
  std::vector<SearchRunFacts> runs;  // one per search record, in order
  SearchCoverageBasis basis;
  SearchCoverageTotals totals;
};

struct SearchRunSampleBasis {
  std::string sample_scope;
  std::uint64_t returned_count = 0;
  std::uint64_t context_rows = 0;
  std::optional<std::uint64_t> matched_total;
  std::optional<std::uint64_t> limit;
  std::optional<std::uint64_t> offset;
  std::optional<std::string> sort;

  static constexpr infra::RecordForm form{.name = "SearchRunSampleBasis"};
  static void describe(auto& f, auto& r) {
    f.required("sample_scope", r.sample_scope);
    f.required("returned_count", r.returned_count);
    f.required("context_rows", r.context_rows);
    f.optional("matched_total", r.matched_total);
    f.optional("limit", r.limit);
    f.optional("offset", r.offset);
    f.optional("sort", r.sort);
  }
};

struct SearchCoverageRunSnapshot {
  std::uint64_t run_index = 0;  // among the request's search records, from 1
  std::optional<std::string> tool_call_id;
  std::optional<std::string> artifact_ref;
  std::optional<std::map<std::string, std::vector<std::string>>> partition;  // none when empty
  SearchRunSampleBasis basis;
  std::optional<std::map<std::string, SearchDimensionSummary>> dimensions;  // none when empty

  static constexpr infra::RecordForm form{.name = "SearchCoverageRunSnapshot"};
  static void describe(auto& f, auto& r) {
    f.required("run_index", r.run_index);
    f.optional("tool_call_id", r.tool_call_id);
    f.optional("artifact_ref", r.artifact_ref);
    f.optional("partition", r.partition);
    f.required("basis", r.basis);
    f.optional("dimensions", r.dimensions);
  }
};

struct SearchCoverageSnapshot {
  std::string mode = "working_set_search_coverage_v1";
  std::uint32_t schema_version = 1;
  std::string scope = "current_request";
  SearchCoverageTotals totals;
  std::vector<SearchCoverageRunSnapshot> runs;
  SearchCoverageBasis basis;
  std::vector<std::string> statistics_contract;

  static constexpr infra::RecordForm form{.name = "SearchCoverageSnapshot"};
  static void describe(auto& f, auto& r) {
    f.required("mode", r.mode);
    f.required("schema_version", r.schema_version);
    f.required("scope", r.scope);
    SearchCoverageTotals::describe(f, r.totals);
    f.optional("runs", r.runs);
    f.required("basis", r.basis);
    f.required("statistics_contract", r.statistics_contract);
  }
};

// The records for which `record_looks_like_search` holds, in order.
std::vector<const infra::Json*> search_records_in(const std::vector<infra::Json>& records);

enum class IdentityKind { patent, paper, url };

// "KIND:TEXT" from the first member holding a non-blank string: a patent
// number loses white space, hyphens and underscores and is upper-cased
// (none when nothing is left); a paper id or URL is lower-cased.
std::optional<std::string> stable_identity(const infra::Json& row, std::initializer_list<std::string_view> members,
                                           IdentityKind kind);

// A patent identity, else a paper identity, else a URL identity, else none.
std::optional<std::string> row_stable_identity(const infra::Json& row);

// None when no record is a search. The view's totals, when there is one,
// give the prompt-visible and artifact-recoverable rows; without it they
// are the rows carried and the returned rows that can be re-read.
std::optional<SearchCoverageFacts> build_working_set_search_coverage_facts_with_view_pack(
    const std::vector<infra::Json>& records, const std::optional<SearchResultView>& view);

std::optional<SearchCoverageSnapshot> build_working_set_search_coverage_snapshot_with_view_pack(
    const std::vector<infra::Json>& records, const std::optional<SearchResultView>& view);

}  // namespace ostrel::context_packs
